package com.zun.korbelin.pentaq.sdf;

/** An ECC private key, mirroring the native record {@code ECCrefPrivateKey_st} field by field. */
public class ECCrefPrivateKey {
  /** Length of the key in bits, an unsigned 32-bit number. */
  public long bits;

  /** The private scalar, 64 bytes. */
  public byte[] K = new byte[64];

  /** Creates a key of 0 bits with a zeroed scalar of the native width. */
  public ECCrefPrivateKey() {}
}
