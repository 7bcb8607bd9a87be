package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.Set;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/** Runs in a JVM where nothing has touched SDF yet: 16 threads make its first use together. */
class ConcurrentFirstUseTest {
  @Test
  void sixteenThreadsLoadTheLibraryOnce() throws Exception {
    assertEquals(Set.of(), BuildFacts.mappedLibraries(), "the library is loaded already");
    int threads = 16;
    CyclicBarrier start = new CyclicBarrier(threads);
    ExecutorService pool = Executors.newFixedThreadPool(threads);
    try {
      List<Future<Void>> results = new ArrayList<>();
      for (int t = 0; t < threads; t++) {
        byte[] plaintext = SDFTest.randomBytes(new Random(t), 16 * (1 + t));
        byte[] ciphertext = BuildFacts.reference().encrypt(plaintext);
        results.add(
            pool.submit(
                () -> {
                  byte[] out = new byte[plaintext.length];
                  MyLong count = new MyLong();
                  start.await(30, TimeUnit.SECONDS);
                  SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);
                  assertEquals(plaintext.length, count.value);
                  assertArrayEquals(plaintext, out);
                  return null;
                }));
      }
      for (Future<Void> result : results) {
        result.get(60, TimeUnit.SECONDS);
      }
    } finally {
      pool.shutdownNow();
    }
    assertEquals(1, BuildFacts.mappedLibraries().size(), BuildFacts.mappedLibraries().toString());
  }
}
