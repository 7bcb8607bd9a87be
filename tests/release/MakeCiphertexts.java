import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HexFormat;
import java.util.Random;

/**
 * MakeCiphertexts KEY_HEX IV_HEX DIR: writes into DIR, for each size of {@link #SIZES}, random
 * plaintext (SIZE.plain) and its SM4-CBC encryption by Bouncy Castle (SIZE.cipher), without
 * padding, for DecryptWithJarAlone to check the library against; and the key check value of KEY_HEX
 * and IV_HEX as Bouncy Castle computes it (key-check-value: the first three bytes of the 16 zero
 * bytes decrypted, in upper-case hex), for the stamp tool's and the library's to be checked
 * against.
 */
public final class MakeCiphertexts {
  /** Every power of two from 16 bytes to 1 MiB, and lengths that are not a power of two. */
  static final int[] SIZES = sizes();

  private static int[] sizes() {
    int[] sizes = new int[17 + 3];
    for (int i = 0; i < 17; i++) {
      sizes[i] = 16 << i;
    }
    sizes[17] = 48;
    sizes[18] = 1008;
    sizes[19] = (1 << 20) - 16;
    return sizes;
  }

  public static void main(String[] args) throws Exception {
    BouncyCastleSm4 bouncyCastle = new BouncyCastleSm4(new BuildSettings(args[0], args[1]));
    Path dir = Path.of(args[2]);
    for (int size : SIZES) {
      byte[] plaintext = new byte[size];
      new Random(size).nextBytes(plaintext);
      Files.write(dir.resolve(size + ".plain"), plaintext);
      Files.write(dir.resolve(size + ".cipher"), bouncyCastle.encrypt(plaintext));
    }
    byte[] zeros = bouncyCastle.decrypt(new byte[16]);
    Files.writeString(
        dir.resolve("key-check-value"), HexFormat.of().withUpperCase().formatHex(zeros, 0, 3));
  }

  private MakeCiphertexts() {}
}
