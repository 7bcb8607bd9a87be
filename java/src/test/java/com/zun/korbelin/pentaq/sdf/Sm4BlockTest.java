package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.util.HexFormat;
import java.util.Random;
import org.bouncycastle.crypto.engines.SM4Engine;
import org.bouncycastle.crypto.params.KeyParameter;
import org.junit.jupiter.api.Test;

/** The stamp tool's SM4 block and key check value, against the standard and Bouncy Castle. */
class Sm4BlockTest {
  private static final HexFormat HEX = HexFormat.of();

  /** Example 1 of GB/T 32907-2016, Appendix A: the key and the plaintext are the same block. */
  @Test
  void decryptsTheStandardsExample() {
    byte[] key = HEX.parseHex("0123456789abcdeffedcba9876543210");
    byte[] ciphertext = HEX.parseHex("681edf34d206965e86b3e94f536e4246");
    assertArrayEquals(key, Sm4Block.decrypt(key, ciphertext));
  }

  @Test
  void decryptsAsBouncyCastleDoes() {
    Random random = new Random(32907);
    for (int i = 0; i < 200; i++) {
      byte[] key = new byte[16];
      byte[] block = new byte[16];
      random.nextBytes(key);
      random.nextBytes(block);
      SM4Engine engine = new SM4Engine();
      engine.init(false, new KeyParameter(key));
      byte[] expected = new byte[16];
      engine.processBlock(block, 0, expected, 0);
      assertArrayEquals(expected, Sm4Block.decrypt(key, block), "key " + HEX.formatHex(key));
    }
  }

  @Test
  void keyCheckValueIsBouncyCastlesFirstThreeBytes() {
    Random random = new Random(25);
    for (int i = 0; i < 50; i++) {
      byte[] key = new byte[16];
      byte[] iv = new byte[16];
      random.nextBytes(key);
      random.nextBytes(iv);
      BuildSettings settings = new BuildSettings(HEX.formatHex(key), HEX.formatHex(iv));
      byte[] zero = new BouncyCastleSm4(settings).decrypt(new byte[16]);
      assertEquals(HEX.withUpperCase().formatHex(zero, 0, 3), KeyCheckValue.of(key, iv));
    }
  }
}
