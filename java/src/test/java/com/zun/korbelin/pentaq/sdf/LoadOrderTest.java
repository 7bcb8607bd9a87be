package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.DisabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;

/**
 * The order in which SDF looks for the library: the file pinned by the property, then the jar's own
 * copy, then java.library.path, which serves only a jar without a copy for this platform.
 */
class LoadOrderTest {
  /**
   * Runs in the suite's own JVM, with the build's library directory on java.library.path and
   * pentaq-sdf.jar on the class path: the jar's copy must be the one loaded.
   */
  @Test
  @DisabledOnOs(value = OS.WINDOWS, disabledReason = "reads this JVM's /proc/self/maps")
  void jarCopyWinsOverTheLibraryPath() throws Exception {
    Path onLibraryPath =
        BuildFacts.path("library.dir")
            .resolve(System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME))
            .toRealPath();
    assertTrue(Files.isRegularFile(onLibraryPath), "this suite needs the library on the path");

    SDFTest.assertDecryptsBouncyCastleCiphertext(256, 5);

    Set<Path> mapped = BuildFacts.mappedLibraries();
    assertEquals(1, mapped.size(), mapped.toString());
    Path loaded = mapped.iterator().next();
    Path temporary = Path.of(System.getProperty("java.io.tmpdir")).toRealPath();
    assertEquals(temporary, loaded.getParent().getParent(), loaded.toString());
  }

  /** A build under another key on java.library.path would decrypt to wrong plaintext if used. */
  @Test
  void strayCopyOfAnotherBuildOnTheLibraryPathIsNotUsed(
      @TempDir Path scratch) throws Exception {
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    Path stray = StrayBuild.create(scratch.resolve("stray"));

    ChildJvm.Result result =
        new ChildJvm(temporary)
            .withJar(BuildFacts.path("jar"))
            .withLibraryPath(stray.getParent().toString())
            .run(LoadingProbe.class, "use");

    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    result.assertCopyIn(temporary);
  }

  /**
   * The property wins over the jar's copy. The pinned file is the stray build, which decrypts
   * correctly under its own key: it would have served wrong plaintext above, had it been used.
   */
  @Test
  void pinnedLibraryWinsOverTheJarCopy(
      @TempDir Path scratch) throws Exception {
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    Path stray = StrayBuild.create(scratch.resolve("stray"));

    ChildJvm.Result result =
        new ChildJvm(temporary)
            .withJar(BuildFacts.path("jar"))
            .withOptions(
                "-D" + NativeLibraryLoader.LIBRARY_PROPERTY + "=" + stray,
                "-Dsdf.test.settings=" + StrayBuild.settingsFile(stray))
            .run(LoadingProbe.class, "use");

    // Another build than the jar's: one warning, naming both values and the file, and no refusal.
    String warning = result.assertCleanButOneLibraryWarning();
    assertEquals("true", result.line("decrypts "), result.toString());
    if (!ChildJvm.onWindows()) {
      assertEquals(
          stray.toRealPath() + " deleted=false", result.line("mapped ").split(" mode=")[0]);
    }
    assertEquals(stray.toString(), result.line("library file "));
    String strayValue = result.line("key check value ");
    String jarValue = KeyCheckValueTest.manifestValue();
    assertNotEquals(jarValue, strayValue);
    assertEquals(KeyCheckValueTest.expected(StrayBuild.settings(stray)), strayValue);
    assertEquals(
        "pentaq-sdf: "
            + stray
            + " has the key check value "
            + strayValue
            + ", but this pentaq-sdf.jar was stamped with "
            + jarValue
            + ": it decrypts under another key or IV than the jar's",
        warning);
    assertEquals(List.of(), ChildJvm.entries(temporary));
  }

  @Test
  @DisabledOnOs(
      value = OS.WINDOWS,
      disabledReason = "the Windows build makes no jar without its library")
  void libraryPathServesAJarWithoutACopyForThisPlatform(@TempDir Path scratch) throws Exception {
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    Path library = BuildFacts.path("library").toRealPath();

    ChildJvm.Result result =
        new ChildJvm(temporary)
            .withJar(BuildFacts.path("classes.jar"))
            .withLibraryPath(library.getParent().toString())
            .run(LoadingProbe.class, "use");

    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    assertEquals(library + " deleted=false", result.line("mapped ").split(" mode=")[0]);
    assertEquals(library.toString(), result.line("library file "));
  }

  /**
   * The build's library with the key text of its settings block replaced, under the same mask: a
   * library stamped with another key.
   */
  static final class StrayBuild {
    private StrayBuild() {}

    /** Writes the stray build as {@code directory/<library file>} and its settings. */
    static Path create(Path directory) throws IOException {
      BuildSettings own = BuildFacts.settings();
      byte[] otherKeyBytes = own.key();
      for (int i = 0; i < otherKeyBytes.length; i++) {
        otherKeyBytes[i] ^= (byte) 0xA5;
      }
      BuildSettings other = own.withKey(otherKeyBytes);
      String key = own.keyHex();
      String otherKey = other.keyHex();

      byte[] library = Files.readAllBytes(BuildFacts.path("library"));
      byte[] text = key.getBytes(StandardCharsets.US_ASCII);
      List<Integer> found = maskedAt(library, text);
      assertEquals(1, found.size(), "the masked key appears once in the library");
      // The key's text is held XORed with the mask that comes before it.
      int at = found.get(0);
      byte[] otherText = otherKey.getBytes(StandardCharsets.US_ASCII);
      for (int i = 0; i < text.length; i++) {
        library[at + i] = (byte) (otherText[i] ^ library[at - text.length + i]);
      }

      Files.createDirectories(directory);
      Path stray = directory.resolve(System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME));
      Files.write(stray, library);
      other.write(settingsFile(stray));
      return stray;
    }

    /** Where {@code library} holds {@code text} XORed with the equally long mask before it. */
    static List<Integer> maskedAt(byte[] library, byte[] text) {
      List<Integer> found = new ArrayList<>();
      for (int at = text.length; at + text.length <= library.length; at++) {
        int i = 0;
        while (i < text.length && (library[at + i] ^ library[at - text.length + i]) == text[i]) {
          i++;
        }
        if (i == text.length) {
          found.add(at);
        }
      }
      return found;
    }

    /** The key and IV the stray build was made with. */
    static BuildSettings settings(Path stray) {
      return BuildSettings.read(settingsFile(stray));
    }

    static Path settingsFile(Path stray) {
      return stray.resolveSibling("settings.properties");
    }
  }
}
