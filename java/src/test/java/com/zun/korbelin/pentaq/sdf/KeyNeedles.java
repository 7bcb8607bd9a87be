package com.zun.korbelin.pentaq.sdf;

import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.lang.reflect.Field;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import org.bouncycastle.crypto.engines.SM4Engine;
import org.bouncycastle.crypto.params.KeyParameter;

/**
 * The forms in which a build's key and IV could be found in a file or in memory, and a search
 * for them.
 */
final class KeyNeedles {
  /** A byte sequence to look for, and what it is. */
  record Needle(String name, byte[] bytes) {}

  private KeyNeedles() {}

  /**
   * The texts of the key and of the IV, in upper and in lower case and as written, also in
   * UTF-16; and the key's bytes. The IV's bytes are left out: the sample IV, 00 01 ... 0F, is also
   * a byte-shuffle table of the code and of the JVM.
   */
  static List<Needle> settings(BuildSettings settings) {
    List<Needle> needles = new ArrayList<>();
    for (String[] setting : settingTexts(settings)) {
      for (String form : forms(setting[1])) {
        String name = setting[0] + " text" + (form.equals(setting[1]) ? "" : " in another case");
        needles.add(new Needle(name, form.getBytes(StandardCharsets.US_ASCII)));
        needles.add(new Needle(name + " in UTF-16", form.getBytes(StandardCharsets.UTF_16LE)));
      }
    }
    needles.add(new Needle("key bytes", settings.key()));
    return needles;
  }

  /**
   * Each aligned 8-digit piece of the texts, in either case: what a compiler that folded the
   * unmasking into constants would leave in the code as immediate operands. For files only: a
   * JVM's memory holds digit tables such as "0123456789abcdef", pieces of the sample key.
   */
  static List<Needle> textPieces(BuildSettings settings) {
    List<Needle> needles = new ArrayList<>();
    for (String[] setting : settingTexts(settings)) {
      for (String form : forms(setting[1])) {
        for (int at = 0; at < form.length(); at += 8) {
          needles.add(
              new Needle(
                  setting[0] + " text" + (form.equals(setting[1]) ? "" : " in another case")
                      + " digits " + at + " to " + (at + 7),
                  form.substring(at, at + 8).getBytes(StandardCharsets.US_ASCII)));
        }
      }
    }
    return needles;
  }

  private static List<String[]> settingTexts(BuildSettings settings) {
    return List.of(new String[] {"key", settings.keyHex()}, new String[] {"IV", settings.ivHex()});
  }

  /** {@code text} as written, then in upper and in lower case where those differ from it. */
  private static List<String> forms(String text) {
    List<String> forms = new ArrayList<>(List.of(text));
    for (String cased : List.of(text.toUpperCase(Locale.ROOT), text.toLowerCase(Locale.ROOT))) {
      if (!forms.contains(cased)) {
        forms.add(cased);
      }
    }
    return forms;
  }

  /**
   * The key's 32 round keys as Bouncy Castle's key schedule makes them, four at a time (16
   * bytes), in either byte order and in the order of encryption and of decryption.
   */
  static List<Needle> roundKeys(byte[] key) {
    int[] rk = roundKeyWords(key);
    List<Needle> needles = new ArrayList<>();
    for (ByteOrder order : List.of(ByteOrder.LITTLE_ENDIAN, ByteOrder.BIG_ENDIAN)) {
      for (boolean decryption : List.of(false, true)) {
        for (int first = 0; first + 4 <= rk.length; first++) {
          ByteBuffer words = ByteBuffer.allocate(16).order(order);
          for (int i = first; i < first + 4; i++) {
            words.putInt(rk[decryption ? rk.length - 1 - i : i]);
          }
          needles.add(
              new Needle(
                  "round keys "
                      + first
                      + " to "
                      + (first + 3)
                      + (decryption ? " of decryption" : "")
                      + " "
                      + order,
                  words.array()));
        }
      }
    }
    return needles;
  }

  /** SM4Engine keeps its schedule in the private field {@code rk}, filled by {@code init}. */
  static int[] roundKeyWords(byte[] key) {
    SM4Engine engine = new SM4Engine();
    engine.init(true, new KeyParameter(key));
    try {
      Field rk = SM4Engine.class.getDeclaredField("rk");
      rk.setAccessible(true);
      int[] words = ((int[]) rk.get(engine)).clone();
      if (words.length != 32) {
        throw new IllegalStateException(words.length + " round keys");
      }
      return words;
    } catch (ReflectiveOperationException e) {
      throw new IllegalStateException("Bouncy Castle's SM4Engine has no field rk", e);
    }
  }

  /**
   * How often each needle occurs in {@code haystack} (its position to its limit), by name; needles
   * not found are left out. Matches may overlap.
   */
  static Map<String, Integer> count(ByteBuffer haystack, List<Needle> needles) {
    return count(haystack, haystack.limit(), needles);
  }

  /** The same, counting only the matches that start before {@code startsBelow}. */
  static Map<String, Integer> count(ByteBuffer haystack, int startsBelow, List<Needle> needles) {
    // The needles by their first two bytes, so that most positions cost one table look-up.
    List<List<Needle>> byPrefix = new ArrayList<>(65536);
    for (int i = 0; i < 65536; i++) {
      byPrefix.add(null);
    }
    for (Needle needle : needles) {
      int prefix = (needle.bytes()[0] & 0xFF) << 8 | (needle.bytes()[1] & 0xFF);
      if (byPrefix.get(prefix) == null) {
        byPrefix.set(prefix, new ArrayList<>());
      }
      byPrefix.get(prefix).add(needle);
    }
    Map<String, Integer> counts = new TreeMap<>();
    int start = haystack.position();
    int end = haystack.limit();
    for (int at = start; at < startsBelow && at + 1 < end; at++) {
      List<Needle> candidates =
          byPrefix.get((haystack.get(at) & 0xFF) << 8 | (haystack.get(at + 1) & 0xFF));
      if (candidates == null) {
        continue;
      }
      for (Needle needle : candidates) {
        if (matches(haystack, at, end, needle.bytes())) {
          counts.merge(needle.name(), 1, Integer::sum);
        }
      }
    }
    return counts;
  }

  private static boolean matches(ByteBuffer haystack, int at, int end, byte[] needle) {
    if (end - at < needle.length) {
      return false;
    }
    for (int i = 2; i < needle.length; i++) {
      if (haystack.get(at + i) != needle[i]) {
        return false;
      }
    }
    return true;
  }
}
