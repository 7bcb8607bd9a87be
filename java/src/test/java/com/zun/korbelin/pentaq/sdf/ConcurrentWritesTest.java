package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Random;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.jupiter.api.Test;

/**
 * A call writes only {@code out[0, length)}: bytes that another thread writes into {@code in}, or
 * into {@code out} past {@code length}, while the call runs must still be there when it returns.
 * A copy-back of elements the call only read would put back the values from the start of the call.
 */
class ConcurrentWritesTest {
  private static final int SIZE = 64 << 20;
  private static final long TIME_LIMIT_NANOS = TimeUnit.SECONDS.toNanos(60);

  /** Writes one byte into each array after a delay, and notes whether the call was still on. */
  private static final class Writer extends Thread {
    private final byte[] in;
    private final byte[] out;
    private final byte inMark;
    private final byte outMark;
    private final long delayMillis;
    final CountDownLatch callStarts = new CountDownLatch(1);
    final AtomicBoolean callReturned = new AtomicBoolean();
    volatile boolean wroteDuringCall;

    Writer(byte[] in, byte[] out, byte inMark, byte outMark, long delayMillis) {
      this.in = in;
      this.out = out;
      this.inMark = inMark;
      this.outMark = outMark;
      this.delayMillis = delayMillis;
    }

    @Override
    public void run() {
      try {
        callStarts.await();
        Thread.sleep(delayMillis);
      } catch (InterruptedException e) {
        return;
      }
      in[in.length - 1] = inMark;
      out[out.length - 1] = outMark;
      wroteDuringCall = !callReturned.get();
    }
  }

  @Test
  void writesIntoTheArraysDuringACallSurviveIt() throws InterruptedException {
    byte[] in = new byte[SIZE];
    new Random(11).nextBytes(in);
    byte[] out = new byte[SIZE];
    int length = SIZE - 16; // out[SIZE - 1] lies past the plaintext
    long[] delaysMillis = {20, 10, 40, 5, 60, 30};
    long deadline = System.nanoTime() + TIME_LIMIT_NANOS;
    int raced = 0;
    for (int trial = 0; trial < 12 && raced < 3 && System.nanoTime() < deadline; trial++) {
      byte inMark = (byte) (2 * trial + 1);
      byte outMark = (byte) (2 * trial + 2);
      Writer writer = new Writer(in, out, inMark, outMark, delaysMillis[trial % delaysMillis.length]);
      writer.start();
      MyLong count = new MyLong();
      writer.callStarts.countDown();
      SDF.MUROX_Simple_Decrypt(in, length, out, count);
      writer.callReturned.set(true);
      writer.join();
      assertEquals(length, count.value);
      if (!writer.wroteDuringCall) {
        continue; // the call was over before the writes: nothing to learn from this trial
      }
      raced++;
      assertEquals(inMark, in[SIZE - 1], "trial " + trial + ": the write into in was undone");
      assertEquals(outMark, out[SIZE - 1], "trial " + trial + ": the write past length was undone");
    }
    assertTrue(raced > 0, "no write landed while a call ran; calls were too short to race");
  }
}
