package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The stamp tool's PE checksum leaves every file that is no PE image as it is: the ELF libraries
 * and files that only begin like one. Its sums over a real DLL are checked against the linker's in
 * WindowsLibraryStampTest.
 */
class PeChecksumTest {
  /** "MZ" and a signature offset at 0x3c, then what the offset finds. */
  private static byte[] dosHeader(int signatureOffset, int length, String signature, int magic) {
    byte[] file = new byte[length];
    file[0] = 'M';
    file[1] = 'Z';
    for (int i = 0; i < 4; i++) {
      file[0x3c + i] = (byte) (signatureOffset >>> (8 * i));
    }
    if (signatureOffset >= 0 && signatureOffset + 26 <= length) {
      byte[] text = signature.getBytes(StandardCharsets.ISO_8859_1);
      System.arraycopy(text, 0, file, signatureOffset, text.length);
      file[signatureOffset + 24] = (byte) magic;
      file[signatureOffset + 25] = (byte) (magic >>> 8);
    }
    return file;
  }

  @Test
  void filesThatAreNoPeImageStayAsTheyAre() throws Exception {
    List<byte[]> files =
        List.of(
            Files.readAllBytes(BuildFacts.path("keyless.library")),
            Files.readAllBytes(BuildFacts.path("library")),
            new byte[0],
            "MZ".getBytes(StandardCharsets.US_ASCII),
            dosHeader(0x80, 0x40, "PE\0\0", 0x20b), // the signature past the end
            dosHeader(-16, 0x200, "PE\0\0", 0x20b), // an offset that is negative as an int
            dosHeader(0x80, 0x80 + 24 + 66, "PE\0\0", 0x20b), // the field runs past the end
            dosHeader(0x80, 0x200, "NE\0\0", 0x20b),
            dosHeader(0x80, 0x200, "PE\0\0", 0x107));
    for (byte[] file : files) {
      byte[] copy = file.clone();
      PeChecksum.update(copy);
      assertEquals(-1, PeChecksum.field(file), Arrays.toString(Arrays.copyOf(file, 4)));
      assertArrayEquals(file, copy);
    }
  }

  /** A minimal PE32+ header: the field found, and the sum of the words plus the length. */
  @Test
  void checksumOfAHeaderIsItsWordsSummedPlusItsLength() {
    byte[] file = dosHeader(0x80, 0x200, "PE\0\0", 0x20b);
    int field = PeChecksum.field(file);
    assertEquals(0x80 + 24 + 64, field);
    Arrays.fill(file, field, field + 4, (byte) 0xff); // read as zero
    file[0x1ff] = 1; // an odd byte in the last word's high half
    long words = ('M' | 'Z' << 8) + 0x80 + ('P' | 'E' << 8) + 0x20b + (1 << 8);
    assertEquals(words + 0x200, PeChecksum.of(file, field));
    PeChecksum.update(file);
    assertEquals(words + 0x200, (file[field] & 0xff) | (file[field + 1] & 0xff) << 8);
  }
}
