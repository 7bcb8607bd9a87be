package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.TimeUnit;
import java.util.jar.JarFile;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import javax.tools.ToolProvider;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The stamp tool on the build's key-less jar and library, as a deployment step runs it ({@code
 * java -jar}, the key in the environment or in files), and what the loader makes of its outputs
 * and of key-less libraries.
 */
class StampTest {
  /** Settings of the tests' own; not SecureRandom, whose seeding kills wine's JVMs from JDK 21. */
  private static final Random RANDOM = new Random();

  /** The file name of the library on this platform, as the jar and java.library.path have it. */
  private static String libraryFileName() {
    return System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);
  }

  private static BuildSettings randomSettings() {
    byte[] key = new byte[16];
    byte[] iv = new byte[16];
    RANDOM.nextBytes(key);
    RANDOM.nextBytes(iv);
    return new BuildSettings(HexFormat.of().formatHex(key), HexFormat.of().withUpperCase()
        .formatHex(iv));
  }

  private static Path keylessJar() {
    return BuildFacts.path("keyless.jar");
  }

  private static Map<String, String> environment(BuildSettings settings) {
    return Map.of("SDF_DECRYPT_KEY_HEX", settings.keyHex(), "SDF_DECRYPT_IV_HEX", settings.ivHex());
  }

  /** What one run of the tool printed and how it ended. */
  record Run(int status, String output, String errors) {
    String line(String prefix) {
      List<String> found =
          output.lines().filter(l -> l.startsWith(prefix)).map(l -> l.substring(prefix.length()))
              .toList();
      assertEquals(1, found.size(), "lines starting '" + prefix + "' in " + this);
      return found.get(0);
    }
  }

  /** Runs {@code java -jar jar stamp arguments} with only {@code environment}'s settings set. */
  static Run stamp(Path jar, Map<String, String> environment, String... arguments)
      throws IOException, InterruptedException {
    List<String> command = new ArrayList<>(List.of(ChildJvm.java().toString(), "-jar",
        jar.toString(), "stamp"));
    command.addAll(List.of(arguments));
    ProcessBuilder builder = new ProcessBuilder(command);
    builder.environment().remove("SDF_DECRYPT_KEY_HEX");
    builder.environment().remove("SDF_DECRYPT_IV_HEX");
    builder.environment().putAll(environment);
    // Not Files.createTempFile: its random name kills wine's JVMs from JDK 21 on.
    Path directory = ChildJvm.scratch("stamp-run");
    Path errors = directory.resolve("stderr.txt");
    try {
      Process process = builder.redirectError(errors.toFile()).start();
      String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
      assertTrue(process.waitFor(120, TimeUnit.SECONDS), "the stamp tool did not exit");
      return new Run(process.exitValue(), output, Files.readString(errors));
    } finally {
      Files.deleteIfExists(errors);
      Files.delete(directory);
    }
  }

  private static String sha256(Path file) throws Exception {
    return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256")
        .digest(Files.readAllBytes(file)));
  }

  @Test
  void stampedJarAndStampedLibraryDecryptBouncyCastleCiphertexts(@TempDir Path scratch)
      throws Exception {
    BuildSettings settings = randomSettings();
    Path settingsFile = scratch.resolve("settings.properties");
    settings.write(settingsFile);
    String expected = KeyCheckValueTest.expected(settings);
    Path stamped = scratch.resolve("stamped.jar");

    Run run = stamp(keylessJar(), environment(settings), "--out", stamped.toString());

    assertEquals(0, run.status(), run.toString());
    assertEquals(sha256(keylessJar()) + "  " + keylessJar(), run.line("sha256 "));
    assertEquals(expected, run.line("key check value "));
    assertOwnerOnly(stamped);
    try (JarFile jar = new JarFile(stamped.toFile())) {
      assertEquals(expected, jar.getManifest().getMainAttributes()
          .getValue("Pentaq-Key-Check-Value"));
      ZipEntry resource = jar.getEntry(JarStamping.resource());
      assertEquals(expected + "\n", new String(JarStamping.read(jar, resource),
          StandardCharsets.US_ASCII));
      assertMasked(jar, settings);
    }
    ChildJvm.Result fromJar =
        new ChildJvm(Files.createDirectory(scratch.resolve("tmp"))).withJar(stamped)
            .run(StampProbe.class, "use", settingsFile.toString());
    fromJar.assertClean();
    assertEquals("true", fromJar.line("decrypts "), fromJar.toString());
    assertEquals(expected, fromJar.line("key check value "), "the library's own value");

    Path library = scratch.resolve(libraryFileName());
    String platform = BuildFacts.property("platform");
    Run libraryRun =
        stamp(keylessJar(), environment(settings), "--platform", platform, "--out",
            library.toString());
    assertEquals(0, libraryRun.status(), libraryRun.toString());
    ChildJvm.Result pinned =
        new ChildJvm(Files.createDirectory(scratch.resolve("tmp-pinned")))
            .withJar(keylessJar())
            .withOptions("-D" + NativeLibraryLoader.LIBRARY_PROPERTY + "=" + library)
            .run(StampProbe.class, "use", settingsFile.toString());
    pinned.assertClean();
    assertEquals("true", pinned.line("decrypts "), pinned.toString());
    assertEquals(library.toString(), pinned.line("library file "));
    assertEquals(expected, pinned.line("key check value "));
  }

  /** Mode 0600; on Windows an ACL that lets no one but the owner, SYSTEM and Administrators in. */
  private static void assertOwnerOnly(Path file) throws IOException {
    if (ChildJvm.onWindows()) {
      assertNull(WindowsAcls.foreignReader(file), file.toString());
    } else {
      assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(file)));
    }
  }

  /** No text or bytes of the settings in any entry, and every library's block stamped. */
  private static void assertMasked(ZipFile jar, BuildSettings settings) throws IOException {
    List<KeyNeedles.Needle> needles = new ArrayList<>(KeyNeedles.settings(settings));
    needles.addAll(KeyNeedles.textPieces(settings));
    int libraries = 0;
    for (ZipEntry entry : JarStamping.libraries(jar)) {
      byte[] bytes = JarStamping.read(jar, entry);
      assertEquals(Map.of(), KeyNeedles.count(ByteBuffer.wrap(bytes), needles), entry.getName());
      List<Integer> markers = SettingsBlock.markers(bytes);
      assertEquals(1, markers.size(), entry.getName());
      assertEquals(SettingsBlock.State.STAMPED, SettingsBlock.state(bytes, markers.get(0)));
      libraries++;
    }
    assertTrue(libraries > 0);
  }

  @Test
  void keylessJarCarriesNoKeyAndOnlyBlankBlocks() throws Exception {
    try (JarFile jar = new JarFile(keylessJar().toFile())) {
      assertNull(jar.getManifest().getMainAttributes().getValue("Pentaq-Key-Check-Value"));
      assertNull(jar.getEntry(JarStamping.resource()));
      assertFalse(JarStamping.libraries(jar).isEmpty());
      for (ZipEntry entry : JarStamping.libraries(jar)) {
        byte[] bytes = JarStamping.read(jar, entry);
        List<Integer> markers = SettingsBlock.markers(bytes);
        assertEquals(1, markers.size(), entry.getName());
        assertEquals(SettingsBlock.State.BLANK, SettingsBlock.state(bytes, markers.get(0)),
            entry.getName());
      }
    }
  }

  @Test
  void sameInputsGiveTheSameBytesAndTheJarKeepsItsEntries(@TempDir Path scratch) throws Exception {
    BuildSettings settings = randomSettings();
    Path first = scratch.resolve("first.jar");
    Path second = scratch.resolve("second.jar");
    assertEquals(0, stamp(keylessJar(), environment(settings), "--out", first.toString()).status());
    assertEquals(0, stamp(keylessJar(), environment(settings), "--out", second.toString())
        .status());
    assertArrayEquals(Files.readAllBytes(first), Files.readAllBytes(second));
    Path one = scratch.resolve("one.so");
    Path two = scratch.resolve("two.so");
    String platform = BuildFacts.property("platform");
    assertEquals(0, stamp(keylessJar(), environment(settings), "--platform", platform, "--out",
        one.toString()).status());
    assertEquals(0, stamp(keylessJar(), environment(settings), "--platform", platform, "--out",
        two.toString()).status());
    assertArrayEquals(Files.readAllBytes(one), Files.readAllBytes(two));

    List<String> keyless = new ArrayList<>();
    List<String> stamped = new ArrayList<>();
    for (var pair : List.of(Map.entry(keylessJar(), keyless), Map.entry(first, stamped))) {
      try (ZipFile jar = new ZipFile(pair.getKey().toFile())) {
        jar.stream()
            .filter(e -> !e.getName().equals(JarStamping.resource()))
            .forEach(e -> pair.getValue().add(e.getName() + " " + e.getMethod() + " "
                + e.getTimeLocal()));
      }
    }
    assertEquals(keyless, stamped);
  }

  @Test
  void unstampedJarIsRefusedWithTheCommandThatStampsIt(@TempDir Path scratch) throws Exception {
    ChildJvm.Result result =
        new ChildJvm(scratch).withJar(keylessJar()).run(StampProbe.class, "use", "unused");
    String error = result.line("error: ");
    assertTrue(error.contains("native/" + BuildFacts.property("platform") + "/"
        + libraryFileName() + " of the jar is key-less"), error);
    assertTrue(error.contains("`java -jar " + keylessJar() + " stamp --out <stamped jar>`"), error);
    assertEquals(List.of(), ChildJvm.entries(scratch), "the refused copy is removed");
  }

  @Test
  void unstampedLibraryPinnedOrOnTheLibraryPathIsRefused(@TempDir Path scratch) throws Exception {
    Path keyless = BuildFacts.path("keyless.library");
    ChildJvm.Result pinned =
        new ChildJvm(Files.createDirectory(scratch.resolve("tmp")))
            .withJar(BuildFacts.path("jar"))
            .withOptions("-D" + NativeLibraryLoader.LIBRARY_PROPERTY + "=" + keyless)
            .run(StampProbe.class, "use", "unused");
    assertTrue(pinned.line("error: ").contains(keyless + ", named by -D"
        + NativeLibraryLoader.LIBRARY_PROPERTY), pinned.toString());
    assertTrue(pinned.line("error: ").contains("is key-less"), pinned.toString());

    Path directory = Files.createDirectory(scratch.resolve("lib"));
    Files.copy(keyless, directory.resolve(libraryFileName()));
    ChildJvm.Result onPath =
        new ChildJvm(Files.createDirectory(scratch.resolve("tmp-path")))
            .withJar(BuildFacts.path("classes.jar"))
            .withLibraryPath(directory.toString())
            .run(StampProbe.class, "use", "unused");
    assertTrue(onPath.line("error: ").contains("found on java.library.path, is key-less"),
        onPath.toString());
  }

  /**
   * A bare System.load binds the method of an SDF class without the loader (here a stand-in that
   * only declares it): the key-less library reports -1 and writes nothing, the stamped one
   * decrypts.
   */
  @Test
  void unstampedLibraryLoadedBareReportsMinusOne(@TempDir Path scratch) throws Exception {
    assumeTrue(ToolProvider.getSystemJavaCompiler() != null,
        "this Java runtime has no compiler (the Windows runtimes of the tests have none; there"
            + " windows.bare_load.* runs a stand-in that the build compiles)");
    Path sources = Files.createDirectories(scratch.resolve("src/com/zun/korbelin/pentaq/sdf"));
    Files.writeString(
        sources.resolve("SDF.java"),
        "package com.zun.korbelin.pentaq.sdf; public final class SDF { public static native int"
            + " MUROX_Simple_Decrypt(byte[] in, int length, byte[] out, MyLong count); }");
    Path classes = Files.createDirectory(scratch.resolve("classes"));
    assertEquals(
        0,
        ToolProvider.getSystemJavaCompiler()
            .run(null, null, null, "-d", classes.toString(), "-cp", keylessJar().toString(),
                sources.resolve("SDF.java").toString()));
    for (var row : Map.of(BuildFacts.path("keyless.library"), "-1", BuildFacts.path("library"),
        "32").entrySet()) {
      ChildJvm.Result result =
          new ChildJvm(Files.createTempDirectory(scratch, "tmp")).withJar(keylessJar())
              .withJar(classes)
              .run(StampProbe.class, "bare", row.getKey().toString());
      result.assertClean();
      assertEquals(row.getValue(), result.line("count "), row.getKey() + ": " + result);
      assertEquals(String.valueOf(row.getValue().equals("-1")), result.line("untouched "),
          result.toString());
    }
  }
}
