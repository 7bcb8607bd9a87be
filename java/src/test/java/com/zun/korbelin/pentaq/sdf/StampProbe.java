package com.zun.korbelin.pentaq.sdf;

import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Random;

/**
 * Child JVM of {@link StampTest}: {@code use SETTINGS} decrypts Bouncy Castle ciphertexts under the
 * key and IV of the settings file through SDF, as loaded; {@code bare LIBRARY} loads LIBRARY with a
 * bare System.load and calls the method of the SDF class that comes first on the class path.
 */
final class StampProbe {
  private StampProbe() {}

  public static void main(String[] args) {
    try {
      if (args[0].equals("use")) {
        // The first use of SDF loads the library, or says why it cannot.
        SDF.version();
        use(BuildSettings.read(Path.of(args[1])));
      } else {
        System.load(args[1]);
        byte[] in = new byte[32];
        byte[] out = new byte[32];
        Arrays.fill(out, (byte) 0x5A);
        MyLong count = new MyLong();
        SDF.MUROX_Simple_Decrypt(in, 32, out, count);
        byte[] untouched = new byte[32];
        Arrays.fill(untouched, (byte) 0x5A);
        System.out.println("count " + count.value);
        System.out.println("untouched " + Arrays.equals(untouched, out));
      }
    } catch (UnsatisfiedLinkError e) {
      System.out.println("error: " + e.getMessage());
    }
  }

  private static void use(BuildSettings settings) {
    BouncyCastleSm4 reference = new BouncyCastleSm4(settings);
    Random random = new Random(25);
    boolean decrypts = true;
    for (int length : new int[] {16, 4096, 4096 + 16, 65536 + 48}) {
      byte[] plaintext = new byte[length];
      random.nextBytes(plaintext);
      byte[] ciphertext = reference.encrypt(plaintext);
      byte[] out = new byte[length];
      MyLong count = new MyLong();
      SDF.MUROX_Simple_Decrypt(ciphertext, length, out, count);
      decrypts &= count.value == length && Arrays.equals(plaintext, out);
    }
    System.out.println("decrypts " + decrypts);
    System.out.println("key check value " + SDF.keyCheckValue());
    System.out.println("library file " + SDF.libraryFile());
  }
}
