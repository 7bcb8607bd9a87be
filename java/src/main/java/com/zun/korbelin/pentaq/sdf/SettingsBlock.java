package com.zun.korbelin.pentaq.sdf;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;

/**
 * The settings block of a library file (src/native/settings_block.h): a marker that occurs once in
 * the file, a mark of 16 bytes, and the key and the IV, each as a mask of 32 bytes and its 32
 * digits XORed with it. All zero after the marker until the stamp tool writes it.
 *
 * <p>Contract: pure functions over the bytes they are given, which they change only in {@link
 * #write}; {@link Scan} reads a file as it streams past, keeping no more of it than the mark.
 */
final class SettingsBlock {
  static final int MARKER_BYTES = 32;
  static final int MARK_BYTES = 16;
  static final int SETTING_DIGITS = 32;
  static final int BYTES = MARKER_BYTES + MARK_BYTES + 4 * SETTING_DIGITS;

  /** The mark of a stamped block. */
  static final byte[] STAMPED_MARK = "pentaq-stamped-1".getBytes(StandardCharsets.US_ASCII);

  private static final byte[] MARKER = HexFormat.of().parseHex(SettingsBlockMarker.HEX);
  private static final byte[] MASK_LABEL =
      "PentaqSDFClient decrypt settings mask\n".getBytes(StandardCharsets.US_ASCII);

  /** What a file's block says. */
  enum State {
    NONE,
    SEVERAL,
    BLANK,
    STAMPED,
    DAMAGED
  }

  private SettingsBlock() {}

  /** The offsets of the marker in {@code file}, in order. */
  static List<Integer> markers(byte[] file) {
    Scan scan = new Scan();
    List<Integer> found = new ArrayList<>();
    for (int i = 0; i < file.length; i++) {
      if (scan.step(file[i])) {
        found.add(i + 1 - MARKER_BYTES);
      }
    }
    return found;
  }

  /** The state of the block that starts at {@code at} in {@code file}. */
  static State state(byte[] file, int at) {
    if (at + BYTES > file.length) {
      return State.DAMAGED;
    }
    int from = at + MARKER_BYTES;
    if (Arrays.equals(file, from, from + MARK_BYTES, STAMPED_MARK, 0, MARK_BYTES)) {
      return State.STAMPED;
    }
    for (int i = from; i < at + BYTES; i++) {
      if (file[i] != 0) {
        return State.DAMAGED;
      }
    }
    return State.BLANK;
  }

  /**
   * Writes the mark and the two settings, 32 ASCII digits each, into the block at {@code at}. The
   * masks follow from the settings as a build's did (SHA-512 of both, each byte's high bit set),
   * so the same settings give the same bytes. The digest is wiped; the JDK's digest state is not.
   */
  static void write(byte[] file, int at, byte[] keyDigits, byte[] ivDigits) {
    byte[] digest = maskDigest(keyDigits, ivDigits);
    try {
      int to = at + MARKER_BYTES;
      System.arraycopy(STAMPED_MARK, 0, file, to, MARK_BYTES);
      to += MARK_BYTES;
      to = writeSetting(file, to, digest, 0, keyDigits);
      writeSetting(file, to, digest, SETTING_DIGITS, ivDigits);
    } finally {
      Arrays.fill(digest, (byte) 0);
    }
  }

  private static int writeSetting(byte[] file, int to, byte[] digest, int from, byte[] digits) {
    for (int i = 0; i < SETTING_DIGITS; i++) {
      byte mask = (byte) (digest[from + i] | 0x80);
      file[to + i] = mask;
      file[to + SETTING_DIGITS + i] = (byte) (digits[i] ^ mask);
    }
    return to + 2 * SETTING_DIGITS;
  }

  private static byte[] maskDigest(byte[] keyDigits, byte[] ivDigits) {
    try {
      MessageDigest sha512 = MessageDigest.getInstance("SHA-512");
      sha512.update(MASK_LABEL);
      sha512.update(keyDigits);
      sha512.update((byte) '\n');
      sha512.update(ivDigits);
      return sha512.digest();
    } catch (NoSuchAlgorithmException e) {
      throw new IllegalStateException("every JDK has SHA-512", e);
    }
  }

  /**
   * Finds the marker in bytes that stream past and keeps the mark that follows each one: whether
   * a library about to be loaded was stamped, without a second read of it.
   */
  static final class Scan {
    /** KMP's failure function of the marker: the longest proper border of each prefix. */
    private static final int[] BORDER = borders();

    private int matched;
    private int markers;
    private int markLeft;
    private boolean stampedMark;

    /** Feeds the bytes of {@code chunk} from its position to its limit, which it leaves as is. */
    void update(ByteBuffer chunk) {
      for (int i = chunk.position(); i < chunk.limit(); i++) {
        step(chunk.get(i));
      }
    }

    /** Whether the bytes seen hold exactly one marker and the stamped mark after it. */
    boolean stamped() {
      return markers == 1 && markLeft == 0 && stampedMark;
    }

    /** Whether the bytes seen hold exactly one marker and a mark other than the stamped one. */
    boolean unstamped() {
      return markers == 1 && !stamped();
    }

    /** Takes one byte; true if it completes a marker. */
    boolean step(byte b) {
      if (markLeft > 0) {
        stampedMark &= b == STAMPED_MARK[MARK_BYTES - markLeft];
        markLeft--;
      }
      while (matched > 0 && MARKER[matched] != b) {
        matched = BORDER[matched - 1];
      }
      if (MARKER[matched] == b) {
        matched++;
      }
      if (matched < MARKER_BYTES) {
        return false;
      }
      matched = BORDER[MARKER_BYTES - 1];
      markers++;
      markLeft = MARK_BYTES;
      stampedMark = true;
      return true;
    }

    private static int[] borders() {
      int[] border = new int[MARKER_BYTES];
      for (int i = 1, k = 0; i < MARKER_BYTES; i++) {
        while (k > 0 && MARKER[i] != MARKER[k]) {
          k = border[k - 1];
        }
        if (MARKER[i] == MARKER[k]) {
          k++;
        }
        border[i] = k;
      }
      return border;
    }
  }
}
