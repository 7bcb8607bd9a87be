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
import java.util.concurrent.BrokenBarrierException;
import java.util.concurrent.CyclicBarrier;
import org.bouncycastle.crypto.BufferedBlockCipher;
import org.bouncycastle.crypto.InvalidCipherTextException;
import org.bouncycastle.crypto.engines.SM4Engine;
import org.bouncycastle.crypto.modes.CBCBlockCipher;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;

/**
 * SM4-CBC decryption throughput from Java: {@code SDF.MUROX_Simple_Decrypt} beside Bouncy
 * Castle's lightweight SM4/CBC without padding and beside the method's floor ({@link JniFloor}:
 * its JNI calls around a copy), in one JVM; then calls per second of small and medium messages
 * on 1, 2, 4, ... threads, up to one fewer than the processors.
 *
 * <p>Both sides pay their whole per-message cost on every call: the library decodes its key and
 * IV and expands the schedule, and Bouncy Castle's cipher is initialised with key and IV afresh
 * (one cipher object is reused, as a careful Java caller would). After a warm-up of every size,
 * the two run in alternating slices of about {@code sliceMillis} each; the figure per side is the
 * median slice.
 *
 * <p>Usage: {@code DecryptBench SETTINGS_FILE [RESULTS_TSV [THREADS_TSV]]}; the settings file
 * holds the library's {@code key=} and {@code iv=} in hex, as the build writes it.
 */
public final class DecryptBench {
  private static final int[] SIZES = {
    16, 32, 64, 256, 1 << 10, 4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20, 16 << 20
  };
  private static final int ROUNDS = 7;
  private static final long SLICE_NANOS = 60_000_000L;
  /** The floor copies through a stack buffer of the method's size, so it stops below it. */
  private static final int FLOOR_MAX_BYTES = 1 << 10;
  private static final int[] THREAD_SIZES = {16, 4 << 10};
  private static final int THREAD_ROUNDS = 5;
  private static final long THREAD_SLICE_NANOS = 100_000_000L;

  private DecryptBench() {}

  /** One way of decrypting a message, timed over whole calls. */
  private interface Decryptor {
    void decrypt(byte[] ciphertext, byte[] out) throws InvalidCipherTextException;
  }

  /** A new decryptor with state of its own, one per thread. */
  private interface DecryptorFactory {
    Decryptor create();
  }

  private static final class Floor implements Decryptor {
    private final MyLong count = new MyLong();

    @Override
    public void decrypt(byte[] ciphertext, byte[] out) {
      JniFloor.copy(ciphertext, ciphertext.length, out, count);
      if (count.value != ciphertext.length) {
        throw new IllegalStateException("floor copied " + count.value + " bytes");
      }
    }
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

