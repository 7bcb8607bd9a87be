package com.zun.korbelin.pentaq.sdf.kit;

import java.io.Serializable;
import java.util.Arrays;
import org.bouncycastle.crypto.BlockCipher;
import org.bouncycastle.crypto.engines.SM4Engine;
import org.bouncycastle.crypto.modes.CBCBlockCipher;
import org.bouncycastle.crypto.paddings.PKCS7Padding;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;

/**
 * SM4-CBC under one key and IV, in Bouncy Castle's lightweight API: the reference that the
 * library's results are checked against. Immutable; every call has a cipher of its own, so one
 * instance serves any number of threads.
 *
 * <p>Uses only what Bouncy Castle 1.72 (Debian's, for the release check) and the Maven build's
 * newer release both offer without deprecation: the CBC mode's blocks one at a time.
 */
public final class BouncyCastleSm4 implements Serializable {
  private static final long serialVersionUID = 1L;
  private static final int BLOCK = 16;

  private final byte[] key;
  private final byte[] iv;

  public BouncyCastleSm4(byte[] key, byte[] iv) {
    this.key = key.clone();
    this.iv = iv.clone();
  }

  public BouncyCastleSm4(BuildSettings settings) {
    this(settings.key(), settings.iv());
  }

  /** The encryption of {@code plaintext}, a whole number of blocks, without padding. */
  public byte[] encrypt(byte[] plaintext) {
    return run(true, plaintext, 0, plaintext.length);
  }

  /** The encryption of {@code plaintext}, any length, with PKCS#7 padding. */
  public byte[] encryptPadded(byte[] plaintext) {
    byte[] padded = Arrays.copyOf(plaintext, (plaintext.length / BLOCK + 1) * BLOCK);
    new PKCS7Padding().addPadding(padded, plaintext.length);
    return encrypt(padded);
  }

  public byte[] decrypt(byte[] ciphertext) {
    return run(false, ciphertext, 0, ciphertext.length);
  }

  /**
   * The decryption of {@code in[offset, offset + length)}, a whole number of blocks, chained from
   * this instance's IV.
   */
  public byte[] decrypt(byte[] in, int offset, int length) {
    return run(false, in, offset, length);
  }

  private byte[] run(boolean encrypt, byte[] in, int offset, int length) {
    if (length % BLOCK != 0) {
      throw new IllegalArgumentException(length + " bytes are not a whole number of blocks");
    }
    BlockCipher cipher = CBCBlockCipher.newInstance(new SM4Engine());
    cipher.init(encrypt, new ParametersWithIV(new KeyParameter(key), iv));
    byte[] out = new byte[length];
    for (int at = 0; at < length; at += BLOCK) {
      cipher.processBlock(in, offset + at, out, at);
    }
    return out;
  }
}
