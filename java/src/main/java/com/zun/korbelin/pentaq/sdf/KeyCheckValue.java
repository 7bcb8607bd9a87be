package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.function.Supplier;

/**
 * The key check value of the jar's build, which tells whether a library loaded from outside the
 * jar decrypts under the jar's key and IV. A library of another build is worth a warning but no
 * refusal, as a pin to a newer build is legitimate.
 *
 * <p>Contract: {@link #anotherKeyWarning} calls the loaded library once, through {@code
 * ofLibrary}, if and only if the jar carries a value; it returns the warning, or null when the
 * values agree or the jar carries none; it throws {@link UnsatisfiedLinkError} when the library
 * has no decrypt method. {@link #of} computes the value in Java, as the stamp tool writes it.
 */
final class KeyCheckValue {
  private KeyCheckValue() {}

  /** The key check value the jar's build wrote beside this class, or null if there is none. */
  static String ofJar() {
    try (InputStream in =
        KeyCheckValue.class.getResourceAsStream(NativeLibraryLoader.KEY_CHECK_VALUE_RESOURCE)) {
      if (in == null) {
        return null;
      }
      return new String(in.readAllBytes(), StandardCharsets.US_ASCII).strip();
    } catch (IOException e) {
      return null;
    }
  }

  /**
   * The key check value of a key and IV of 16 bytes each: the first three bytes of the SM4-CBC
   * decryption of one block of zeros, as six upper-case hexadecimal digits, which is what {@link
   * SDF#keyCheckValue()} gives for a library stamped with them.
   */
  static String of(byte[] key, byte[] iv) {
    byte[] block = Sm4Block.decrypt(key, new byte[Sm4Block.BYTES]);
    try {
      for (int i = 0; i < block.length; i++) {
        block[i] ^= iv[i];
      }
      return HexFormat.of().withUpperCase().formatHex(block, 0, 3);
    } finally {
      Arrays.fill(block, (byte) 0);
    }
  }

  /** The warning for {@code file}, loaded from outside the jar, if it is of another build. */
  static String anotherKeyWarning(String file, String pinRemedy, Supplier<String> ofLibrary) {
    String expected = ofJar();
    if (expected == null) {
      return null;
    }
    String actual;
    try {
      actual = ofLibrary.get();
    } catch (UnsatisfiedLinkError e) {
      throw LoadMessages.failure(
          file + " loaded, but has no decrypt method: " + e.getMessage(),
          pinRemedy,
          e);
    }
    return actual.equals(expected) ? null : LoadMessages.anotherKey(file, actual, expected);
  }
}
