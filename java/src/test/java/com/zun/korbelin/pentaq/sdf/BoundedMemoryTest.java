package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * One call on a 256 MiB message raises the process's peak resident size ({@code VmHWM}) by no more
 * than a small, fixed amount: the method copies through a bounded buffer, not the whole arrays.
 *
 * <p>The call runs in a child JVM whose heap is fixed and touched in advance ({@code -Xms} equal
 * to {@code -Xmx}, {@code -XX:+AlwaysPreTouch}), so that the arrays themselves add nothing to the
 * resident size and what grows is native memory.
 */
class BoundedMemoryTest {
  static final int MESSAGE_BYTES = 256 << 20;
  private static final long ALLOWED_GROWTH_KIB = 16 * 1024;

  @Test
  void oneCallOnA256MiBArrayKeepsThePeakResidentSize(@TempDir Path scratch) throws Exception {
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));

    ChildJvm.Result result =
        new ChildJvm(temporary)
            .withJar(BuildFacts.path("jar"))
            .withOptions("-Xms1g", "-Xmx1g", "-XX:+AlwaysPreTouch")
            .run(LargeCall.class);

    result.assertClean();
    assertEquals("true", result.line("decrypts: "), result.toString());
    long before = Long.parseLong(result.line("peak before KiB: "));
    long after = Long.parseLong(result.line("peak after KiB: "));
    assertTrue(
        after - before <= ALLOWED_GROWTH_KIB,
        "the peak resident size grew by " + (after - before) + " KiB: " + result);
  }

  /** The child: one call on a 256 MiB message, with the peak resident size around it. */
  static final class LargeCall {
    private LargeCall() {}

    static long peakResidentKiB() throws IOException {
      for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
        if (line.startsWith("VmHWM:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
      }
      throw new IllegalStateException("no VmHWM in /proc/self/status");
    }

    /**
     * Bouncy Castle's plaintext of {@code in[start, start + n)}, chained from the block before
     * it (or the IV at the start).
     */
    static byte[] reference(byte[] in, int start, int n) {
      BuildSettings settings = BuildFacts.settings();
      byte[] iv = start == 0 ? settings.iv() : Arrays.copyOfRange(in, start - 16, start);
      return new BouncyCastleSm4(settings.key(), iv).decrypt(in, start, n);
    }

    public static void main(String[] args) throws Exception {
      byte[] in = new byte[MESSAGE_BYTES];
      new Random(256).nextBytes(in);
      byte[] out = new byte[MESSAGE_BYTES];
      MyLong count = new MyLong();
      // Loads the library and finds the holder's field; warms what the measurement runs.
      SDF.MUROX_Simple_Decrypt(in, 4096, out, count);
      peakResidentKiB();

      // Lowers the peak to the present resident size, where the kernel allows it (Linux 4.0).
      try {
        Files.writeString(Path.of("/proc/self/clear_refs"), "5");
      } catch (IOException e) {
        System.out.println("peak not reset: " + e);
      }
      long before = peakResidentKiB();
      SDF.MUROX_Simple_Decrypt(in, MESSAGE_BYTES, out, count);
      long after = peakResidentKiB();

      boolean decrypts = count.value == MESSAGE_BYTES;
      // The first block, each side of the first chunk boundaries, and the last block.
      for (int start : new int[] {0, 4096, 65536 - 16, 65536, 131072, MESSAGE_BYTES - 16}) {
        decrypts &=
            Arrays.equals(reference(in, start, 16), Arrays.copyOfRange(out, start, start + 16));
      }
      System.out.println("decrypts: " + decrypts);
      System.out.println("peak before KiB: " + before);
      System.out.println("peak after KiB: " + after);
    }
  }
}
