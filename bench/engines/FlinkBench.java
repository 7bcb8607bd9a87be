package com.zun.korbelin.pentaq.sdf.bench.engines;

import java.io.PrintWriter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.flink.api.common.JobExecutionResult;
import org.apache.flink.api.common.RuntimeExecutionMode;
import org.apache.flink.api.common.eventtime.WatermarkStrategy;
import org.apache.flink.api.common.functions.MapFunction;
import org.apache.flink.api.common.typeinfo.Types;
import org.apache.flink.configuration.Configuration;
import org.apache.flink.configuration.RestOptions;
import org.apache.flink.connector.datagen.source.DataGeneratorSource;
import org.apache.flink.runtime.minicluster.MiniCluster;
import org.apache.flink.runtime.minicluster.MiniClusterConfiguration;
import org.apache.flink.streaming.api.environment.StreamExecutionEnvironment;
import org.apache.flink.streaming.api.functions.sink.v2.DiscardingSink;

/**
 * A Flink job over 4 KiB values at parallelism 4, in a MiniCluster of two task managers with two
 * slots each: a generated source of ciphertexts, a map that decrypts them with the library or
 * with Bouncy Castle into a new array for each record, as the example job does, and a discarding
 * sink. The two jobs alternate in one cluster, after a round that warms up; rows per second from
 * each job's net run time, median of the rounds.
 *
 * <p>Arguments: the build's settings file, the records of a library job and of a Bouncy Castle
 * job (so that both run for about as long), the rounds, the output file (engine, implementation,
 * rows per second).
 */
public final class FlinkBench {
  private FlinkBench() {}

  /** Decrypts record i's ciphertext with the library or with Bouncy Castle. */
  static final class Decrypt implements MapFunction<Long, Long> {
    private static final long serialVersionUID = 1L;
    private final Ciphertexts values;
    private final boolean library;

    Decrypt(Ciphertexts values, boolean library) {
      this.values = values;
      this.library = library;
    }

    @Override
    public Long map(Long record) {
      byte[] ciphertext = values.ciphertext(record);
      byte[] plaintext =
          library ? Ciphertexts.library(ciphertext) : values.bouncyCastle.decrypt(ciphertext);
      values.check(record, plaintext);
      return record;
    }
  }

  public static void main(String[] args) throws Exception {
    Ciphertexts values = new Ciphertexts(Path.of(args[0]));
    long libraryRecords = Long.parseLong(args[1]);
    long bouncyCastleRecords = Long.parseLong(args[2]);
    int rounds = Integer.parseInt(args[3]);
    Configuration configuration = new Configuration();
    configuration.set(RestOptions.BIND_ADDRESS, "127.0.0.1");
    configuration.set(RestOptions.ADDRESS, "127.0.0.1");
    configuration.set(RestOptions.BIND_PORT, "0");
    MiniCluster cluster =
        new MiniCluster(
            new MiniClusterConfiguration.Builder()
                .setConfiguration(configuration)
                .setNumTaskManagers(2)
                .setNumSlotsPerTaskManager(2)
                .build());
    List<Double> library = new ArrayList<>();
    List<Double> bouncyCastle = new ArrayList<>();
    try {
      cluster.start();
      for (int round = 0; round <= rounds; round++) {
        for (boolean useLibrary : new boolean[] {true, false}) {
          double rate =
              run(cluster, values, useLibrary ? libraryRecords : bouncyCastleRecords, useLibrary);
          // The first round warms the JVM and the cluster up and is not counted.
          if (round > 0) {
            (useLibrary ? library : bouncyCastle).add(rate);
          }
          System.out.printf(
              "flink: round %d, %s: %.0f rows/s%n",
              round, useLibrary ? "library" : "Bouncy Castle", rate);
        }
      }
    } finally {
      cluster.closeAsync().get();
    }
    try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(Path.of(args[4])))) {
      out.printf("flink\tlibrary\t%.0f%n", Ciphertexts.median(library));
      out.printf("flink\tbouncycastle\t%.0f%n", Ciphertexts.median(bouncyCastle));
    }
  }

  private static double run(MiniCluster cluster, Ciphertexts values, long records, boolean library)
      throws Exception {
    StreamExecutionEnvironment env = StreamExecutionEnvironment.getExecutionEnvironment();
    env.setRuntimeMode(RuntimeExecutionMode.BATCH);
    env.setParallelism(4);
    env.fromSource(
            new DataGeneratorSource<>(record -> record, records, Types.LONG),
            WatermarkStrategy.noWatermarks(),
            "records")
        .map(new Decrypt(values, library))
        .sinkTo(new DiscardingSink<>());
    JobExecutionResult result =
        cluster.executeJobBlocking(env.getStreamGraph().getJobGraph());
    return records * 1000.0 / result.getNetRuntime();
  }

}
