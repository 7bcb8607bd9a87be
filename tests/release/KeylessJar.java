import com.zun.korbelin.pentaq.sdf.SDF;
import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/**
 * KeylessJar blocks MARKER_FILE STATE JAR...: in each JAR, every native/ library holds the settings
 * block exactly once, with the marker of MARKER_FILE (its hex text), and the block is in STATE:
 * "unstamped" (all zero after the marker) or "stamped" (the stamped mark, and no 32-digit text of
 * the key or IV in clear). An unstamped jar carries no key check value (neither the manifest
 * attribute nor the resource); a stamped one carries both, equal.
 *
 * <p>KeylessJar refused: the first use of SDF, under the settings of the JVM it runs in, fails
 * with an UnsatisfiedLinkError that says how to stamp. Exits with 1 on any difference.
 */
public final class KeylessJar {
  private static final int BLOCK_SIZE = 176;
  private static final int MARKER_SIZE = 32;
  private static final byte[] STAMPED_MARK = "pentaq-stamped-1".getBytes(StandardCharsets.US_ASCII);
  private static final String RESOURCE = "com/zun/korbelin/pentaq/sdf/key-check-value.txt";

  public static void main(String[] args) throws Exception {
    List<String> failures = args[0].equals("refused") ? refused() : blocks(args);
    failures.forEach(failure -> System.out.println("FAIL " + failure));
    System.exit(failures.isEmpty() ? 0 : 1);
  }

  private static List<String> blocks(String[] args) throws Exception {
    byte[] marker = HexFormat.of().parseHex(Files.readString(Path.of(args[1])).strip());
    boolean stamped = args[2].equals("stamped");
    List<String> failures = new ArrayList<>();
    for (int i = 3; i < args.length; i++) {
      int libraries = 0;
      try (JarFile jar = new JarFile(args[i])) {
        String attribute = jar.getManifest().getMainAttributes().getValue("Pentaq-Key-Check-Value");
        JarEntry resource = jar.getJarEntry(RESOURCE);
        String resourceValue = resource == null ? null : text(jar, resource).strip();
        if (stamped && (attribute == null || !attribute.equals(resourceValue))) {
          failures.add(args[i] + ": manifest value " + attribute + ", resource " + resourceValue);
        } else if (!stamped && (attribute != null || resource != null)) {
          failures.add(args[i] + ": key-less, but carries a key check value");
        }
        for (JarEntry entry : jar.stream().toList()) {
          if (entry.getName().startsWith("native/") && !entry.isDirectory()) {
            libraries++;
            byte[] library;
            try (InputStream in = jar.getInputStream(entry)) {
              library = in.readAllBytes();
            }
            String failure = block(library, marker, stamped);
            if (failure != null) {
              failures.add(args[i] + "!" + entry.getName() + ": " + failure);
            }
          }
        }
      }
      if (libraries == 0) {
        failures.add(args[i] + ": no library under native/");
      }
      System.out.println(
          args[i] + ": " + libraries + " libraries checked for one " + args[2] + " settings block");
    }
    return failures;
  }

  /** Why the block of LIBRARY is not in the state asked for, or null. */
  private static String block(byte[] library, byte[] marker, boolean stamped) {
    int at = indexOf(library, marker, 0);
    if (at < 0) {
      return "no settings block";
    }
    if (indexOf(library, marker, at + 1) >= 0) {
      return "the marker occurs twice";
    }
    if (at + BLOCK_SIZE > library.length) {
      return "the block runs past the end of the file";
    }
    byte[] contents = Arrays.copyOfRange(library, at + MARKER_SIZE, at + BLOCK_SIZE);
    if (!stamped) {
      for (byte b : contents) {
        if (b != 0) {
          return "the block is not all zero after the marker";
        }
      }
      return null;
    }
    if (!Arrays.equals(Arrays.copyOf(contents, STAMPED_MARK.length), STAMPED_MARK)) {
      return "the block has not the stamped mark";
    }
    // A 32-digit hex text in clear would be the key or the IV unmasked.
    String text = new String(contents, StandardCharsets.ISO_8859_1);
    if (text.matches("(?s).*[0-9A-Fa-f]{32}.*")) {
      return "the block holds a 32-digit hex text in clear";
    }
    return null;
  }

  private static int indexOf(byte[] haystack, byte[] needle, int from) {
    outer:
    for (int i = from; i + needle.length <= haystack.length; i++) {
      for (int j = 0; j < needle.length; j++) {
        if (haystack[i + j] != needle[j]) {
          continue outer;
        }
      }
      return i;
    }
    return -1;
  }

  private static String text(JarFile jar, JarEntry entry) throws Exception {
    try (InputStream in = jar.getInputStream(entry)) {
      ByteArrayOutputStream out = new ByteArrayOutputStream();
      in.transferTo(out);
      return out.toString(StandardCharsets.UTF_8);
    }
  }

  private static List<String> refused() {
    try {
      String value = SDF.keyCheckValue();
      return List.of("the library loaded (key check value " + value + "), it must be refused");
    } catch (UnsatisfiedLinkError e) {
      System.out.println("refused: " + e.getMessage());
      return e.getMessage() != null && e.getMessage().contains("stamp")
          ? List.of()
          : List.of("the refusal does not say how to stamp: " + e.getMessage());
    }
  }

  private KeylessJar() {}
}
