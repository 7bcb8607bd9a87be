package com.zun.korbelin.pentaq.sdf.bench.engines;

import java.io.PrintWriter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.sql.api.java.UDF1;
import org.apache.spark.sql.types.DataTypes;

/**
 * A Spark SQL query over 4 KiB values in local[4]: a binary column of ciphertexts, decrypted by a
 * SQL function backed by the library or by one backed by Bouncy Castle, the lengths summed. The
 * two queries alternate in one SparkSession, after a round that warms up; rows per second from
 * each query's wall time, median of the rounds. Before that, both functions' output is compared
 * with the plaintexts for a pool's worth of rows.
 *
 * <p>Arguments: the build's settings file, the rows of a library query and of a Bouncy Castle
 * query, the rounds, the output file.
 * {@link ModuleOptions} prints the JVM options Spark's launcher would add.
 */
public final class SparkBench {
  private SparkBench() {}

  public static void main(String[] args) throws Exception {
    Ciphertexts values = new Ciphertexts(Path.of(args[0]));
    long libraryRows = Long.parseLong(args[1]);
    long bouncyCastleRows = Long.parseLong(args[2]);
    int rounds = Integer.parseInt(args[3]);
    SparkSession spark =
        SparkSession.builder()
            .master("local[4]")
            .appName("pentaq-sdf bench")
            .config("spark.ui.enabled", "false")
            .config("spark.driver.host", "127.0.0.1")
            .config("spark.driver.bindAddress", "127.0.0.1")
            .getOrCreate();
    List<Double> library = new ArrayList<>();
    List<Double> bouncyCastle = new ArrayList<>();
    try {
      spark.udf().register(
          "ciphertext", (UDF1<Long, byte[]>) values::ciphertext, DataTypes.BinaryType);
      spark.udf().register(
          "library_decrypt", (UDF1<byte[], byte[]>) Ciphertexts::library, DataTypes.BinaryType);
      spark.udf().register(
          "bc_decrypt",
          (UDF1<byte[], byte[]>) c -> values.bouncyCastle.decrypt(c),
          DataTypes.BinaryType);
      for (long rows : new long[] {libraryRows, bouncyCastleRows}) {
        spark.range(rows).repartition(4).selectExpr("id", "ciphertext(id) AS c")
            .createOrReplaceTempView("records" + rows);
      }
      for (String function : new String[] {"library_decrypt", "bc_decrypt"}) {
        for (Row row :
            spark.sql(
                    "SELECT id, " + function + "(c) FROM records" + bouncyCastleRows
                        + " WHERE id < " + Ciphertexts.POOL)
                .collectAsList()) {
          values.check(row.getLong(0), (byte[]) row.get(1));
        }
      }
      for (int round = 0; round <= rounds; round++) {
        for (String function : new String[] {"library_decrypt", "bc_decrypt"}) {
          long rows = function.startsWith("library") ? libraryRows : bouncyCastleRows;
          long start = System.nanoTime();
          long bytes =
              spark.sql("SELECT sum(length(" + function + "(c))) FROM records" + rows)
                  .collectAsList().get(0).getLong(0);
          double rate = rows * 1e9 / (System.nanoTime() - start);
          if (bytes != rows * Ciphertexts.SIZE) {
            throw new IllegalStateException(function + " gave " + bytes + " bytes");
          }
          if (round > 0) {
            (function.startsWith("library") ? library : bouncyCastle).add(rate);
          }
          System.out.printf("spark: round %d, %s: %.0f rows/s%n", round, function, rate);
        }
      }
    } finally {
      spark.stop();
    }
    try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(Path.of(args[4])))) {
      out.printf("spark\tlibrary\t%.0f%n", Ciphertexts.median(library));
      out.printf("spark\tbouncycastle\t%.0f%n", Ciphertexts.median(bouncyCastle));
    }
  }
}
