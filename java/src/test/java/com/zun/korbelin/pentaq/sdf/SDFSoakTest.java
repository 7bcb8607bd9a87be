package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.EnumMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.management.ObjectName;
import org.junit.jupiter.api.Test;

/**
 * Many threads at once for a long run, with every kind of call mixed in, each checked against
 * Bouncy Castle; then the process must hold no more native memory than after the warm-up.
 *
 * <p>Run with a fixed, pre-touched heap ({@code -Xms} equal to {@code -Xmx} and {@code
 * -XX:+AlwaysPreTouch}), so that the resident size moves only with native memory, and with {@code
 * -XX:NativeMemoryTracking=summary} for the JVM's own account of it.
 */
class SDFSoakTest {
  private static final int THREADS = 32;
  private static final int CALLS = 200_000;
  private static final int WARM_UP_CALLS = 20_000;
  private static final int MAX_SIZE = 64 * 1024;
  private static final long ALLOWED_GROWTH_KIB = 4 * 1024;
  // The resident size also moves with memory that NMT does not count as growth, such as pages of
  // the 32 thread stacks touched deeper under load (NMT counts stacks as committed whole): once,
  // with JDK 25 on two loaded cores, it grew by 8 MiB while NMT stayed flat. A leak of the working
  // copies would be hundreds of MiB; small native leaks are valgrind's to find.
  private static final long ALLOWED_RESIDENT_GROWTH_KIB = 16 * 1024;
  private static final byte FILL = (byte) 0x5A;

  /** The kinds of call, valid and not. */
  enum Kind {
    WHOLE_ARRAYS,
    SHORTER_THAN_ARRAYS,
    IN_PLACE,
    ZERO_LENGTH,
    PARTIAL_BLOCK,
    NEGATIVE_LENGTH,
    LONGER_THAN_INPUT,
    LONGER_THAN_OUTPUT,
    NULL_INPUT,
    NULL_OUTPUT,
    NULL_COUNT,
  }

  private static byte[] random(Random random, int size) {
    byte[] bytes = new byte[size];
    random.nextBytes(bytes);
    return bytes;
  }

  private static byte[] filled(int size) {
    byte[] bytes = new byte[size];
    Arrays.fill(bytes, FILL);
    return bytes;
  }

  /** A multiple of 16 from 16 to 64 KiB. */
  private static int blocks(Random random) {
    return 16 * (1 + random.nextInt(MAX_SIZE / 16));
  }

  /** Makes one call of the given kind and checks everything it did. */
  static void call(Kind kind, Random random) {
    MyLong count = new MyLong(12345);
    switch (kind) {
      case WHOLE_ARRAYS, SHORTER_THAN_ARRAYS, IN_PLACE -> {
        int length = blocks(random);
        int inSize = kind == Kind.SHORTER_THAN_ARRAYS ? length + random.nextInt(64) : length;
        byte[] in = random(random, inSize);
        byte[] expected = BuildFacts.reference().decrypt(in, 0, length);
        byte[] out = kind == Kind.IN_PLACE ? in : filled(length + random.nextInt(64));
        byte[] outTail = Arrays.copyOfRange(out, length, out.length);
        assertEquals(0, SDF.MUROX_Simple_Decrypt(in, length, out, count));
        assertEquals(length, count.value);
        assertArrayEquals(expected, Arrays.copyOf(out, length));
        assertArrayEquals(outTail, Arrays.copyOfRange(out, length, out.length));
      }
      case ZERO_LENGTH -> expectNothingDecrypted(random.nextInt(64), 0, 0);
      case PARTIAL_BLOCK -> {
        int length = blocks(random) - 1 - random.nextInt(15);
        expectNothingDecrypted(length + random.nextInt(32), length, -1);
      }
      case NEGATIVE_LENGTH ->
          expectNothingDecrypted(blocks(random), -16 * random.nextInt(1 << 20) - 16, -1);
      case LONGER_THAN_INPUT, LONGER_THAN_OUTPUT -> {
        int length = blocks(random);
        byte[] in = random(random, kind == Kind.LONGER_THAN_INPUT ? length - 16 : length);
        byte[] out = filled(kind == Kind.LONGER_THAN_OUTPUT ? length - 16 : length);
        assertEquals(0, SDF.MUROX_Simple_Decrypt(in, length, out, count));
        assertEquals(-1, count.value);
        assertArrayEquals(filled(out.length), out);
      }
      case NULL_INPUT, NULL_OUTPUT, NULL_COUNT -> {
        int length = blocks(random);
        byte[] in = kind == Kind.NULL_INPUT ? null : random(random, length);
        byte[] out = kind == Kind.NULL_OUTPUT ? null : filled(length);
        MyLong holder = kind == Kind.NULL_COUNT ? null : count;
        String expectedMessage =
            kind == Kind.NULL_INPUT ? "in" : kind == Kind.NULL_OUTPUT ? "out" : "count";
        NullPointerException thrown =
            assertThrows(
                NullPointerException.class,
                () -> SDF.MUROX_Simple_Decrypt(in, length, out, holder));
        assertEquals(expectedMessage, thrown.getMessage());
        assertEquals(12345, count.value);
        if (out != null) assertArrayEquals(filled(length), out);
      }
    }
  }

