package com.zun.korbelin.pentaq.sdf;

import java.util.HexFormat;

/**
 * SM4-CBC decryption by the native library {@code libPentaqSDFClient}, under the SM4 key and
 * initialisation vector that the library was stamped with.
 *
 * <p>The first use of this class loads the library, once per class loader, however many threads
 * arrive at the same time: a file pinned by the setting {@code com.zun.korbelin.pentaq.sdf.library}
 * (from the resource {@code pentaq-sdf.properties} of the application's own class path, else the
 * system property), else the copy this jar carries, else {@code java.library.path}. Where it looks,
 * where copies are extracted and how to deploy in a servlet container is in docs/deploying.md of
 * the project. When the library cannot be loaded, the first use throws an {@link
 * UnsatisfiedLinkError} that names the platform, the file or directory involved and the remedy.
 *
 * <p>Calls are thread-safe: the library keeps no state between calls and takes no lock.
 */
public final class SDF {
  private static final HexFormat KEY_CHECK_VALUE_DIGITS = HexFormat.of().withUpperCase();

  // Every static field is set above this block, and the key check of a library from outside the
  // jar is its last statement: the check calls keyCheckValue and the native method, which may
  // read any of them, while this thread may still call into SDF as it initialises it; a field set
  // after the check would be read unset (InitialisationOrderTest).
  static {
    NativeLibraryLoader.ensureLoaded();
    NativeLibraryLoader.warnOnAnotherKey(SDF::keyCheckValue);
  }

  private SDF() {}

  /**
   * Returns the version of this build of the library and jar, as in the jar's {@code
   * Implementation-Version}. Like any use of this class, the first call loads the library.
   *
   * @return the version, such as {@code 2.0.0}
   */
  public static String version() {
    return BuildVersion.VERSION;
  }

  /**
   * Returns the key check value of the library that this class loader loaded: the first three
   * bytes of what it decrypts the ciphertext block of 16 zero bytes to, as six upper-case
   * hexadecimal digits. It changes with the key and with the IV, so it tells two builds apart; the
   * jar's build writes its own value into the manifest ({@code Pentaq-Key-Check-Value}). It
   * confirms a guessed key and IV, but reveals nothing useful about a random key.
   *
   * @return the key check value, six upper-case hexadecimal digits
   */
  public static String keyCheckValue() {
    byte[] block = new byte[16];
    MyLong count = new MyLong();
    MUROX_Simple_Decrypt(block, block.length, block, count);
    return KEY_CHECK_VALUE_DIGITS.formatHex(block, 0, 3);
  }

  /**
   * Returns which library file this class loader loaded: the absolute path of the pinned file or
   * of the one found on {@code java.library.path} (also when a private copy of it was loaded,
   * because another class loader holds the file), or {@code jar:} followed by the entry name for
   * the copy this jar carries, such as {@code jar:native/linux-x86_64/libPentaqSDFClient.so}.
   *
   * @return the file, as described
   */
  public static String libraryFile() {
    return NativeLibraryLoader.libraryFile();
  }

  /**
   * Decrypts {@code length} bytes of SM4-CBC ciphertext from the start of {@code in} into the
   * start of {@code out}.
   *
   * <p>The ciphertext must be whole 16-byte blocks. No padding is removed: the plaintext comes back
   * with whatever padding the encrypting side added, and the caller strips it. Bytes of {@code in}
   * after {@code length} are ignored; bytes of {@code out} after {@code length} keep their values.
   *
   * <p>On return {@code count.value} holds the number of plaintext bytes written, which equals
   * {@code length}, or -1 when nothing was decrypted: a length that is not a multiple of 16, a
   * negative length, or one larger than {@code in} or {@code out}. In those cases {@code out} is
   * left unchanged.
   *
   * @param in the ciphertext
   * @param length the number of ciphertext bytes to decrypt, a multiple of 16
   * @param out receives the plaintext; at least {@code length} bytes long
   * @param count receives the number of plaintext bytes, or -1
   * @return always 0; the outcome is in {@code count}
   * @throws NullPointerException if {@code in}, {@code out} or {@code count} is null
   */
  public static native int MUROX_Simple_Decrypt(byte[] in, int length, byte[] out, MyLong count);
}
