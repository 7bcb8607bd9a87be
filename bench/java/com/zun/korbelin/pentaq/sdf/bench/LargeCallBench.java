package com.zun.korbelin.pentaq.sdf.bench;

import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.util.Arrays;
import java.util.Locale;
import java.util.Random;
import javax.crypto.Cipher;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.bouncycastle.jce.provider.BouncyCastleProvider;

/**
 * One call on a 256 MiB message: the time of {@code SDF.MUROX_Simple_Decrypt} beside Bouncy
 * Castle's JCE {@code SM4/CBC/NoPadding} on the same message, and the process's peak resident size
 * ({@code VmHWM}) before and after the library's calls.
 *
 * <p>Run with a fixed, pre-touched heap of at least 1 GiB ({@code -Xms} equal to {@code -Xmx},
 * {@code -XX:+AlwaysPreTouch}), so that the arrays add nothing to the resident size and what grows
 * is native memory. Three rounds, the two sides alternating; the times are the medians.
 *
 * <p>Usage: {@code LargeCallBench RESULTS_TSV}, with {@code -Dsdf.bench.settings} as for {@link
 * DecryptBench}.
 */
public final class LargeCallBench {
  private static final int MESSAGE_BYTES = 256 << 20;
  private static final int ROUNDS = 3;

  private LargeCallBench() {}

  private static long peakResidentKiB() throws IOException {
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith("VmHWM:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }
    throw new IllegalStateException("no VmHWM in /proc/self/status");
  }

  private static double median(double[] values) {
    double[] sorted = values.clone();
    Arrays.sort(sorted);
    return sorted[sorted.length / 2];
  }

  public static void main(String[] args) throws IOException, GeneralSecurityException {
    if (args.length != 1) {
      System.err.println("usage: LargeCallBench RESULTS_TSV");
      System.exit(2);
    }
    BuildSettings settings = BuildSettings.fromProperty(DecryptBench.SETTINGS_PROPERTY);
    SecretKeySpec key = new SecretKeySpec(settings.key(), "SM4");
    IvParameterSpec iv = new IvParameterSpec(settings.iv());
    Cipher cipher = Cipher.getInstance("SM4/CBC/NoPadding", new BouncyCastleProvider());

    byte[] in = new byte[MESSAGE_BYTES];
    new Random(256).nextBytes(in);
    byte[] ours = new byte[MESSAGE_BYTES];
    byte[] theirs = new byte[MESSAGE_BYTES];
    MyLong count = new MyLong();
    // Loads the library and warms both sides on a small message.
    SDF.MUROX_Simple_Decrypt(in, 4096, ours, count);
    cipher.init(Cipher.DECRYPT_MODE, key, iv);
    cipher.doFinal(in, 0, 4096, theirs, 0);
    peakResidentKiB();

    // Lowers the peak to the present resident size, where the kernel allows it (Linux 4.0).
    try {
      Files.writeString(Path.of("/proc/self/clear_refs"), "5");
    } catch (IOException e) {
      System.out.println("peak not reset: " + e);
    }
    final long peakBefore = peakResidentKiB();
    long peakAfter = peakBefore;
    double[] ourSeconds = new double[ROUNDS];
    double[] theirSeconds = new double[ROUNDS];
    for (int round = 0; round < ROUNDS; ++round) {
      long start = System.nanoTime();
      SDF.MUROX_Simple_Decrypt(in, MESSAGE_BYTES, ours, count);
      ourSeconds[round] = (System.nanoTime() - start) / 1e9;
      peakAfter = Math.max(peakAfter, peakResidentKiB());
      if (count.value != MESSAGE_BYTES) throw new IllegalStateException("count " + count.value);

      start = System.nanoTime();
      cipher.init(Cipher.DECRYPT_MODE, key, iv);
      int written = cipher.doFinal(in, 0, MESSAGE_BYTES, theirs, 0);
      theirSeconds[round] = (System.nanoTime() - start) / 1e9;
      if (written != MESSAGE_BYTES) throw new IllegalStateException("Bouncy Castle " + written);
      if (!Arrays.equals(ours, theirs)) throw new IllegalStateException("plaintexts differ");
    }
    double library = median(ourSeconds);
    double bouncyCastle = median(theirSeconds);
    System.out.printf(
        Locale.ROOT,
        "256 MiB: library %.3f s, Bouncy Castle %.3f s (%.2fx); peak resident %d KiB before,"
            + " %d KiB after (+%d KiB)%n",
        library,
        bouncyCastle,
        bouncyCastle / library,
        peakBefore,
        peakAfter,
        peakAfter - peakBefore);
    try (PrintStream tsv = new PrintStream(args[0], "UTF-8")) {
      tsv.println("bytes\tlibrary_s\tbouncycastle_s\tratio\tpeak_before_KiB\tpeak_after_KiB");
      tsv.printf(
          Locale.ROOT,
          "%d\t%.4f\t%.4f\t%.3f\t%d\t%d%n",
          MESSAGE_BYTES,
          library,
          bouncyCastle,
          bouncyCastle / library,
          peakBefore,
          peakAfter);
    }
  }
}
