package example.forms;

import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import java.util.HexFormat;

/**
 * An application in the forms users ship it, as the tests build them: a Spring Boot executable
 * jar, a shaded jar, a module on the module path and a jlink image. Decrypts the ciphertext given
 * in hexadecimal and prints, one line each, the plaintext, the key check value, the library file
 * and the module that {@code SDF} is in.
 */
public final class DecryptApp {
  private DecryptApp() {}

  public static void main(String[] args) {
    byte[] ciphertext = HexFormat.of().parseHex(args[0]);
    byte[] plaintext = new byte[ciphertext.length];
    MyLong count = new MyLong();
    SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, plaintext, count);
    if (count.value != ciphertext.length) {
      System.err.println("decrypted " + count.value + " of " + ciphertext.length + " bytes");
      System.exit(1);
    }
    Module module = SDF.class.getModule();
    System.out.println("plaintext " + HexFormat.of().formatHex(plaintext));
    System.out.println("key check value " + SDF.keyCheckValue());
    System.out.println("library file " + SDF.libraryFile());
    System.out.println("module " + (module.isNamed() ? module.getName() : "unnamed"));
  }
}
