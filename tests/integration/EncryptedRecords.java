package com.zun.korbelin.pentaq.sdf.integration;

import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.io.BufferedReader;
import java.io.BufferedWriter;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Base64;
import java.util.BitSet;
import java.util.Comparator;
import java.util.HexFormat;
import java.util.List;
import java.util.SplittableRandom;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * Records {@code <id> TAB <Base64>} as the example jobs read and write them: a run's plaintexts
 * follow from its seed and each record's id, Bouncy Castle encrypts them under the build's key and
 * IV with PKCS#7 padding, and {@link #check} compares a job's output with them record by record.
 */
final class EncryptedRecords {
  private final long seed;
  private final int count;
  private final int maxCiphertext;
  private final BouncyCastleSm4 reference;

  /**
   * {@code count} records whose ciphertexts are 16 to {@code maxCiphertext} bytes long, lengths
   * spread evenly.
   */
  EncryptedRecords(long seed, int count, int maxCiphertext) {
    this.seed = seed;
    this.count = count;
    this.maxCiphertext = maxCiphertext;
    reference = new BouncyCastleSm4(BuildSettings.fromProperty("sdf.test.settings"));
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
        file.write(base64.encodeToString(reference.encryptPadded(plaintext(id))));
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
