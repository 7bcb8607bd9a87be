package com.zun.korbelin.pentaq.sdf;

/**
 * An RSA private key, mirroring the native record {@code RSArefPrivateKey_st} field by field.
 *
 * <p>{@code prime} and {@code pexp} must each hold at least 2 byte arrays: writing a record into
 * this object replaces their elements 0 and 1 with new 128-byte arrays, and reading one takes at
 * most 128 bytes of each of them.
 */
public class RSArefPrivateKey {
  /** Length of the modulus in bits, an unsigned 32-bit number. */
  public long bits;

  /** The modulus, 256 bytes. */
  public byte[] m = new byte[256];

  /** The public exponent, 256 bytes. */
  public byte[] e = new byte[256];

  /** The private exponent, 256 bytes. */
  public byte[] d = new byte[256];

  /** The two prime factors, 2 rows of 128 bytes. */
  public byte[][] prime = new byte[2][128];

  /** The private exponent reduced modulo each prime less one, 2 rows of 128 bytes. */
  public byte[][] pexp = new byte[2][128];

  /** The inverse of the second prime modulo the first, 128 bytes. */
  public byte[] coef = new byte[128];

  /** Creates a key of 0 bits with zeroed arrays of the native widths. */
  public RSArefPrivateKey() {}
}
