package com.zun.korbelin.pentaq.sdf.bench.engines;

import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.io.Serializable;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.SplittableRandom;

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
  /** SM4-CBC under the build's key and IV, without padding, in Bouncy Castle. */
  final BouncyCastleSm4 bouncyCastle;

  Ciphertexts(Path settingsFile) {
    bouncyCastle = new BouncyCastleSm4(BuildSettings.read(settingsFile));
    SplittableRandom random = new SplittableRandom(20);
    for (int i = 0; i < POOL; i++) {
      plaintexts[i] = new byte[SIZE];
      random.nextBytes(plaintexts[i]);
      ciphertexts[i] = bouncyCastle.encrypt(plaintexts[i]);
    }
  }

  byte[] ciphertext(long record) {
    return ciphertexts[(int) (record % POOL)];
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
