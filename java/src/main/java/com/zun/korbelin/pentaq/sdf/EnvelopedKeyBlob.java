package com.zun.korbelin.pentaq.sdf;

/**
 * An enveloped key: a private key encrypted under a symmetric key, with that symmetric key
 * encrypted to an ECC public key. Mirrors the native record {@code EnvelopedKeyBlob_st} field by
 * field.
 *
 * <p>Writing a record into this object leaves {@code Version} alone and fills the objects that
 * {@code ECCCipherBlob} and {@code PubKey} hold in place, so neither may be null.
 */
public class EnvelopedKeyBlob {
  /** Version of the record layout, an unsigned 32-bit number. */
  public long Version;

  /** Identifier of the symmetric algorithm, an unsigned 32-bit number. */
  public long ulSymmAlgID;

  /** The symmetric key, encrypted to {@code PubKey}. */
  public ECCCipher ECCCipherBlob = new ECCCipher();

  /** The ECC public key that the symmetric key is encrypted to. */
  public ECCrefPublicKey PubKey = new ECCrefPublicKey();

  /** The private key, encrypted under the symmetric key, 64 bytes. */
  public byte[] cbEncryptedPriKey = new byte[64];

  /** Creates a blob with zero numbers, empty nested records and a zeroed key. */
  public EnvelopedKeyBlob() {}
}
