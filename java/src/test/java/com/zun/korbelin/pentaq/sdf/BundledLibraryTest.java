package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Runs with nothing on java.library.path: SDF must load the copy that pentaq-sdf.jar carries. */
class BundledLibraryTest {
  @Test
  void decryptsWithTheCopyExtractedFromTheJar() throws Exception {
    assertEquals("", System.getProperty("java.library.path"), "this suite needs an empty path");
    SDFTest.assertDecryptsBouncyCastleCiphertext(4096, 11);

    Set<Path> mapped = BuildFacts.mappedLibraries();
    assertEquals(1, mapped.size(), "mapped copies: " + mapped);
    Path loaded = mapped.iterator().next();
    Path directory = loaded.getParent();
    assertEquals(Path.of(System.getProperty("java.io.tmpdir")).toRealPath(), directory.getParent());
    assertTrue(directory.getFileName().toString().startsWith("pentaq-sdf-"), directory.toString());
    assertEquals(
        "rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(directory)));
    assertEquals(System.getProperty("user.name"), Files.getOwner(directory).getName());
    try (Stream<Path> entries = Files.list(directory)) {
      assertEquals(List.of(loaded), entries.toList(), "the directory holds the library alone");
    }
    try (InputStream bundled =
        SDF.class.getResourceAsStream("/" + NativeLibraryLoader.bundledResource())) {
      assertArrayEquals(bundled.readAllBytes(), Files.readAllBytes(loaded));
    }
  }

  /**
   * A JVM that loads the bundled copy leaves nothing behind in its temporary directory when it
   * exits, and prints nothing on the way out.
   */
  @Test
  void extractedCopyIsRemovedAtExit(@TempDir Path scratch) throws Exception {
    Path testClasses =
        Path.of(LoadProbe.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    Path temporaryRoot = Files.createDirectory(scratch.resolve("tmp"));
    Path errors = scratch.resolve("stderr");
    Process child =
        new ProcessBuilder(
                Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-Djava.library.path=",
                "-Djava.io.tmpdir=" + temporaryRoot,
                "-cp",
                BuildFacts.property("jar") + File.pathSeparator + testClasses,
                LoadProbe.class.getName())
            .redirectError(errors.toFile())
            .start();
    String output = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(child.waitFor(60, TimeUnit.SECONDS), "the child JVM did not exit");

    assertEquals(0, child.exitValue(), output);
    assertEquals("", Files.readString(errors));
    assertTrue(output.startsWith("loaded " + temporaryRoot.toRealPath() + "/pentaq-sdf-"), output);
    try (Stream<Path> left = Files.list(temporaryRoot)) {
      assertEquals(List.of(), left.toList());
    }
  }

  /** Entry point of the child JVM: loads SDF and says from where. */
  static final class LoadProbe {
    private LoadProbe() {}

    public static void main(String[] args) {
      SDF.version();
      for (Path loaded : BuildFacts.mappedLibraries()) {
        System.out.println("loaded " + loaded);
      }
    }
  }
}