  private static void expectNothingDecrypted(int size, int length, long expectedCount) {
    byte[] in = new byte[size];
    byte[] out = filled(size);
    MyLong count = new MyLong(12345);
    assertEquals(0, SDF.MUROX_Simple_Decrypt(in, length, out, count));
    assertEquals(expectedCount, count.value);
    assertArrayEquals(filled(size), out);
  }

  /** Runs `calls` calls spread over the pool's threads; returns how many of each kind ran. */
  private static Map<Kind, Integer> run(ExecutorService pool, int calls, long seed)
      throws Exception {
    List<Future<int[]>> results = new ArrayList<>();
    for (int t = 0; t < THREADS; t++) {
      final long threadSeed = seed * THREADS + t;
      final int share = calls / THREADS + (t < calls % THREADS ? 1 : 0);
      results.add(
          pool.submit(
              () -> {
                Random random = new Random(threadSeed);
                int[] perKind = new int[Kind.values().length];
                for (int i = 0; i < share; i++) {
                  // Half the calls valid, the rest spread over the invalid kinds.
                  Kind kind =
                      random.nextBoolean()
                          ? Kind.values()[random.nextInt(3)]
                          : Kind.values()[3 + random.nextInt(Kind.values().length - 3)];
                  call(kind, random);
                  perKind[kind.ordinal()]++;
                }
                return perKind;
              }));
    }
    Map<Kind, Integer> total = new EnumMap<>(Kind.class);
    for (Future<int[]> result : results) {
      int[] perKind = result.get();
      for (Kind kind : Kind.values()) total.merge(kind, perKind[kind.ordinal()], Integer::sum);
    }
    return total;
  }

  private static long residentKiB() throws IOException {
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }
    throw new IllegalStateException("no VmRSS in /proc/self/status");
  }

  private static String diagnosticCommand(String operation, String... arguments)
      throws Exception {
    return (String)
        ManagementFactory.getPlatformMBeanServer()
            .invoke(
                new ObjectName("com.sun.management:type=DiagnosticCommand"),
                operation,
                new Object[] {arguments},
                new String[] {String[].class.getName()});
  }

  /** The committed total of -XX:NativeMemoryTracking. */
  private static long trackedCommittedKiB() throws Exception {
    String summary = diagnosticCommand("vmNativeMemory", "summary");
    Matcher total = Pattern.compile("Total: reserved=\\d+KB, committed=(\\d+)KB").matcher(summary);
    assertTrue(total.find(), "no total in the native memory summary: " + summary);
    return Long.parseLong(total.group(1));
  }

  /**
   * Resident and tracked native memory once the JVM's own native use has settled: the heap
   * collected, the C library's free memory handed back (jcmd System.trim_native_heap), and the
   * tracked total steady for six samples a second apart (30 s at most). A JIT compilation in
   * flight, and the arena chunks the JVM pools for five seconds after it, hold tens of MiB.
   */
  private static long[] settledMemory() throws Exception {
    final int steadySamples = 6;
    List<Long> tracked = new ArrayList<>();
    long[] sample;
    do {
      if (!tracked.isEmpty()) Thread.sleep(1000);
      System.gc();
      diagnosticCommand("systemTrimNativeHeap");
      sample = new long[] {residentKiB(), trackedCommittedKiB()};
      tracked.add(sample[1]);
      if (tracked.size() >= steadySamples) {
        List<Long> last = tracked.subList(tracked.size() - steadySamples, tracked.size());
        if (Collections.max(last) - Collections.min(last) < 1024) break;
      }
    } while (tracked.size() < 30);
    return sample;
  }

  @Test
  void manyThreadsManyCallsNoNativeGrowth() throws Exception {
    ExecutorService pool = Executors.newFixedThreadPool(THREADS);
    try {
      Map<Kind, Integer> warmUp = run(pool, WARM_UP_CALLS, 1);
      long[] before = settledMemory();
      Map<Kind, Integer> soak = run(pool, CALLS - WARM_UP_CALLS, 2);
      long[] after = settledMemory();

      Map<Kind, Integer> all = new EnumMap<>(warmUp);
      soak.forEach((kind, ran) -> all.merge(kind, ran, Integer::sum));
      int calls = 0;
      for (Kind kind : Kind.values()) {
        assertTrue(all.getOrDefault(kind, 0) > 0, kind + " never ran");
        calls += all.get(kind);
      }
      assertEquals(CALLS, calls);
      System.out.printf(
          "soak: %d calls on %d threads %s; after warm-up and after the run: resident %d KiB, "
              + "%d KiB; native committed (NMT) %d KiB, %d KiB%n",
          calls, THREADS, all, before[0], after[0], before[1], after[1]);
      assertTrue(
          after[0] - before[0] <= ALLOWED_RESIDENT_GROWTH_KIB,
          "resident size grew by " + (after[0] - before[0]) + " KiB");
      assertTrue(
          after[1] - before[1] <= ALLOWED_GROWTH_KIB,
          "tracked native memory grew by " + (after[1] - before[1]) + " KiB");
    } finally {
      pool.shutdownNow();
    }
  }
}
