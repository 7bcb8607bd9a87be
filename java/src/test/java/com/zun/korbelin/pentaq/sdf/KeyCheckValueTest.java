package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.util.HexFormat;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;

/**
 * The key check value: computed by the loaded library, carried by the jar in its manifest and in
 * a resource beside SDF.class, and what Bouncy Castle gives for the build's key and IV.
 */
class KeyCheckValueTest {
  /** The first three bytes of the SM4-CBC decryption of a zero block, by Bouncy Castle. */
  static String expected(BuildSettings settings) {
    byte[] block = new BouncyCastleSm4(settings).decrypt(new byte[16]);
    return HexFormat.of().withUpperCase().formatHex(block, 0, 3);
  }

  /** Pentaq-Key-Check-Value of the build's pentaq-sdf.jar. */
  static String manifestValue() {
    try (JarFile jar = new JarFile(BuildFacts.path("jar").toFile())) {
      return jar.getManifest().getMainAttributes().getValue("Pentaq-Key-Check-Value");
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  /** Runs with pentaq-sdf.jar alone: the jar's own copy is loaded. */
  @Test
  void jarCopyGivesTheValueTheJarCarries() throws IOException {
    String computed = SDF.keyCheckValue();

    assertEquals(expected(BuildFacts.settings()), computed);
    // The stamp tool's value, computed in Java, is the library's own.
    assertEquals(
        computed, KeyCheckValue.of(BuildFacts.settings().key(), BuildFacts.settings().iv()));
    assertEquals(computed, manifestValue());
    try (InputStream resource =
        SDF.class.getResourceAsStream(NativeLibraryLoader.KEY_CHECK_VALUE_RESOURCE)) {
      assertNotNull(resource, NativeLibraryLoader.KEY_CHECK_VALUE_RESOURCE);
      assertEquals(
          computed + "\n", new String(resource.readAllBytes(), StandardCharsets.US_ASCII));
    }
    assertEquals(
        "jar:native/"
            + BuildFacts.property("platform")
            + "/"
            + System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME),
        SDF.libraryFile());
  }
}
