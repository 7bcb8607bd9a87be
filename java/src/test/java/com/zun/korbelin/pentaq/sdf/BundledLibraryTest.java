package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import org.junit.jupiter.api.condition.DisabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.Test;

/** Runs with nothing on java.library.path: SDF must load the copy that pentaq-sdf.jar carries. */
@DisabledOnOs(
    value = OS.WINDOWS,
    disabledReason =
        "reads the mapped copy from /proc/self/maps; WindowsLoadingTest reads the copy Windows "
            + "keeps")
class BundledLibraryTest {
  @Test
  void decryptsWithTheCopyExtractedFromTheJar() throws Exception {
    assertEquals("", System.getProperty("java.library.path"), "this suite needs an empty path");
    SDFTest.assertDecryptsBouncyCastleCiphertext(4096, 11);

    List<BuildFacts.Mapping> mapped = BuildFacts.libraryMappings();
    assertEquals(1, mapped.size(), "mapped copies: " + mapped);
    Path loaded = mapped.get(0).file();
    Path directory = loaded.getParent();
    assertEquals(Path.of(System.getProperty("java.io.tmpdir")).toRealPath(), directory.getParent());
    assertTrue(directory.getFileName().toString().startsWith("pentaq-sdf-"), directory.toString());
    // Removed, with its directory, as soon as it was loaded.
    assertTrue(mapped.get(0).deleted(), mapped.toString());
    assertFalse(Files.exists(directory), directory.toString());
  }

  /** The removed file is still reachable through the mapping, by its owner with privilege. */
  @Test
  void extractedCopyWasTheJarsOwnReadableByItsOwnerOnly() throws Exception {
    SDF.version();
    Path mapping = Path.of("/proc/self/map_files", BuildFacts.libraryMappings().get(0).range());
    assumeTrue(
        Files.isReadable(mapping),
        "skipped: /proc/self/map_files needs CAP_SYS_ADMIN or CAP_CHECKPOINT_RESTORE");

    assertEquals(
        "rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(mapping)));
    assertEquals(System.getProperty("user.name"), Files.getOwner(mapping).getName());
    try (InputStream bundled =
        SDF.class.getResourceAsStream("/" + NativeLibraryLoader.bundledResource())) {
      assertArrayEquals(bundled.readAllBytes(), Files.readAllBytes(mapping));
    }
  }
}
