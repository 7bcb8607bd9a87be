import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HexFormat;

/** Decrypts a hex-encoded SM4-CBC ciphertext with the library and removes its PKCS#7 padding. */
public final class Demo {
  private Demo() {}

  public static void main(String[] args) throws IOException {
    if (args.length != 1) {
      System.err.println("usage: java Demo <ciphertext.hex>");
      System.exit(2);
    }
    String hex = Files.readString(Path.of(args[0])).replaceAll("\\s+", "");
    byte[] ciphertext = HexFormat.of().parseHex(hex);

    byte[] plaintext = new byte[ciphertext.length];
    MyLong count = new MyLong();
    SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, plaintext, count);
    if (count.value < 0) {
      System.err.println("not whole 16-byte blocks: " + ciphertext.length + " bytes");
      System.exit(1);
    }
    System.out.println("decrypted " + count.value + " bytes, padding included");

    // The library removes no padding; the caller strips what its encrypting side added.
    int length = (int) count.value;
    int padding = length == 0 ? 0 : plaintext[length - 1];
    if (padding < 1 || padding > 16 || padding > length) {
      System.err.println("no valid PKCS#7 padding: wrong key or IV?");
      System.exit(1);
    }
    byte[] text = Arrays.copyOf(plaintext, length - padding);
    System.out.println("removed " + padding + " bytes of PKCS#7 padding");
    System.out.println(new String(text, StandardCharsets.UTF_8));
  }
}
