package com.zun.korbelin.pentaq.sdf;

/** An RSA public key, mirroring the native record {@code RSArefPublicKey_st} field by field. */
public class RSArefPublicKey {
  /** Length of the modulus in bits, an unsigned 32-bit number. */
  public long bits;

  /** The modulus, 256 bytes. */
  public byte[] m = new byte[256];

  /** The public exponent, 256 bytes. */
  public byte[] e = new byte[256];

  /** Creates a key of 0 bits with zeroed arrays of the native widths. */
  public RSArefPublicKey() {}
}
