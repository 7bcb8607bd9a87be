package com.zun.korbelin.pentaq.sdf;

/** An ECC signature, mirroring the native record {@code ECCSignature_st} field by field. */
public class ECCSignature {
  /** The r part of the signature, 64 bytes. */
  public byte[] r = new byte[64];

  /** The s part of the signature, 64 bytes. */
  public byte[] s = new byte[64];

  /** Creates a signature with zeroed parts of the native widths. */
  public ECCSignature() {}
}
