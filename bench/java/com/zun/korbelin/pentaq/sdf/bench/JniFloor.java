package com.zun.korbelin.pentaq.sdf.bench;

import com.zun.korbelin.pentaq.sdf.MyLong;

/**
 * The floor of {@code SDF.MUROX_Simple_Decrypt}: the same JNI calls in the same order, with a copy
 * of {@code in} into {@code out} in place of the decryption. Built only into the benchmark's
 * library, never into the shipped one; inputs up to 4095 bytes.
 */
final class JniFloor {
  static {
    System.loadLibrary("PentaqSDFBenchFloor");
  }

  private JniFloor() {}

  static native int copy(byte[] in, int length, byte[] out, MyLong count);
}
