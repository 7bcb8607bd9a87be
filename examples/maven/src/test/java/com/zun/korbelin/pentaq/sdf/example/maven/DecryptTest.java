package com.zun.korbelin.pentaq.sdf.example.maven;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HexFormat;
import org.junit.jupiter.api.Test;

class DecryptTest {
  @Test
  void decryptsTheSampleCiphertext() throws Exception {
    String file = System.getProperty("sample.ciphertext");
    assertNotNull(file, "run with -Dsample.ciphertext=<path of sample-ciphertext.hex>");
    byte[] ciphertext =
        HexFormat.of().parseHex(Files.readString(Path.of(file)).replaceAll("\\s", ""));
    byte[] out = new byte[ciphertext.length];
    MyLong count = new MyLong();
    SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);
    assertEquals(ciphertext.length, count.value);
    int pad = out[ciphertext.length - 1];
    String text =
        new String(Arrays.copyOf(out, ciphertext.length - pad), StandardCharsets.UTF_8);
    assertEquals(
        "Hello from libPentaqSDFClient: this text was encrypted by openssl enc -sm4-cbc and"
            + " decrypted in Java through JNI.",
        text);
  }

  @Test
  void rejectsALengthThatIsNotWholeBlocks() {
    byte[] out = new byte[32];
    Arrays.fill(out, (byte) 7);
    MyLong count = new MyLong();
    SDF.MUROX_Simple_Decrypt(new byte[17], 17, out, count);
    assertEquals(-1, count.value);
    assertEquals(7, out[0]);
  }
}
