package com.zun.korbelin.pentaq.sdf.integration;

import java.io.BufferedReader;
import java.io.BufferedWriter;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Base64;
import java.util.BitSet;
import java.util.Comparator;
import java.util.HexFormat;
import java.util.List;
import java.util.Properties;
import java.util.SplittableRandom;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.bouncycastle.crypto.engines.SM4Engine;
import org.bouncycastle.crypto.modes.CBCBlockCipher;
import org.bouncycastle.crypto.paddings.PKCS7Padding;
import org.bouncycastle.crypto.paddings.PaddedBufferedBlockCipher;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;

/**
 * Records {@code <id> TAB <Base64>} as the example jobs read and write them: a run's plaintexts
 * follow from its seed and each record's id, Bouncy Castle encrypts them under the build's key and
 * IV with PKCS#7 padding, and {@link #check} compares a job's output with them record by record.
 */
final class EncryptedRecords {
  private final long seed;
  private final int count;
  private final int maxCiphertext;
  private final byte[] key;
  private final byte[] iv;

  /**
   * {@code count} records whose ciphertexts are 16 to {@code maxCiphertext} bytes long, lengths
   * spread evenly.
   */
  EncryptedRecords(long seed, int count, int maxCiphertext) {
    this.seed = seed;
    this.count = count;
    this.maxCiphertext = maxCiphertext;
    Properties settings = new Properties();
    String path = System.getProperty("sdf.test.settings");
    if (path == null) {
      throw new IllegalStateException("run with -Dsdf.test.settings=<file written by the build>");
    }
    try (InputStream in = Files.newInputStream(Path.of(path))) {
      settings.load(in);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
    key = HexFormat.of().parseHex(settings.getProperty("key"));
    iv = HexFormat.of().parseHex(settings.getProperty("iv"));
  }

  int count() {
    return count;
  }

  /** The plaintext of record {@code id}: 0 to maxCiphertext - 1 bytes. */
  byte[] plaintext(int id) {
    SplittableRandom random = new SplittableRandom(seed * 1_000_003L + id);
    byte[] plaintext = new byte[random.nextInt(maxCiphertext)];
    for (int i = 0; i < plaintext.length; i++) {
      plaintext[i] = (byte) random.nextInt(256);
    }
    return plaintext;
  }

  byte[] encrypt(byte[] plaintext) {
    PaddedBufferedBlockCipher cipher =
        new PaddedBufferedBlockCipher(
            CBCBlockCipher.newInstance(new SM4Engine()), new PKCS7Padding());
    cipher.init(true, new ParametersWithIV(new KeyParameter(key), iv));
    byte[] out = new byte[cipher.getOutputSize(plaintext.length)];
    int length = cipher.processBytes(plaintext, 0, plaintext.length, out, 0);
    try {
      length += cipher.doFinal(out, length);
    } catch (org.bouncycastle.crypto.InvalidCipherTextException e) {
      throw new IllegalStateException(e);
    }
    return Arrays.copyOf(out, length);
  }

  /**
   * Writes every record's ciphertext, one line each, into {@code files} files in {@code
   * directory}, record i into file i % files, so that a job's parallel readers share the work.
   */
  void write(Path directory, int files) throws IOException {
    Files.createDirectories(directory);
    Base64.Encoder base64 = Base64.getEncoder();
    BufferedWriter[] out = new BufferedWriter[files];
    try {
      for (int i = 0; i < files; i++) {
        out[i] =
            Files.newBufferedWriter(
                directory.resolve("records-" + i + ".txt"), StandardCharsets.US_ASCII);
      }
      for (int id = 0; id < count; id++) {
        BufferedWriter file = out[id % files];
        file.write(Integer.toString(id));
        file.write('\t');
        file.write(base64.encodeToString(encrypt(plaintext(id))));
        file.write('\n');
      }
    } finally {
      for (BufferedWriter file : out) {
        if (file != null) {
          file.close();
        }
      }
    }
  }

  /** How a job writes its plaintexts: Base64, or hexadecimal. */
  enum Encoding {
    BASE64,
    HEX;

    byte[] decode(String text) {
      return this == BASE64 ? Base64.getDecoder().decode(text) : HexFormat.of().parseHex(text);
    }
  }

  /**
   * Checks the visible files under {@code output} (a job's part files): every record exactly
   * once, each with its own plaintext. Returns the number of part files.
   */
  int check(Path output, Encoding encoding) throws IOException {
    List<Path> parts;
    try (Stream<Path> files = Files.walk(output)) {
      parts =
          files
              .filter(Files::isRegularFile)
              .filter(file -> !hidden(output.relativize(file)))
              .collect(Collectors.toList());
    }
    if (parts.isEmpty()) {
      throw new AssertionError("no output under " + output);
    }
    BitSet seen = new BitSet(count);
    for (Path part : parts) {
      try (BufferedReader in = Files.newBufferedReader(part, StandardCharsets.US_ASCII)) {
        for (String line = in.readLine(); line != null; line = in.readLine()) {
          int tab = line.indexOf('\t');
          if (tab < 0) {
            throw new AssertionError("no tab in a line of " + part + ": " + abbreviate(line));
          }
          int id = Integer.parseInt(line.substring(0, tab));
          if (id < 0 || id >= count) {
            throw new AssertionError("unknown record " + id + " in " + part);
          }
          if (seen.get(id)) {
            throw new AssertionError("record " + id + " twice");
          }
          seen.set(id);
          byte[] plaintext = encoding.decode(line.substring(tab + 1));
          if (!Arrays.equals(plaintext(id), plaintext)) {
            throw new AssertionError(
                "record " + id + ": wrong plaintext of " + plaintext.length + " bytes in " + part);
          }
        }
      }
    }
    if (seen.cardinality() != count) {
      throw new AssertionError(
          (count - seen.cardinality()) + " of " + count + " records missing, the first "
              + seen.nextClearBit(0));
    }
    return parts.size();
  }

  /** Removes {@code root} and everything under it, if it exists: what an earlier run left. */
  static void deleteTree(Path root) throws IOException {
    if (!Files.exists(root)) {
      return;
    }
    try (Stream<Path> paths = Files.walk(root)) {
      for (Path path : paths.sorted(Comparator.reverseOrder()).toList()) {
        Files.delete(path);
      }
    }
  }

  /** Files and directories whose name begins with '.' or '_' are a job's bookkeeping. */
  private static boolean hidden(Path relative) {
    for (Path name : relative) {
      if (name.toString().startsWith(".") || name.toString().startsWith("_")) {
        return true;
      }
    }
    return false;
  }

  private static String abbreviate(String line) {
    return line.length() <= 80 ? line : line.substring(0, 80) + "...";
  }
}
