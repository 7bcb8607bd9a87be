package com.zun.korbelin.pentaq.sdf;

/**
 * SDF with its native method and nothing else: no loader. In front of the jar's classes, it lets
 * {@link StampProbe}'s {@code bare} run load a DLL with a plain System.load and call the method
 * the DLL exports. The Windows runtimes of the tests carry no compiler, so the build compiles this
 * class, where {@code StampTest} compiles its own on Linux.
 */
public final class SDF {
  private SDF() {}

  public static native int MUROX_Simple_Decrypt(byte[] in, int length, byte[] out, MyLong count);
}
