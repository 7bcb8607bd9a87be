package com.zun.korbelin.pentaq.sdf;

/**
 * Device information of a GM/T 0018 cryptographic device, mirroring the native record {@code
 * DeviceInfo_st} field by field.
 *
 * <p>The native numbers are unsigned 32-bit: when the native side fills this object they arrive
 * zero-extended in the {@code long} fields, and when it reads this object it takes the low 32 bits
 * of each. It takes at most the native width of each array; a shorter array overwrites only the
 * leading part of its native field.
 */
public class DeviceInfo {
  /** Name of the device's issuer, 40 bytes. */
  public byte[] IssuerName = new byte[40];

  /** Name of the device, 16 bytes. */
  public byte[] DeviceName = new byte[16];

  /** Serial number of the device, 16 bytes. */
  public byte[] DeviceSerial = new byte[16];

  /** Version of the device, an unsigned 32-bit number. */
  public long DeviceVersion;

  /** Version of the device interface standard it supports, an unsigned 32-bit number. */
  public long StandardVersion;

  /** Asymmetric algorithms the device supports, 2 numbers carried as 32-bit patterns. */
  public int[] AsymAlgAbility = new int[2];

  /** Symmetric algorithms the device supports, an unsigned 32-bit number. */
  public long SymAlgAbility;

  /** Hash algorithms the device supports, an unsigned 32-bit number. */
  public long HashAlgAbility;

  /** Buffer size of the device, an unsigned 32-bit number. */
  public long BufferSize;

  /** Creates device information with zero numbers and zeroed arrays of the native widths. */
  public DeviceInfo() {}
}
