package com.zun.korbelin.pentaq.sdf;

/** An ECC ciphertext, mirroring the native record {@code ECCCipher_st} field by field. */
public class ECCCipher {
  /** X coordinate of the ephemeral point, 64 bytes. */
  public byte[] x = new byte[64];

  /** Y coordinate of the ephemeral point, 64 bytes. */
  public byte[] y = new byte[64];

  /** Hash of the plaintext, 32 bytes. */
  public byte[] M = new byte[32];

  /** Length of the ciphertext in {@code C}, an unsigned 32-bit number. */
  public long L;

  /**
   * The ciphertext, 128 bytes; only the first {@code L} are meaningful, but all 128 travel to and
   * from the native record.
   */
  public byte[] C = new byte[128];

  /** Creates a ciphertext with a zero length and zeroed arrays of the native widths. */
  public ECCCipher() {}
}
