import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;

/**
 * DecryptWithJarAlone DIR KCV: decrypts every DIR/SIZE.cipher with the library and compares the
 * result with DIR/SIZE.plain, and compares the library's key check value with KCV, which the
 * package printed; exits with 1 on any difference. Meant to run with the jar and this class alone
 * on the class path, and nothing on java.library.path.
 */
public final class DecryptWithJarAlone {
  public static void main(String[] args) throws Exception {
    Path dir = Path.of(args[0]);
    List<Path> ciphertexts;
    try (Stream<Path> files = Files.list(dir)) {
      ciphertexts = files.filter(file -> file.toString().endsWith(".cipher")).sorted().toList();
    }
    if (ciphertexts.isEmpty()) {
      throw new IllegalStateException("no ciphertexts in " + dir);
    }
    int failures = 0;
    String keyCheckValue = SDF.keyCheckValue();
    if (!keyCheckValue.equals(args[1])) {
      System.out.println("FAIL key check value " + keyCheckValue + ", the package says " + args[1]);
      failures++;
    }
    for (Path file : ciphertexts) {
      String name = file.getFileName().toString();
      byte[] ciphertext = Files.readAllBytes(file);
      byte[] expected = Files.readAllBytes(dir.resolve(name.replace(".cipher", ".plain")));
      byte[] out = new byte[ciphertext.length];
      MyLong count = new MyLong();
      SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);
      if (count.value != ciphertext.length || !Arrays.equals(expected, out)) {
        System.out.println("FAIL " + ciphertext.length + " bytes: count " + count.value
            + (Arrays.equals(expected, out) ? "" : ", plaintext differs"));
        failures++;
      }
    }
    System.out.println(
        (ciphertexts.size() - failures) + " of " + ciphertexts.size()
            + " Bouncy Castle ciphertexts decrypted correctly on " + System.getProperty("os.arch")
            + " with the jar alone, key check value " + keyCheckValue);
    System.exit(failures == 0 ? 0 : 1);
  }

  private DecryptWithJarAlone() {}
}
