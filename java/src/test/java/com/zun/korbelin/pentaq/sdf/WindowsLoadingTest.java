package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.io.StringReader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.UserPrincipal;
import java.util.EnumSet;
import java.util.List;
import java.util.Properties;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.zip.ZipFile;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * Loading in a Windows JVM, each case in child JVMs of its own: the jar's copy, a killed JVM's,
 * a pinned file, and the settings resource with Windows paths (SeveralClassLoadersTest and
 * SettingsTest run there too). Windows keeps a loaded DLL and
 * its directory, so a JVM's copy stays until a later load, after the JVM has ended, removes it:
 * what the extraction directory holds after each JVM is the check.
 */
@EnabledOnOs(value = OS.WINDOWS, disabledReason = "the loading of Windows, which keeps its DLLs")
class WindowsLoadingTest {
  private static final String LIBRARY_FILE = "PentaqSDFClient.dll";
  private static final String RESOURCE = "native/windows-x86_64/" + LIBRARY_FILE;

  /** Several JVMs in a row: each leaves its own copy, and removes the one before. */
  @Test
  void eachJvmLeavesAtMostItsOwnCopy(
      @TempDir Path root) throws Exception {
    Path previous = null;
    for (int run = 0; run < 4; run++) {
      ChildJvm.Result result =
          new ChildJvm(root).withJar(BuildFacts.path("jar")).run(LoadingProbe.class, "use");

      result.assertClean();
      assertEquals("true", result.line("decrypts "), result.toString());
      assertEquals("jar:" + RESOURCE, result.line("library file "));
      List<Path> left = ChildJvm.entries(root);
      assertEquals(1, left.size(), "after run " + run + ": " + left);
      assertNotEquals(previous, left.get(0), "run " + run + " left no copy of its own");
      assertJarsCopyOfTheOwnerAlone(left.get(0));
      previous = left.get(0);
    }
  }

  /** A killed JVM's copy stays while the DLL is mapped, and the next load removes it. */
  @Test
  void killedJvmsCopyIsRemovedByTheNextLoad(
      @TempDir Path root) throws Exception {
    // Left behind: wine holds the killed JVM's handle to it for a while.
    Path errors = ChildJvm.scratch("killed-jvm").resolve("stderr.txt");
    Process live =
        new ChildJvm(root)
            .withJar(BuildFacts.path("jar"))
            .start(errors, LoadingProbe.class, "use-and-wait");
    List<Path> whileAlive;
    try {
      BufferedReader output =
          new BufferedReader(new InputStreamReader(live.getInputStream(), StandardCharsets.UTF_8));
      for (String line = output.readLine(); !"ready".equals(line); line = output.readLine()) {
        assertTrue(line != null, "the live JVM ended: " + Files.readString(errors));
      }
      whileAlive = ChildJvm.entries(root);
      assertEquals(1, whileAlive.size(), whileAlive.toString());
      // Its maker lives: another JVM's sweep leaves it.
      WindowsLeftovers.sweep(root, Files.getOwner(root));
      assertEquals(whileAlive, ChildJvm.entries(root));
    } finally {
      live.destroyForcibly();
    }
    assertTrue(live.waitFor(30, TimeUnit.SECONDS));

    ChildJvm.Result next =
        new ChildJvm(root).withJar(BuildFacts.path("jar")).run(LoadingProbe.class, "use");

    next.assertClean();
    List<Path> left = ChildJvm.entries(root);
    assertEquals(1, left.size(), left.toString());
    assertNotEquals(whileAlive.get(0), left.get(0), "the killed JVM's copy stays");
  }

  /**
   * The copy a JVM leaves is the jar's, and the directory and the file let nobody in but their
   * owner, as the ACL read back says. Wine keeps an ACL as the file's Unix mode and lists SYSTEM
   * with every right on every file; Everyone, whom a file made without the ACL lets read (the
   * last check), has no entry.
   */
  private static void assertJarsCopyOfTheOwnerAlone(Path directory) throws IOException {
    assertTrue(
        directory.getFileName().toString().startsWith(ProcessIdentity.DIRECTORY_PREFIX),
        directory.toString());
    List<Path> files = ChildJvm.entries(directory);
    assertEquals(List.of(directory.resolve(LIBRARY_FILE)), files);
    try (ZipFile jar = new ZipFile(BuildFacts.path("jar").toFile());
        InputStream bundled = jar.getInputStream(jar.getEntry(RESOURCE))) {
      assertArrayEquals(bundled.readAllBytes(), Files.readAllBytes(files.get(0)));
    }
    UserPrincipal owner = Files.getOwner(directory);
    Set<UserPrincipal> allowed =
        Set.of(
            owner,
            directory.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName(WindowsAcls.SYSTEM));
    for (Path path : List.of(directory, files.get(0))) {
      List<AclEntry> acl = Files.getFileAttributeView(path, AclFileAttributeView.class).getAcl();
      assertTrue(acl.stream().allMatch(e -> allowed.contains(e.principal())), path + ": " + acl);
      assertTrue(
          acl.stream()
              .anyMatch(
                  e ->
                      e.principal().equals(owner)
                          && e.permissions().equals(EnumSet.allOf(AclEntryPermission.class))),
          path + ": " + acl);
    }
    Path unguarded = Files.createDirectory(directory.resolveSibling("made-without-an-acl"));
    List<AclEntry> plain =
        Files.getFileAttributeView(unguarded, AclFileAttributeView.class).getAcl();
    Files.delete(unguarded);
    assertTrue(plain.stream().anyMatch(e -> !allowed.contains(e.principal())), plain.toString());
  }

