package com.zun.korbelin.pentaq.sdf.bench;

import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.security.GeneralSecurityException;
import java.util.Arrays;
import java.util.Random;
import java.util.concurrent.TimeUnit;
import javax.crypto.Cipher;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Fork;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.Warmup;

/**
 * SM4-CBC decryption from Java, in calls per second: {@code SDF.MUROX_Simple_Decrypt} beside Bouncy
 * Castle's JCE {@code SM4/CBC/NoPadding} and beside the method's floor ({@link JniFloor}).
 *
 * <p>Every side pays its whole per-message cost on every call: the library decodes its key and IV
 * and expands the schedule, and Bouncy Castle's {@code Cipher} (one per thread, as a careful caller
 * keeps it) is initialised with key and IV for every message. {@code messageBytes} is the length
 * decrypted; {@code arrayBytes}, when larger, is the size of both arrays that hold the message, as
 * a service reusing one large buffer per thread has them. The thread count is JMH's {@code -t}.
 *
 * <p>The library's key and IV come from the file named by the system property {@code
 * sdf.bench.settings} ({@code key=} and {@code iv=} in hex, as the build writes it); each side's
 * result is checked once before the measurement.
 */
@State(Scope.Thread)
@BenchmarkMode(Mode.Throughput)
@OutputTimeUnit(TimeUnit.SECONDS)
@Warmup(iterations = 3, time = 500, timeUnit = TimeUnit.MILLISECONDS)
@Measurement(iterations = 5, time = 500, timeUnit = TimeUnit.MILLISECONDS)
@Fork(2)
public class DecryptBench {
  /** The system property that names the build's settings file. */
  static final String SETTINGS_PROPERTY = "sdf.bench.settings";

  @Param({
    "16", "32", "64", "256", "1024", "4096", "16384", "65536", "262144", "1048576", "4194304",
    "16777216"
  })
  public int messageBytes;

  /** The size of both arrays; the message's own size when smaller. */
  @Param({"0"})
  public int arrayBytes;

  private byte[] in;
  private byte[] out;
  private final MyLong count = new MyLong();
  private Cipher cipher;
  private SecretKeySpec key;
  private IvParameterSpec iv;

  @Setup
  public void setUp() throws GeneralSecurityException {
    BuildSettings settings = BuildSettings.fromProperty(SETTINGS_PROPERTY);
    key = new SecretKeySpec(settings.key(), "SM4");
    iv = new IvParameterSpec(settings.iv());
    cipher = Cipher.getInstance("SM4/CBC/NoPadding", new BouncyCastleProvider());

    int arraySize = Math.max(arrayBytes, messageBytes);
    byte[] plaintext = new byte[messageBytes];
    new Random(32907).nextBytes(plaintext);
    in = Arrays.copyOf(new BouncyCastleSm4(settings).encrypt(plaintext), arraySize);
    out = new byte[arraySize];

    check("library", library(), plaintext);
    check("Bouncy Castle", bouncyCastle(), plaintext);
    check("floor", floor(), Arrays.copyOf(in, messageBytes));
  }

  private void check(String side, long result, byte[] expected) {
    if (result != messageBytes || !Arrays.equals(expected, Arrays.copyOf(out, messageBytes))) {
      throw new IllegalStateException(side + " is wrong at " + messageBytes + " bytes");
    }
    Arrays.fill(out, (byte) 0);
  }

  @Benchmark
  public long library() {
    SDF.MUROX_Simple_Decrypt(in, messageBytes, out, count);
    return count.value;
  }

  @Benchmark
  public int bouncyCastle() throws GeneralSecurityException {
    cipher.init(Cipher.DECRYPT_MODE, key, iv);
    return cipher.doFinal(in, 0, messageBytes, out, 0);
  }

  @Benchmark
  public long floor() {
    JniFloor.copy(in, messageBytes, out, count);
    return count.value;
  }
}
