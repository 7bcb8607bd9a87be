package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermission;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.Locale;
import java.util.Set;

/**
 * The key and IV the stamp tool writes: 32 hexadecimal digits each, from the environment variable
 * of the setting or from a file, never from an argument's value.
 *
 * <p>Contract: {@link #read} returns the digits as ASCII bytes, which {@link #close} wipes, or
 * throws {@link Stamp.Failure} naming the setting and never quoting its value. The bytes of a file
 * pass through a direct buffer and arrays that are wiped; a variable's value is a string of the
 * JDK's, which no one can wipe.
 */
final class StampSettings implements AutoCloseable {
  /** A setting: its variable and its file option. */
  enum Setting {
    KEY("SDF_DECRYPT_KEY_HEX", "--key-file"),
    IV("SDF_DECRYPT_IV_HEX", "--iv-file");

    final String variable;
    final String fileOption;

    Setting(String variable, String fileOption) {
      this.variable = variable;
      this.fileOption = fileOption;
    }
  }

  /** At most the digits and one line ending, CR LF: anything longer is refused unread. */
  private static final int MAX_FILE_BYTES = SettingsBlock.SETTING_DIGITS + 2;

  final byte[] keyDigits;
  final byte[] ivDigits;

  private StampSettings(byte[] keyDigits, byte[] ivDigits) {
    this.keyDigits = keyDigits;
    this.ivDigits = ivDigits;
  }

  /**
   * Reads both settings: each from its file if {@code keyFile} or {@code ivFile} is not null, else
   * from its variable. A file must be readable by its owner alone, or also by its group when
   * {@code group} is set; a link is followed and its target checked.
   */
  static StampSettings read(Path keyFile, Path ivFile, boolean group) throws Stamp.Failure {
    byte[] key = read(Setting.KEY, keyFile, group);
    try {
      return new StampSettings(key, read(Setting.IV, ivFile, group));
    } catch (Stamp.Failure | RuntimeException e) {
      Arrays.fill(key, (byte) 0);
      throw e;
    }
  }

  /** The key check value of the two settings ({@link KeyCheckValue#of}). */
  String keyCheckValue() {
    byte[] key = HexFormat.of().parseHex(new String(keyDigits, StandardCharsets.US_ASCII));
    byte[] iv = HexFormat.of().parseHex(new String(ivDigits, StandardCharsets.US_ASCII));
    try {
      return KeyCheckValue.of(key, iv);
    } finally {
      Arrays.fill(key, (byte) 0);
      Arrays.fill(iv, (byte) 0);
    }
  }

  @Override
  public void close() {
    Arrays.fill(keyDigits, (byte) 0);
    Arrays.fill(ivDigits, (byte) 0);
  }

  private static byte[] read(Setting setting, Path file, boolean group) throws Stamp.Failure {
    String variable = System.getenv(setting.variable);
    if (file != null && variable != null) {
      throw Stamp.usage(
          setting.variable
              + " is set and "
              + setting.fileOption
              + " is given: give the "
              + setting.name().toLowerCase(Locale.ROOT)
              + " one way only");
    }
    if (file == null && variable == null) {
      throw Stamp.usage(
          "no " + setting.name() + ": set " + setting.variable + " or give " + setting.fileOption);
    }
    byte[] digits =
        file == null
            ? variable.getBytes(StandardCharsets.US_ASCII)
            : readFile(setting, file, group);
    if (!isDigits(digits)) {
      Arrays.fill(digits, (byte) 0);
      throw new Stamp.Failure(
          (file == null ? setting.variable : setting.fileOption + " " + file)
              + " must hold exactly 32 hexadecimal digits (0-9, A-F, a-f)"
              + (file == null ? "" : " and at most one line ending"));
    }
    return digits;
  }

  private static boolean isDigits(byte[] digits) {
    if (digits.length != SettingsBlock.SETTING_DIGITS) {
      return false;
    }
    for (byte b : digits) {
      if (Character.digit(b, 16) < 0) {
        return false;
      }
    }
    return true;
  }

  /** The digits of {@code file}, its line ending taken off; or an empty array if it holds more. */
  private static byte[] readFile(Setting setting, Path file, boolean group) throws Stamp.Failure {
    String named = setting.fileOption + " " + file;
    Path target;
    Set<PosixFilePermission> mode = Set.of();
    String reader = null;
    try {
      target = file.toRealPath();
      if (!Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
        throw new Stamp.Failure(named + " is not a regular file");
      }
      if (Platform.isWindows()) {
        reader = WindowsAcls.foreignReader(target);
      } else {
        mode = Files.getPosixFilePermissions(target, LinkOption.NOFOLLOW_LINKS);
      }
    } catch (IOException | UnsupportedOperationException e) {
      throw new Stamp.Failure("cannot read " + named + ": " + e);
    }
    String where = target.equals(file) ? named : named + " (" + target + ")";
    if (reader != null) {
      throw new Stamp.Failure(
          where
              + " is readable or writable by others: its ACL lets "
              + reader
              + "; make it readable by its owner alone (icacls \""
              + target
              + "\" /inheritance:r /grant:r \"%USERNAME%\":R)");
    }
    if (mode.contains(PosixFilePermission.OTHERS_READ)
        || mode.contains(PosixFilePermission.OTHERS_WRITE)
        || (!group
            && (mode.contains(PosixFilePermission.GROUP_READ)
                || mode.contains(PosixFilePermission.GROUP_WRITE)))) {
      throw new Stamp.Failure(
          where
              + " is readable or writable by "
              + (group ? "other users" : "its group or other users")
              + ": make it readable by its owner alone (chmod 0400 or 0600)"
              + (group ? "" : ", or by its group too with --group (0440 or 0640)"));
    }
    ByteBuffer buffer = ByteBuffer.allocateDirect(MAX_FILE_BYTES + 1);
    byte[] content = new byte[0];
    try (FileChannel in = FileChannel.open(target, StandardOpenOption.READ)) {
      while (buffer.hasRemaining() && in.read(buffer) >= 0) {
        // Until the end of the file or one byte past the longest content allowed.
      }
      buffer.flip();
      int length = buffer.remaining();
      if (length > 0 && buffer.get(length - 1) == '\n') {
        length--;
        if (length > 0 && buffer.get(length - 1) == '\r') {
          length--;
        }
      }
      content = new byte[length];
      buffer.get(content, 0, length);
      return content;
    } catch (IOException e) {
      Arrays.fill(content, (byte) 0);
      throw new Stamp.Failure("cannot read " + where + ": " + e);
    } finally {
      buffer.clear();
      while (buffer.hasRemaining()) {
        buffer.put((byte) 0);
      }
    }
  }
}
