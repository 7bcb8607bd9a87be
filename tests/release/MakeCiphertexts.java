import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HexFormat;
import java.util.Random;
import org.bouncycastle.crypto.BufferedBlockCipher;
import org.bouncycastle.crypto.engines.SM4Engine;
import org.bouncycastle.crypto.modes.CBCBlockCipher;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;

/**
 * MakeCiphertexts KEY_HEX IV_HEX DIR: writes into DIR, for each size of {@link #SIZES}, random
 * plaintext (SIZE.plain) and its SM4-CBC encryption by Bouncy Castle (SIZE.cipher), without
 * padding, for DecryptWithJarAlone to check the library against.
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
    byte[] key = HexFormat.of().parseHex(args[0]);
    byte[] iv = HexFormat.of().parseHex(args[1]);
    Path dir = Path.of(args[2]);
    for (int size : SIZES) {
      byte[] plaintext = new byte[size];
      new Random(size).nextBytes(plaintext);
      BufferedBlockCipher cipher =
          new BufferedBlockCipher(CBCBlockCipher.newInstance(new SM4Engine()));
      cipher.init(true, new ParametersWithIV(new KeyParameter(key), iv));
      byte[] ciphertext = new byte[size];
      int written = cipher.processBytes(plaintext, 0, size, ciphertext, 0);
      if (written + cipher.doFinal(ciphertext, written) != size) {
        throw new IllegalStateException("Bouncy Castle wrote a ciphertext of another length");
      }
      Files.write(dir.resolve(size + ".plain"), plaintext);
      Files.write(dir.resolve(size + ".cipher"), ciphertext);
    }
  }

  private MakeCiphertexts() {}
}
