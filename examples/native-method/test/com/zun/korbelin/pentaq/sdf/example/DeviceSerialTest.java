package com.zun.korbelin.pentaq.sdf.example;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.zun.korbelin.pentaq.sdf.DeviceInfo;
import com.zun.korbelin.pentaq.sdf.MyString;
import org.junit.jupiter.api.Test;

class DeviceSerialTest {
  @Test
  void givesTheSerialAsDigits() {
    DeviceInfo info = new DeviceInfo();
    for (int i = 0; i < 16; ++i) {
      info.DeviceSerial[i] = (byte) (0x10 * i + 0x0F - i);
    }
    MyString serial = new MyString("before");

    assertEquals(0, DeviceSerial.hexOf(info, serial));

    assertEquals("0F1E2D3C4B5A69788796A5B4C3D2E1F0", serial.value);
  }

  @Test
  void aShortSerialArrayFillsTheRestWithZeros() {
    DeviceInfo info = new DeviceInfo();
    info.DeviceSerial = new byte[] {(byte) 0xAB, 0x01};
    MyString serial = new MyString();

    assertEquals(0, DeviceSerial.hexOf(info, serial));

    assertEquals("AB01" + "0".repeat(28), serial.value);
  }

  @Test
  void aMissingArrayIsAnExceptionNotACrash() {
    DeviceInfo info = new DeviceInfo();
    info.DeviceSerial = null;
    MyString serial = new MyString("kept");

    assertThrows(NullPointerException.class, () -> DeviceSerial.hexOf(info, serial));
    assertEquals("kept", serial.value);
  }

  @Test
  void nullArgumentsAreRefused() {
    assertThrows(NullPointerException.class, () -> DeviceSerial.hexOf(null, new MyString()));
    assertThrows(NullPointerException.class, () -> DeviceSerial.hexOf(new DeviceInfo(), null));
  }
}
