package com.zun.korbelin.pentaq.sdf.example;

import com.zun.korbelin.pentaq.sdf.DeviceInfo;
import com.zun.korbelin.pentaq.sdf.MyString;

/**
 * An example native method built on the library's Java bridge; see docs/developing.md, "Adding a
 * native method".
 */
public final class DeviceSerial {
  static {
    System.loadLibrary("PentaqSDFExample");
  }

  private DeviceSerial() {}

  /**
   * Stores the serial number of {@code info} as 32 upper-case hexadecimal digits in {@code
   * serial.value}.
   *
   * @param info the device information to read
   * @param serial receives the digits
   * @return 0, or -1 when an exception is thrown
   */
  public static native int hexOf(DeviceInfo info, MyString serial);
}
