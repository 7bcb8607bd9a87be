package com.zun.korbelin.pentaq.sdf.bench;

import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.Locale;
import java.util.Properties;
import java.util.Random;
import org.bouncycastle.crypto.BufferedBlockCipher;
import org.bouncycastle.crypto.InvalidCipherTextException;
import org.bouncycastle.crypto.engines.SM4Engine;
import org.bouncycastle.crypto.modes.CBCBlockCipher;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;

/**
 * SM4-CBC decryption throughput from Java: {@code SDF.MUROX_Simple_Decrypt} beside Bouncy
 * Castle's lightweight SM4/CBC without padding, in one JVM.
 *
 * <p>Both sides pay their whole per-message cost on every call: the library decodes its key and
 * IV and expands the schedule, and Bouncy Castle's cipher is initialised with key and IV afresh
 * (one cipher object is reused, as a careful Java caller would). After a warm-up of every size,
 * the two run in alternating slices of about {@code sliceMillis} each; the figure per side is the
 * median slice.
 *
 * <p>Usage: {@code DecryptBench SETTINGS_FILE [RESULTS_TSV]}; the settings file holds the
 * library's {@code key=} and {@code iv=} in hex, as the build writes it.
 */
public final class DecryptBench {
  private static final int[] SIZES = {
    16, 64, 256, 1 << 10, 4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20, 16 << 20
  };
  private static final int ROUNDS = 7;
  private static final long SLICE_NANOS = 60_000_000L;

  private DecryptBench() {}

  /** One way of decrypting a message, timed over whole calls. */
  private interface Decryptor {
    void decrypt(byte[] ciphertext, byte[] out) throws InvalidCipherTextException;
  }

  private static final class Library implements Decryptor {
    private final MyLong count = new MyLong();

    @Override
    public void decrypt(byte[] ciphertext, byte[] out) {
      SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);
      if (count.value != ciphertext.length) {
        throw new IllegalStateException("library decrypted " + count.value + " bytes");
      }
    }
  }

  private static final class BouncyCastle implements Decryptor {
    private final BufferedBlockCipher cipher =
        new BufferedBlockCipher(CBCBlockCipher.newInstance(new SM4Engine()));
    private final byte[] key;
    private final byte[] iv;

    BouncyCastle(byte[] key, byte[] iv) {
      this.key = key;
      this.iv = iv;
    }

    @Override
    public void decrypt(byte[] ciphertext, byte[] out) throws InvalidCipherTextException {
      cipher.init(false, new ParametersWithIV(new KeyParameter(key), iv));
      int written = cipher.processBytes(ciphertext, 0, ciphertext.length, out, 0);
      written += cipher.doFinal(out, written);
      if (written != ciphertext.length) {
        throw new IllegalStateException("Bouncy Castle decrypted " + written + " bytes");
      }
    }
  }

  /** Calls {@code d} until about {@code nanos} have passed (at least once); bytes per second. */
  private static double slice(Decryptor d, byte[] ciphertext, byte[] out, long nanos)
      throws InvalidCipherTextException {
    long calls = 0;
    final long start = System.nanoTime();
    long now;
    do {
      d.decrypt(ciphertext, out);
      ++calls;
      now = System.nanoTime();
    } while (now - start < nanos);
    return (double) calls * ciphertext.length * 1e9 / (now - start);
  }

  private static double median(double[] values) {
    double[] sorted = values.clone();
    Arrays.sort(sorted);
    return sorted[sorted.length / 2];
  }

  private static byte[] encrypt(byte[] key, byte[] iv, byte[] plaintext)
      throws InvalidCipherTextException {
    BufferedBlockCipher cipher =
        new BufferedBlockCipher(CBCBlockCipher.newInstance(new SM4Engine()));
    cipher.init(true, new ParametersWithIV(new KeyParameter(key), iv));
    byte[] out = new byte[plaintext.length];
    int written = cipher.processBytes(plaintext, 0, plaintext.length, out, 0);
    cipher.doFinal(out, written);
    return out;
  }

  public static void main(String[] args) throws IOException, InvalidCipherTextException {
    if (args.length < 1 || args.length > 2) {
      System.err.println("usage: DecryptBench SETTINGS_FILE [RESULTS_TSV]");
      System.exit(2);
    }
    Properties settings = new Properties();
    try (InputStream in = Files.newInputStream(Path.of(args[0]))) {
      settings.load(in);
    }
    final byte[] key = HexFormat.of().parseHex(settings.getProperty("key"));
    final byte[] iv = HexFormat.of().parseHex(settings.getProperty("iv"));

    final Decryptor library = new Library();
    final Decryptor bouncyCastle = new BouncyCastle(key, iv);
    final Random random = new Random(32907);
    final byte[][] plaintexts = new byte[SIZES.length][];
    final byte[][] ciphertexts = new byte[SIZES.length][];
    for (int i = 0; i < SIZES.length; ++i) {
      plaintexts[i] = new byte[SIZES[i]];
      random.nextBytes(plaintexts[i]);
      ciphertexts[i] = encrypt(key, iv, plaintexts[i]);
    }

    // Warm-up: both sides at every size, so that the JIT has compiled the loops measured later;
    // each result is checked once against the plaintext.
    for (int pass = 0; pass < 3; ++pass) {
      for (int i = 0; i < SIZES.length; ++i) {
        for (Decryptor d : new Decryptor[] {library, bouncyCastle}) {
          byte[] out = new byte[SIZES[i]];
          slice(d, ciphertexts[i], out, SLICE_NANOS);
          if (!Arrays.equals(plaintexts[i], out)) {
            throw new IllegalStateException(d.getClass().getSimpleName() + " wrong at " + SIZES[i]);
          }
        }
      }
    }

    PrintStream tsv = args.length == 2 ? new PrintStream(args[1], "UTF-8") : null;
    if (tsv != null) tsv.println("bytes\tlibrary_MBps\tbouncycastle_MBps\tratio");
    System.out.printf(
        Locale.ROOT, "%10s %14s %14s %8s%n", "bytes", "library MB/s", "BC MB/s", "ratio");
    for (int i = 0; i < SIZES.length; ++i) {
      final byte[] out = new byte[SIZES[i]];
      final double[] ours = new double[ROUNDS];
      final double[] theirs = new double[ROUNDS];
      for (int round = 0; round < ROUNDS; ++round) {
        // Alternate which side goes first, so neither always follows the other's cache state.
        if (round % 2 == 0) {
          ours[round] = slice(library, ciphertexts[i], out, SLICE_NANOS);
          theirs[round] = slice(bouncyCastle, ciphertexts[i], out, SLICE_NANOS);
        } else {
          theirs[round] = slice(bouncyCastle, ciphertexts[i], out, SLICE_NANOS);
          ours[round] = slice(library, ciphertexts[i], out, SLICE_NANOS);
        }
      }
      final double oursMb = median(ours) / 1e6;
      final double theirsMb = median(theirs) / 1e6;
      System.out.printf(
          Locale.ROOT,
          "%10d %14.1f %14.1f %8.2f%n",
          SIZES[i],
          oursMb,
          theirsMb,
          oursMb / theirsMb);
      if (tsv != null) {
        tsv.printf(
            Locale.ROOT, "%d\t%.2f\t%.2f\t%.3f%n", SIZES[i], oursMb, theirsMb, oursMb / theirsMb);
      }
    }
    if (tsv != null) tsv.close();
  }
}
