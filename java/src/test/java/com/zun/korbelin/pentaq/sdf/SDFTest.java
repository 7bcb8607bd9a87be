package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.Arrays;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

class SDFTest {
  private static final byte FILL = (byte) 0x5A;

  static byte[] randomBytes(Random random, int size) {
    byte[] bytes = new byte[size];
    random.nextBytes(bytes);
    return bytes;
  }

  /**
   * Decrypts {@code size} random bytes that Bouncy Castle encrypted under the build's key and IV,
   * and checks the plaintext and the count.
   */
  static void assertDecryptsBouncyCastleCiphertext(int size, long seed) {
    byte[] plaintext = randomBytes(new Random(seed), size);
    byte[] ciphertext = BuildFacts.reference().encrypt(plaintext);
    byte[] out = new byte[size];
    MyLong count = new MyLong();

    SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);

    assertEquals(size, count.value);
    assertArrayEquals(plaintext, out);
  }

  static byte[] filled(int size) {
    byte[] bytes = new byte[size];
    Arrays.fill(bytes, FILL);
    return bytes;
  }

  @ParameterizedTest(name = "{0} bytes")
  @ValueSource(ints = {16, 32, 48, 4096, 65536 + 16, 1 << 20, 16 << 20})
  void decryptsWhatBouncyCastleEncrypts(int size) {
    byte[] plaintext = randomBytes(new Random(size), size);
    byte[] ciphertext = BuildFacts.reference().encrypt(plaintext);
    byte[] out = new byte[size];
    MyLong count = new MyLong(12345);

    assertEquals(0, SDF.MUROX_Simple_Decrypt(ciphertext, size, out, count));

    assertEquals(size, count.value);
    assertArrayEquals(plaintext, out);
  }

  @Test
  void paddingComesBackForTheCallerToRemove() {
    byte[] plaintext = "seventeen bytes!!".getBytes(java.nio.charset.StandardCharsets.US_ASCII);
    byte[] ciphertext = BuildFacts.reference().encryptPadded(plaintext);
    byte[] out = new byte[ciphertext.length];
    MyLong count = new MyLong();

    SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);

    assertEquals(32, count.value);
    assertArrayEquals(plaintext, Arrays.copyOf(out, 17));
    byte[] padding = new byte[15];
    Arrays.fill(padding, (byte) 15);
    assertArrayEquals(padding, Arrays.copyOfRange(out, 17, 32));
  }

  /** Lengths shorter than the arrays: only the first blocks are decrypted, the rest stays. */
  @ParameterizedTest(name = "input {0}, length {1}, output {2}")
  @CsvSource({
    "48, 16, 48",
    "32, 32, 64",
    "64, 48, 48",
    "4080, 4064, 4080",
    "8192, 4096, 8192",
    "8192, 4112, 4200",
    "69632, 65552, 69632",
    "200000, 196624, 262144"
  })
  void decryptsOnlyLengthBytes(int inSize, int length, int outSize) {
    byte[] plaintext = randomBytes(new Random(inSize + length), inSize);
    byte[] ciphertext = BuildFacts.reference().encrypt(plaintext);
    byte[] out = filled(outSize);
    MyLong count = new MyLong();

    assertEquals(0, SDF.MUROX_Simple_Decrypt(ciphertext, length, out, count));

    assertEquals(length, count.value);
    assertArrayEquals(Arrays.copyOf(plaintext, length), Arrays.copyOf(out, length));
    assertArrayEquals(filled(outSize - length), Arrays.copyOfRange(out, length, outSize));
  }

  /**
   * Calls that decrypt nothing: the output keeps its bytes, the holder gets the count. The last
   * rows lie outside the caller's contract (negative, or longer than an array).
   */
  @ParameterizedTest(name = "input {0}, length {1}, output {2}: count {3}")
  @CsvSource({
    "20, 20, 20, -1",
    "32, 15, 32, -1",
    "32, 1, 32, -1",
    "32, 17, 32, -1",
    "0, 0, 16, 0",
    "32, 0, 32, 0",
    "32, -16, 32, -1",
    "32, -1, 32, -1",
    "32, " + Integer.MIN_VALUE + ", 32, -1",
    "32, 48, 64, -1",
    "64, 48, 32, -1",
    "0, 16, 16, -1",
    "32, " + Integer.MAX_VALUE + ", 32, -1",
  })
  void decryptsNothing(int inSize, int length, int outSize, long expectedCount) {
    byte[] in = randomBytes(new Random(7), inSize);
    byte[] out = filled(outSize);
    MyLong count = new MyLong(12345);

    assertEquals(0, SDF.MUROX_Simple_Decrypt(in, length, out, count));

    assertEquals(expectedCount, count.value);
    assertArrayEquals(filled(outSize), out);
  }

  @Test
  void nullArgumentsThrowNamingTheArgument() {
    byte[] in = new byte[16];
    byte[] out = filled(16);
    MyLong count = new MyLong(7);

    assertEquals(
        "in",
        assertThrows(
                NullPointerException.class, () -> SDF.MUROX_Simple_Decrypt(null, 16, out, count))
            .getMessage());
    assertEquals(
        "out",
        assertThrows(
                NullPointerException.class, () -> SDF.MUROX_Simple_Decrypt(in, 16, null, count))
            .getMessage());
    assertEquals(
        "count",
        assertThrows(
                NullPointerException.class, () -> SDF.MUROX_Simple_Decrypt(in, 16, out, null))
            .getMessage());

    assertEquals(7, count.value);
    assertArrayEquals(filled(16), out);
  }

  @Test
  void inPlaceDecryptionOfOneArray() {
    byte[] plaintext = randomBytes(new Random(3), 4096);
    byte[] buffer = BuildFacts.reference().encrypt(plaintext);
    MyLong count = new MyLong();

    SDF.MUROX_Simple_Decrypt(buffer, buffer.length, buffer, count);

    assertEquals(4096, count.value);
    assertArrayEquals(plaintext, buffer);
  }

  /**
   * In place across the method's chunks (the stack buffer's 4 KiB, the heap buffer's 64 KiB):
   * each chunk chains from the ciphertext block before it, which an earlier chunk's plaintext has
   * already replaced in the array. The ciphertext past {@code length} stays.
   */
  @ParameterizedTest(name = "array {0}, length {1}")
  @CsvSource({"4144, 4112", "65600, 65552", "200704, 200704", "266240, 200720"})
  void inPlaceDecryptionAcrossChunks(int arraySize, int length) {
    byte[] plaintext = randomBytes(new Random(arraySize), arraySize);
    byte[] buffer = BuildFacts.reference().encrypt(plaintext);
    byte[] tail = Arrays.copyOfRange(buffer, length, arraySize);
    MyLong count = new MyLong();

    assertEquals(0, SDF.MUROX_Simple_Decrypt(buffer, length, buffer, count));

    assertEquals(length, count.value);
    assertArrayEquals(Arrays.copyOf(plaintext, length), Arrays.copyOf(buffer, length));
    assertArrayEquals(tail, Arrays.copyOfRange(buffer, length, arraySize));
  }

  @Test
  void manyThreadsAtOnce() throws Exception {
    int threads = 16;
    ExecutorService pool = Executors.newFixedThreadPool(threads);
    try {
      List<Future<Integer>> results = new ArrayList<>();
      for (int t = 0; t < threads; t++) {
        long seed = t;
        results.add(
            pool.submit(
                () -> {
                  Random random = new Random(seed);
                  int checked = 0;
                  for (int call = 0; call < 300; call++) {
                    int size = 16 * (1 + random.nextInt(512));
                    byte[] plaintext = randomBytes(random, size);
                    byte[] ciphertext = BuildFacts.reference().encrypt(plaintext);
                    byte[] out = new byte[size];
                    MyLong count = new MyLong();
                    SDF.MUROX_Simple_Decrypt(ciphertext, size, out, count);
                    assertEquals(size, count.value);
                    assertArrayEquals(plaintext, out);
                    checked++;
                  }
                  return checked;
                }));
      }
      for (Future<Integer> result : results) {
        assertEquals(300, result.get());
      }
    } finally {
      pool.shutdownNow();
    }
  }
}
