package com.zun.korbelin.pentaq.sdf;

/**
 * SM4-CBC decryption by the native library {@code libPentaqSDFClient}, under the SM4 key and
 * initialisation vector that the library was built with.
 *
 * <p>The first use of this class loads the library, once per class loader, however many threads
 * arrive at the same time. It loads, in this order: the file named by the system property {@code
 * com.zun.korbelin.pentaq.sdf.library} (an absolute path; when it is set and cannot be loaded, that
 * is the error); otherwise the copy that this jar carries for the platform, under {@code
 * native/<os>-<arch>/}; and only when the jar carries none, {@code libPentaqSDFClient.so} from
 * {@code java.library.path}. Each copy that is loaded (the jar's, or a private copy of a file that
 * another class loader already holds) is written into a new directory under {@code java.io.tmpdir}
 * that only the current user may enter, loaded from there and removed with its directory at once;
 * nothing is left behind however the JVM ends. If {@code java.io.tmpdir} is missing, not writable, full or mounted {@code
 * noexec}, start the JVM with {@code -Djava.io.tmpdir=<another directory>} or pin the library with
 * the property. When the library cannot be loaded, the first use throws an {@link
 * UnsatisfiedLinkError} that names the platform, the file or directory involved and the remedy.
 *
 * <p>Calls are thread-safe: the library keeps no state between calls and takes no lock.
 */
public final class SDF {
  static {
    NativeLibraryLoader.ensureLoaded();
  }

  private SDF() {}

  /**
   * Returns the version of this build of the library and jar, as in the jar's {@code
   * Implementation-Version}. Like any use of this class, the first call loads the library.
   *
   * @return the version, such as {@code 1.0.0}
   */
  public static String version() {
    return BuildVersion.VERSION;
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
