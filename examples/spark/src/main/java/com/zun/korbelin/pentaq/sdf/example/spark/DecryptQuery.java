package com.zun.korbelin.pentaq.sdf.example.spark;

import com.zun.korbelin.pentaq.sdf.MyLong;
import com.zun.korbelin.pentaq.sdf.SDF;
import java.util.Arrays;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.sql.api.java.UDF1;
import org.apache.spark.sql.types.DataTypes;

/**
 * Registers {@code sm4_decrypt(binary) -> binary}, the plaintext of an SM4-CBC ciphertext with its
 * PKCS#7 padding removed (null for a null value, an error for a value that is not a ciphertext
 * under the library's key), and runs one query with it.
 *
 * <p>Arguments: the input, a text file or directory of lines {@code <key> TAB <Base64 of
 * ciphertext>}; the output directory, which gets lines {@code <key> TAB <plaintext in hexadecimal>}
 * (Spark's base64 function breaks long values into lines);
 * and how many times to run the query, each in a SparkSession of its own (optional, 1).
 */
public final class DecryptQuery {
  private DecryptQuery() {}

  /** The SQL function. SDF is thread-safe and keeps no state, so one instance serves all tasks. */
  public static final class Sm4Decrypt implements UDF1<byte[], byte[]> {
    private static final long serialVersionUID = 1L;

    @Override
    public byte[] call(byte[] ciphertext) {
      if (ciphertext == null) {
        return null;
      }
      byte[] out = new byte[ciphertext.length];
      MyLong count = new MyLong();
      SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);
      if (count.value <= 0) {
        throw new IllegalArgumentException(
            "not a ciphertext of whole 16-byte blocks (" + ciphertext.length + " bytes)");
      }
      int length = (int) count.value;
      int pad = out[length - 1] & 0xff;
      boolean padded = pad >= 1 && pad <= 16;
      for (int i = length - pad; padded && i < length; i++) {
        padded = (out[i] & 0xff) == pad;
      }
      if (!padded) {
        throw new IllegalArgumentException("bad padding: wrong key, or not PKCS#7");
      }
      return Arrays.copyOf(out, length - pad);
    }
  }

  /** Makes {@code sm4_decrypt} available to the session's SQL. */
  public static void register(SparkSession spark) {
    spark.udf().register("sm4_decrypt", new Sm4Decrypt(), DataTypes.BinaryType);
  }

  public static void main(String[] args) {
    if (args.length < 2 || args.length > 3) {
      throw new IllegalArgumentException("usage: DecryptQuery <input> <output> [sessions]");
    }
    int sessions = args.length == 3 ? Integer.parseInt(args[2]) : 1;
    for (int session = 1; session <= sessions; session++) {
      SparkSession spark = SparkSession.builder().appName("pentaq-sdf decrypt").getOrCreate();
      try {
        register(spark);
        spark.read().option("delimiter", "\t").schema("id STRING, ciphertext STRING")
            .csv(args[0]).createOrReplaceTempView("records");
        String output = sessions == 1 ? args[1] : args[1] + "/session-" + session;
        spark.sql("SELECT concat(id, '\t', hex(sm4_decrypt(unbase64(ciphertext))))"
                + " FROM records")
            .write().text(output);
      } finally {
        spark.stop();
      }
    }
  }
}
