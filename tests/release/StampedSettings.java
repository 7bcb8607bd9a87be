import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;

/**
 * StampedSettings KCV MARKER_FILE KEYLESS STAMPED...: each STAMPED library file is the key-less
 * library KEYLESS with its one settings block stamped and nothing else changed but, in a PE image,
 * the checksum of its optional header (which tests/check_pe.sh checks), and the block unmasks to a
 * key and an IV whose key check value, as Bouncy Castle computes it, is KCV. This reads the
 * settings a library carries without running it, for a library no JVM here can load.
 *
 * <p>The block: the marker of MARKER_FILE (32 bytes), the stamped mark (16), then the key and the
 * IV, each as a mask of 32 bytes followed by its 32 digits XORed with the mask. Exits with 1 on
 * any difference.
 */
public final class StampedSettings {
  private static final int MARKER_SIZE = 32;
  private static final int MARK_SIZE = 16;
  private static final int DIGITS = 32;
  private static final int BLOCK_SIZE = MARKER_SIZE + MARK_SIZE + 4 * DIGITS;
  private static final byte[] STAMPED_MARK = "pentaq-stamped-1".getBytes(StandardCharsets.US_ASCII);

  public static void main(String[] args) throws Exception {
    String expected = args[0];
    byte[] marker = HexFormat.of().parseHex(Files.readString(Path.of(args[1])).strip());
    byte[] keyless = Files.readAllBytes(Path.of(args[2]));
    List<String> failures = new ArrayList<>();
    int at = onlyMarker(keyless, marker);
    if (at < 0 || at + BLOCK_SIZE > keyless.length) {
      failures.add(args[2] + ": not exactly one whole settings block");
    } else {
      for (int i = 3; i < args.length; i++) {
        String failure = check(Files.readAllBytes(Path.of(args[i])), keyless, at, expected);
        if (failure != null) {
          failures.add(args[i] + ": " + failure);
        } else {
          System.out.println(args[i] + ": the stamped block unmasks to the key check value " + expected);
        }
      }
    }
    failures.forEach(failure -> System.out.println("FAIL " + failure));
    System.exit(failures.isEmpty() ? 0 : 1);
  }

  /** Why {@code stamped} is not {@code keyless} stamped with settings of the value, or null. */
  private static String check(byte[] stamped, byte[] keyless, int at, String expected) {
    if (stamped.length != keyless.length) {
      return stamped.length + " bytes, the key-less library " + keyless.length;
    }
    int settings = at + MARKER_SIZE;
    int checksum = peChecksumField(keyless);
    for (int i = 0; i < stamped.length; i++) {
      boolean inBlock = i >= settings && i < at + BLOCK_SIZE;
      boolean inChecksum = checksum >= 0 && i >= checksum && i < checksum + 4;
      if (!inBlock && !inChecksum && stamped[i] != keyless[i]) {
        return "differs from the key-less library at offset " + i + ", outside its settings block";
      }
    }
    if (!Arrays.equals(stamped, settings, settings + MARK_SIZE, STAMPED_MARK, 0, MARK_SIZE)) {
      return "the block has not the stamped mark";
    }
    String key = unmask(stamped, settings + MARK_SIZE);
    String iv = unmask(stamped, settings + MARK_SIZE + 2 * DIGITS);
    if (!key.matches("[0-9A-Fa-f]{32}") || !iv.matches("[0-9A-Fa-f]{32}")) {
      return "the block does not unmask to 32 hexadecimal digits each";
    }
    byte[] zeros = new BouncyCastleSm4(new BuildSettings(key, iv)).decrypt(new byte[16]);
    String value = HexFormat.of().withUpperCase().formatHex(zeros, 0, 3);
    return value.equals(expected) ? null : "its settings have the key check value " + value;
  }

  private static String unmask(byte[] file, int from) {
    byte[] digits = new byte[DIGITS];
    for (int i = 0; i < DIGITS; i++) {
      digits[i] = (byte) (file[from + DIGITS + i] ^ file[from + i]);
    }
    return new String(digits, StandardCharsets.ISO_8859_1);
  }

  /** The offset of the optional header's checksum in a PE image ("MZ" ... "PE\0\0"), or -1. */
  private static int peChecksumField(byte[] file) {
    if (file.length < 0x40 || file[0] != 'M' || file[1] != 'Z') {
      return -1;
    }
    int signature = 0;
    for (int i = 3; i >= 0; i--) {
      signature = signature << 8 | (file[0x3c + i] & 0xff);
    }
    boolean pe = signature > 0 && signature + 4 + 20 + 68 <= file.length
        && Arrays.equals(file, signature, signature + 4, new byte[] {'P', 'E', 0, 0}, 0, 4);
    return pe ? signature + 4 + 20 + 64 : -1;
  }

  /** The offset of the one occurrence of {@code marker}, or -1 if there is none or several. */
  private static int onlyMarker(byte[] file, byte[] marker) {
    int found = -1;
    outer:
    for (int i = 0; i + marker.length <= file.length; i++) {
      for (int j = 0; j < marker.length; j++) {
        if (file[i + j] != marker[j]) {
          continue outer;
        }
      }
      if (found >= 0) {
        return -1;
      }
      found = i;
    }
    return found;
  }

  private StampedSettings() {}
}