  /**
   * Calls per second of {@code threads} threads, each with a decryptor of its own, calling
   * without pause for about {@code nanos}.
   */
  private static double callsPerSecond(
      DecryptorFactory factory, byte[] ciphertext, int threads, long nanos)
      throws InterruptedException {
    final CyclicBarrier start = new CyclicBarrier(threads + 1);
    final long[] calls = new long[threads];
    final Throwable[] failure = new Throwable[1];
    final Thread[] workers = new Thread[threads];
    for (int t = 0; t < threads; ++t) {
      final int index = t;
      final Decryptor d = factory.create();
      workers[t] =
          new Thread(
              () -> {
                final byte[] out = new byte[ciphertext.length];
                try {
                  start.await();
                  final long begin = System.nanoTime();
                  long n = 0;
                  do {
                    d.decrypt(ciphertext, out);
                    ++n;
                  } while (System.nanoTime() - begin < nanos);
                  calls[index] = n;
                } catch (Exception e) {
                  synchronized (failure) {
                    failure[0] = e;
                  }
                }
              });
      workers[t].start();
    }
    final long begin;
    try {
      start.await();
    } catch (BrokenBarrierException e) {
      throw new IllegalStateException(e);
    }
    begin = System.nanoTime();
    long total = 0;
    for (int t = 0; t < threads; ++t) {
      workers[t].join();
      total += calls[t];
    }
    final long elapsed = System.nanoTime() - begin;
    synchronized (failure) {
      if (failure[0] != null) throw new IllegalStateException(failure[0]);
    }
    return total * 1e9 / elapsed;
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

  public static void main(String[] args)
      throws IOException, InvalidCipherTextException, InterruptedException {
    if (args.length < 1 || args.length > 3) {
      System.err.println("usage: DecryptBench SETTINGS_FILE [RESULTS_TSV [THREADS_TSV]]");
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
    final Decryptor floor = new Floor();
    final Random random = new Random(32907);
    final byte[][] plaintexts = new byte[SIZES.length][];
    final byte[][] ciphertexts = new byte[SIZES.length][];
    for (int i = 0; i < SIZES.length; ++i) {
      plaintexts[i] = new byte[SIZES[i]];
      random.nextBytes(plaintexts[i]);
      ciphertexts[i] = encrypt(key, iv, plaintexts[i]);
    }

    // Warm-up: every side at every size it runs, so that the JIT has compiled the loops measured
    // later; each result is checked once (the floor's against its input).
    for (int pass = 0; pass < 3; ++pass) {
      for (int i = 0; i < SIZES.length; ++i) {
        for (Decryptor d : new Decryptor[] {library, bouncyCastle, floor}) {
          if (d == floor && SIZES[i] > FLOOR_MAX_BYTES) continue;
          byte[] out = new byte[SIZES[i]];
          slice(d, ciphertexts[i], out, SLICE_NANOS);
          if (!Arrays.equals(d == floor ? ciphertexts[i] : plaintexts[i], out)) {
            throw new IllegalStateException(d.getClass().getSimpleName() + " wrong at " + SIZES[i]);
          }
        }
      }
    }

    PrintStream tsv = args.length >= 2 ? new PrintStream(args[1], "UTF-8") : null;
    if (tsv != null) {
      tsv.println("bytes\tlibrary_MBps\tbouncycastle_MBps\tratio\tfloor_MBps\ttime_per_floor");
    }
    System.out.printf(
        Locale.ROOT,
        "%10s %14s %14s %8s %14s %12s%n",
        "bytes",
        "library MB/s",
        "BC MB/s",
        "ratio",
        "floor MB/s",
        "x floor");
    for (int i = 0; i < SIZES.length; ++i) {
      final byte[] out = new byte[SIZES[i]];
      final boolean withFloor = SIZES[i] <= FLOOR_MAX_BYTES;
      final double[] ours = new double[ROUNDS];
      final double[] theirs = new double[ROUNDS];
      final double[] floors = new double[ROUNDS];
      for (int round = 0; round < ROUNDS; ++round) {
        // Rotate which side goes first, so none always follows another's cache state.
        for (int k = 0; k < 3; ++k) {
          switch ((round + k) % 3) {
            case 0 -> ours[round] = slice(library, ciphertexts[i], out, SLICE_NANOS);
            case 1 -> theirs[round] = slice(bouncyCastle, ciphertexts[i], out, SLICE_NANOS);
            default -> {
              if (withFloor) floors[round] = slice(floor, ciphertexts[i], out, SLICE_NANOS);
            }
          }
        }
      }
      final double oursMb = median(ours) / 1e6;
      final double theirsMb = median(theirs) / 1e6;
      final double floorMb = withFloor ? median(floors) / 1e6 : Double.NaN;
      System.out.printf(
          Locale.ROOT,
          "%10d %14.1f %14.1f %8.2f %14.1f %12.2f%n",
          SIZES[i],
          oursMb,
          theirsMb,
          oursMb / theirsMb,
          floorMb,
          floorMb / oursMb);
      if (tsv != null) {
        tsv.printf(
            Locale.ROOT,
            "%d\t%.2f\t%.2f\t%.3f\t%.2f\t%.3f%n",
            SIZES[i],
            oursMb,
            theirsMb,
            oursMb / theirsMb,
            floorMb,
            floorMb / oursMb);
      }
    }
    if (tsv != null) tsv.close();

    // Calls per second on many threads: the method, Bouncy Castle and the floor, each thread with
    // its own holder or cipher object and output array.
    final int maxThreads = Math.max(1, Runtime.getRuntime().availableProcessors() - 1);
    final java.util.List<Integer> threadCounts = new java.util.ArrayList<>();
    for (int t = 1; t < maxThreads; t *= 2) threadCounts.add(t);
    threadCounts.add(maxThreads);
    PrintStream threadsTsv = args.length == 3 ? new PrintStream(args[2], "UTF-8") : null;
    if (threadsTsv != null) {
      threadsTsv.println("threads\tbytes\tlibrary_calls\tbouncycastle_calls\tfloor_calls\tratio");
    }
    System.out.printf(
        Locale.ROOT,
        "%8s %8s %16s %16s %16s %8s%n",
        "threads",
        "bytes",
        "library calls/s",
        "BC calls/s",
        "floor calls/s",
        "ratio");
    final DecryptorFactory[] factories = {
      Library::new, () -> new BouncyCastle(key, iv), Floor::new
    };
    for (int size : THREAD_SIZES) {
      final byte[] ciphertext = ciphertexts[Arrays.binarySearch(SIZES, size)];
      for (int threads : threadCounts) {
        final double[][] rates = new double[factories.length][THREAD_ROUNDS];
        for (int round = 0; round < THREAD_ROUNDS; ++round) {
          for (int k = 0; k < factories.length; ++k) {
            final int side = (round + k) % factories.length;
            if (side == 2 && size > FLOOR_MAX_BYTES) continue;
            rates[side][round] =
                callsPerSecond(factories[side], ciphertext, threads, THREAD_SLICE_NANOS);
          }
        }
        final double ours = median(rates[0]);
        final double theirs = median(rates[1]);
        final double floorRate = size <= FLOOR_MAX_BYTES ? median(rates[2]) : Double.NaN;
        System.out.printf(
            Locale.ROOT,
            "%8d %8d %16.0f %16.0f %16.0f %8.2f%n",
            threads,
            size,
            ours,
            theirs,
            floorRate,
            ours / theirs);
        if (threadsTsv != null) {
          threadsTsv.printf(
              Locale.ROOT,
              "%d\t%d\t%.0f\t%.0f\t%.0f\t%.3f%n",
              threads,
              size,
              ours,
              theirs,
              floorRate,
              ours / theirs);
        }
      }
    }
    if (threadsTsv != null) threadsTsv.close();
  }
}
