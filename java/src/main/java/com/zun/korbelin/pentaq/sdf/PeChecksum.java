package com.zun.korbelin.pentaq.sdf;

/**
 * The checksum that a PE image (the Windows DLL) carries in its optional header, which the linker
 * computed over the blank settings block: after {@link Stamp} writes the block, it is written
 * anew, so that the stamped DLL is as consistent as the linked one. Windows checks it for drivers
 * and a few system images only; tools that read DLLs may check it for any.
 *
 * <p>Contract: {@link #update} changes nothing but the four bytes of the checksum field of a PE
 * image, and leaves any other file (an ELF library) as it is. The checksum is the PE format's:
 * the file's 16-bit little-endian words summed with the carries folded back in, the field itself
 * read as zero, plus the length of the file.
 */
final class PeChecksum {
  /** Where the offset of the "PE\0\0" signature is, in the MS-DOS header. */
  private static final int SIGNATURE_OFFSET_FIELD = 0x3c;

  /** The signature (4 bytes) and the file header (20) come before the optional header. */
  private static final int OPTIONAL_HEADER = 4 + 20;

  /** The field's offset in the optional header, the same for PE32 and PE32+. */
  private static final int CHECKSUM_FIELD = 64;

  private static final int PE32 = 0x10b;
  private static final int PE32_PLUS = 0x20b;

  private PeChecksum() {}

  /** Writes the checksum of {@code file} into its field, if {@code file} is a PE image. */
  static void update(byte[] file) {
    int field = field(file);
    if (field < 0) {
      return;
    }
    long checksum = of(file, field);
    for (int i = 0; i < 4; i++) {
      file[field + i] = (byte) (checksum >>> (8 * i));
    }
  }

  /** The offset of the checksum field, or -1 if {@code file} is no PE image. */
  static int field(byte[] file) {
    if (file.length < SIGNATURE_OFFSET_FIELD + 4 || file[0] != 'M' || file[1] != 'Z') {
      return -1;
    }
    long signature = uint(file, SIGNATURE_OFFSET_FIELD, 4);
    if (signature > file.length - OPTIONAL_HEADER - CHECKSUM_FIELD - 4) {
      return -1;
    }
    int at = (int) signature;
    if (file[at] != 'P' || file[at + 1] != 'E' || file[at + 2] != 0 || file[at + 3] != 0) {
      return -1;
    }
    long magic = uint(file, at + OPTIONAL_HEADER, 2);
    return magic == PE32 || magic == PE32_PLUS ? at + OPTIONAL_HEADER + CHECKSUM_FIELD : -1;
  }

  /** The checksum of {@code file}, whose checksum field is at {@code field}. */
  static long of(byte[] file, int field) {
    long sum = 0;
    for (int i = 0; i < file.length; i += 2) {
      int word = at(file, i, field) | at(file, i + 1, field) << 8;
      sum += word;
      sum = (sum & 0xffff) + (sum >>> 16);
    }
    return sum + file.length;
  }

  /** The byte at {@code i}, zero past the end and within the checksum field. */
  private static int at(byte[] file, int i, int field) {
    return i >= file.length || (i >= field && i < field + 4) ? 0 : file[i] & 0xff;
  }

  private static long uint(byte[] file, int at, int bytes) {
    long value = 0;
    for (int i = bytes - 1; i >= 0; i--) {
      value = value << 8 | (file[at + i] & 0xff);
    }
    return value;
  }
}
