package com.zun.korbelin.pentaq.sdf;

/** An ECC public key, mirroring the native record {@code ECCrefPublicKey_st} field by field. */
public class ECCrefPublicKey {
  /** Length of the key in bits, an unsigned 32-bit number. */
  public long bits;

  /** X coordinate of the public point, 64 bytes. */
  public byte[] x = new byte[64];

  /** Y coordinate of the public point, 64 bytes. */
  public byte[] y = new byte[64];

  /** Creates a key of 0 bits with zeroed coordinates of the native widths. */
  public ECCrefPublicKey() {}
}
