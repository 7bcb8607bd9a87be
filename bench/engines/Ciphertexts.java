package com.zun.korbelin.pentaq.sdf.bench.engines;

import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import java.io.IOException;
import java.io.InputStream;
import java.io.Serializable;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.HexFormat;
import java.util.Properties;
import java.util.SplittableRandom;
import org.bouncycastle.crypto.BufferedBlockCipher;
import org.bouncycastle.crypto.DefaultBufferedBlockCipher;
import org.bouncycastle.crypto.InvalidCipherTextException;
import org.bouncycastle.crypto.engines.SM4Engine;
import org.bouncycastle.crypto.modes.CBCBlockCipher;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;

/**
 * The engines' input: a pool of 4 KiB values that Bouncy Castle encrypted under the build's key
 * and IV, record i taking value i % POOL, and the two decryptions the benchmarks compare, both
 * checking the first and last 8 bytes of what they decrypt.
 */
final class Ciphertexts implements Serializable {
  private static final long serialVersionUID = 1L;
  static final int POOL = 64;
  static final int SIZE = 4096;

  final byte[][] ciphertexts = new byte[POOL][];
  final byte[][] plaintexts = new byte[POOL][];
  final byte[] key;
  final byte[] iv;

  Ciphertexts(Path settingsFile) throws IOException {
    Properties settings = new Properties();
    try (InputStream in = Files.newInputStream(settingsFile)) {
      settings.load(in);
    }
    key = HexFormat.of().parseHex(settings.getProperty("key"));
    iv = HexFormat.of().parseHex(settings.getProperty("iv"));
    SplittableRandom random = new SplittableRandom(20);
    for (int i = 0; i < POOL; i++) {
      plaintexts[i] = new byte[SIZE];
      random.nextBytes(plaintexts[i]);
      ciphertexts[i] = bouncyCastle(true, plaintexts[i]);
    }
  }

  byte[] ciphertext(long record) {
    return ciphertexts[(int) (record % POOL)];
  }

  /** SM4-CBC under the build's key and IV, without padding, in Bouncy Castle. */
  byte[] bouncyCastle(boolean encrypt, byte[] in) {
    BufferedBlockCipher cipher =
        new DefaultBufferedBlockCipher(CBCBlockCipher.newInstance(new SM4Engine()));
    cipher.init(encrypt, new ParametersWithIV(new KeyParameter(key), iv));
    byte[] out = new byte[in.length];
    int written = cipher.processBytes(in, 0, in.length, out, 0);
    try {
      written += cipher.doFinal(out, written);
    } catch (InvalidCipherTextException e) {
      throw new IllegalStateException(e);
    }
    if (written != in.length) {
      throw new IllegalStateException("Bouncy Castle wrote " + written + " bytes");
    }
    return out;
  }

  static byte[] library(byte[] ciphertext) {
    byte[] out = new byte[ciphertext.length];
    MyLong count = new MyLong();
    SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);
    if (count.value != ciphertext.length) {
      throw new IllegalStateException("the library decrypted " + count.value + " bytes");
    }
    return out;
  }

  static double median(List<Double> values) {
    List<Double> sorted = new ArrayList<>(values);
    Collections.sort(sorted);
    return sorted.get(sorted.size() / 2);
  }

  /** Throws unless {@code plaintext} begins and ends as record's value does. */
  void check(long record, byte[] plaintext) {
    byte[] expected = plaintexts[(int) (record % POOL)];
    if (!Arrays.equals(expected, 0, 8, plaintext, 0, 8)
        || !Arrays.equals(expected, SIZE - 8, SIZE, plaintext, SIZE - 8, SIZE)) {
      throw new IllegalStateException("record " + record + " decrypted wrong");
    }
  }
}
