package com.zun.korbelin.pentaq.sdf.example.flink;

import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import java.util.Arrays;
import java.util.Base64;
import org.apache.flink.api.common.RuntimeExecutionMode;
import org.apache.flink.api.common.eventtime.WatermarkStrategy;
import org.apache.flink.api.common.functions.MapFunction;
import org.apache.flink.api.common.serialization.SimpleStringEncoder;
import org.apache.flink.connector.file.sink.FileSink;
import org.apache.flink.connector.file.src.FileSource;
import org.apache.flink.connector.file.src.reader.TextLineInputFormat;
import org.apache.flink.core.fs.Path;
import org.apache.flink.streaming.api.environment.StreamExecutionEnvironment;

/**
 * Reads lines of {@code <key> TAB <Base64 of SM4-CBC ciphertext>}, decrypts each ciphertext with
 * {@link SDF}, removes its PKCS#7 padding and writes {@code <key> TAB <Base64 of plaintext>}.
 *
 * <p>Arguments: the input file or directory, the output directory, and the parallelism (optional).
 * A Kafka source and sink take the place of the files in a streaming job; the map function stays
 * as it is.
 */
public final class DecryptJob {
  private DecryptJob() {}

  public static void main(String[] args) throws Exception {
    if (args.length < 2 || args.length > 3) {
      throw new IllegalArgumentException("usage: DecryptJob <input> <output> [parallelism]");
    }
    StreamExecutionEnvironment env = StreamExecutionEnvironment.getExecutionEnvironment();
    env.setRuntimeMode(RuntimeExecutionMode.BATCH);
    if (args.length == 3) {
      env.setParallelism(Integer.parseInt(args[2]));
    }
    FileSource<String> source =
        FileSource.forRecordStreamFormat(new TextLineInputFormat(), new Path(args[0])).build();
    FileSink<String> sink =
        FileSink.forRowFormat(new Path(args[1]), new SimpleStringEncoder<String>()).build();
    env.fromSource(source, WatermarkStrategy.noWatermarks(), "ciphertexts")
        .map(new DecryptRecord())
        .name("decrypt")
        .sinkTo(sink);
    env.execute("pentaq-sdf decrypt");
  }

  /** Decrypts one record. SDF is thread-safe and keeps no state, so nothing needs opening. */
  public static final class DecryptRecord implements MapFunction<String, String> {
    private static final long serialVersionUID = 1L;

    @Override
    public String map(String line) {
      int tab = line.indexOf('\t');
      if (tab < 0) {
        throw new IllegalArgumentException("no tab in the record");
      }
      byte[] ciphertext = Base64.getDecoder().decode(line.substring(tab + 1));
      byte[] plaintext = decrypt(ciphertext);
      return line.substring(0, tab + 1) + Base64.getEncoder().encodeToString(plaintext);
    }
  }

  /** The plaintext of an SM4-CBC ciphertext with PKCS#7 padding. */
  static byte[] decrypt(byte[] ciphertext) {
    byte[] out = new byte[ciphertext.length];
    MyLong count = new MyLong();
    SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);
    if (count.value <= 0) {
      throw new IllegalArgumentException(
          "not a ciphertext of whole 16-byte blocks (" + ciphertext.length + " bytes)");
    }
    int length = (int) count.value;
    int pad = out[length - 1] & 0xff;
    if (pad < 1 || pad > 16) {
      throw new IllegalArgumentException("bad padding: wrong key, or not PKCS#7");
    }
    for (int i = length - pad; i < length; i++) {
      if ((out[i] & 0xff) != pad) {
        throw new IllegalArgumentException("bad padding: wrong key, or not PKCS#7");
      }
    }
    return Arrays.copyOf(out, length - pad);
  }
}