  @Test
  void pinnedFileLoadsWithoutACopy(
      @TempDir Path root) throws Exception {
    Path library = BuildFacts.path("library").toRealPath();

    ChildJvm.Result result =
        new ChildJvm(root)
            .withJar(BuildFacts.path("jar"))
            .withOptions("-D" + NativeLibraryLoader.LIBRARY_PROPERTY + "=" + library)
            .run(LoadingProbe.class, "use");

    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    assertEquals(library.toString(), result.line("library file "));
    assertEquals(List.of(), ChildJvm.entries(root));
  }

  /** How a Windows path is written in pentaq-sdf.properties, where a backslash escapes. */
  enum Written {
    /** Each backslash doubled, as the docs say. */
    BACKSLASHES_DOUBLED,
    /** Forward slashes, which Windows takes as well. */
    FORWARD_SLASHES,
    /** Single backslashes, which the properties format drops: the path is no longer absolute. */
    BACKSLASHES_SINGLE;

    String of(Path path) {
      return switch (this) {
        case BACKSLASHES_DOUBLED -> path.toString().replace("\\", "\\\\");
        case FORWARD_SLASHES -> path.toString().replace('\\', '/');
        case BACKSLASHES_SINGLE -> path.toString();
      };
    }
  }

  /** A child with the jar that finds {@code key=value} in its resource, under {@code scratch}. */
  private static ChildJvm.Result withSetting(
      Path javaTmpdir, Path scratch, String key, String value) throws Exception {
    return new ChildJvm(javaTmpdir)
        .withJar(BuildFacts.path("jar"))
        .withSettingsResource(scratch.resolve("classes"), key + "=" + value + "\n")
        .run(LoadingProbe.class, "use");
  }

  @ParameterizedTest
  @EnumSource(Written.class)
  void settingsResourceTakesWindowsPaths(
      Written written, @TempDir Path scratch) throws Exception {
    Path root = Files.createDirectory(scratch.resolve("tmp"));
    Path library = BuildFacts.path("library").toRealPath();
    assertTrue(library.toString().contains("\\"), library.toString());

    ChildJvm.Result result =
        withSetting(root, scratch, NativeLibraryLoader.LIBRARY_PROPERTY, written.of(library));

    if (written == Written.BACKSLASHES_SINGLE) {
      assertEquals(3, result.exitCode(), result.toString());
      Properties read = new Properties();
      read.load(new StringReader("pin=" + written.of(library)));
      String mangled = read.getProperty("pin");
      assertTrue(
          result.line("error: ").contains(mangled + " of "), "no '" + mangled + "': " + result);
      assertTrue(result.line("error: ").contains("is not an absolute path"), result.toString());
      return;
    }
    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    assertEquals(library.toString(), result.line("library file "));
    assertEquals(List.of(), ChildJvm.entries(root));
  }

  /** The extraction directory of the resource, with the jar's copy, in the same two forms. */
  @ParameterizedTest
  @EnumSource(
      value = Written.class,
      names = {"BACKSLASHES_DOUBLED", "FORWARD_SLASHES"})
  void settingsResourceNamesAWindowsExtractionDirectory(
      Written written, @TempDir Path scratch) throws Exception {
    Path root = Files.createDirectory(scratch.resolve("from-resource"));
    Path javaTmpdir = Files.createDirectory(scratch.resolve("java-io-tmpdir"));

    ChildJvm.Result result =
        withSetting(javaTmpdir, scratch, NativeLibraryLoader.TMPDIR_PROPERTY, written.of(root));

    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    assertEquals(1, ChildJvm.entries(root).size(), ChildJvm.entries(root).toString());
    assertEquals(List.of(), ChildJvm.entries(javaTmpdir));
  }
}
