package com.zun.korbelin.pentaq.sdf;

import java.util.Arrays;
import java.util.HexFormat;

/**
 * One block of the SM4 cipher of GB/T 32907-2016, for the stamp tool's key check value: the
 * decryption of one block, which needs no library. Portable and slow; the library does the work.
 *
 * <p>Contract: {@link #decrypt} reads 16 bytes of key and of input and returns the 16 bytes of
 * output; its round keys and words are wiped before it returns.
 */
final class Sm4Block {
  static final int BYTES = 16;

  /** S-box of GB/T 32907-2016. */
  private static final byte[] SBOX = bytes(
      "d690e9fecce13db716b614c228fb2c052b679a762abe04c3aa441326498606999c4250f491ef987a33540b43"
          + "edcfac62e4b31ca9c908e89580df94fa758f3fa64707a7fcf37317ba83593c19e6854fa8686b81b27164"
          + "da8bf8eb0f4b70569d351e240e5e6358d1a225227c3b01217887d40046579fd327524c3602e7a0c4c89e"
          + "eabf8ad240c738b5a3f7f2cef96115a1e0ae5da49b341a55ad933230f58cb1e31df6e22e8266ca60c029"
          + "23ab0d534e6fd5db3745defd8e2f03ff6a726d6c5b518d1baf92bbddbc7f11d95c411f105ad80ac13188"
          + "a5cd7bbd2d74d012b8e5b4b08969974a0c96777e65b9f109c56ec68418f07dec3adc4d2079ee5f3ed7cb"
          + "3948");
  /** FK of GB/T 32907-2016. */
  private static final int[] FK = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

  private Sm4Block() {}

  /** The SM4 decryption of {@code in} under {@code key}. */
  static byte[] decrypt(byte[] key, byte[] in) {
    int[] roundKeys = new int[32];
    int[] k = new int[4];
    int[] x = new int[4];
    try {
      for (int i = 0; i < 4; i++) {
        k[i] = load(key, 4 * i) ^ FK[i];
      }
      for (int i = 0; i < 32; i++) {
        int t = k[(i + 1) % 4] ^ k[(i + 2) % 4] ^ k[(i + 3) % 4] ^ ck(i);
        t = tau(t);
        k[i % 4] ^= t ^ Integer.rotateLeft(t, 13) ^ Integer.rotateLeft(t, 23);
        roundKeys[i] = k[i % 4];
      }
      for (int i = 0; i < 4; i++) {
        x[i] = load(in, 4 * i);
      }
      // Decryption is encryption with the round keys in reverse order.
      for (int i = 0; i < 32; i++) {
        int t = tau(x[(i + 1) % 4] ^ x[(i + 2) % 4] ^ x[(i + 3) % 4] ^ roundKeys[31 - i]);
        x[i % 4] ^=
            t
                ^ Integer.rotateLeft(t, 2)
                ^ Integer.rotateLeft(t, 10)
                ^ Integer.rotateLeft(t, 18)
                ^ Integer.rotateLeft(t, 24);
      }
      byte[] out = new byte[BYTES];
      // The output is the last four words, in reverse order: x[35], x[34], x[33], x[32].
      for (int i = 0; i < 4; i++) {
        store(x[(35 - i) % 4], out, 4 * i);
      }
      return out;
    } finally {
      Arrays.fill(roundKeys, 0);
      Arrays.fill(k, 0);
      Arrays.fill(x, 0);
    }
  }

  /** CK of GB/T 32907-2016: byte j of CK[i] is (4i + j) * 7 mod 256. */
  private static int ck(int i) {
    int word = 0;
    for (int j = 0; j < 4; j++) {
      word = (word << 8) | (((4 * i + j) * 7) & 0xff);
    }
    return word;
  }

  private static int tau(int a) {
    int b = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
      b |= (SBOX[(a >>> shift) & 0xff] & 0xff) << shift;
    }
    return b;
  }

  private static int load(byte[] b, int at) {
    return (b[at] & 0xff) << 24
        | (b[at + 1] & 0xff) << 16
        | (b[at + 2] & 0xff) << 8
        | b[at + 3] & 0xff;
  }

  private static void store(int word, byte[] b, int at) {
    for (int i = 0; i < 4; i++) {
      b[at + i] = (byte) (word >>> (24 - 8 * i));
    }
  }

  private static byte[] bytes(String hex) {
    return HexFormat.of().parseHex(hex);
  }
}
