package com.zun.korbelin.pentaq.sdf.bench;

import com.zun.korbelin.pentaq.sdf.MyLong;

/**
 * The floor of {@code SDF.MUROX_Simple_Decrypt}: the least a call with its arguments can do (the
 * two length queries, region copies of {@code length} bytes in and out, the holder's {@code
 * SetLongField}), with a copy in place of the cipher. Built only into the benchmark's library,
 * never into the shipped one.
 */
final class JniFloor {
  static {
    System.loadLibrary("PentaqSDFBenchFloor");
  }

  private JniFloor() {}

  static native int copy(byte[] in, int length, byte[] out, MyLong count);
}
