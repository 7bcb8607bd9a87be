package com.zun.korbelin.pentaq.sdf;

/**
 * SM4-CBC decryption by the native library {@code libPentaqSDFClient}, under the SM4 key and
 * initialisation vector that the library was built with.
 *
 * <p>Loading this class loads the library with {@code System.loadLibrary("PentaqSDFClient")}, so
 * the directory that holds {@code libPentaqSDFClient.so} must be on {@code java.library.path}.
 *
 * <p>Calls are thread-safe: the library keeps no state between calls and takes no lock.
 */
public final class SDF {
  static {
    System.loadLibrary("PentaqSDFClient");
  }

  private SDF() {}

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
