package com.zun.korbelin.pentaq.sdf.integration;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.net.URI;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Set;
import org.apache.flink.client.ClientUtils;
import org.apache.flink.client.deployment.executors.RemoteExecutor;
import org.apache.flink.client.program.PackagedProgram;
import org.apache.flink.configuration.Configuration;
import org.apache.flink.configuration.CoreOptions;
import org.apache.flink.configuration.DeploymentOptions;
import org.apache.flink.configuration.PipelineOptions;
import org.apache.flink.configuration.RestOptions;
import org.apache.flink.core.execution.DefaultExecutorServiceLoader;
import org.apache.flink.runtime.minicluster.MiniCluster;
import org.apache.flink.runtime.minicluster.MiniClusterConfiguration;
import org.junit.jupiter.api.Test;

/**
 * The job of examples/flink in a session cluster of two task managers with two slots each, in this
 * JVM, submitted three times as Flink's command-line client submits a job: a PackagedProgram of the
 * job jar with pentaq-sdf.jar on its user class path, neither of them on this JVM's class path, so
 * that each job's tasks load SDF in the job's own child-first class loader on each task manager.
 * Run with -Dcom.zun.korbelin.pentaq.sdf.library=... the same jobs load the pinned file, which
 * only one of those class loaders at a time may hold.
 */
class FlinkClusterTest {
  private static final int RUNS = 3;
  private static final int RECORDS = Integer.getInteger("sdf.it.records", 100_000);
  private static final int PARALLELISM = 4;

  @Test
  void threeJobsInOneClusterDecryptEveryRecordAndLeaveAtMostTwoCopies() throws Exception {
    Path work = Path.of(System.getProperty("sdf.it.work"));
    Path jobJar = Path.of(System.getProperty("sdf.it.flink.job"));
    Path sdfJar = Path.of(System.getProperty("sdf.test.jar"));
    Path log = Path.of(System.getProperty("sdf.it.log"));
    assertThrows(
        ClassNotFoundException.class, () -> Class.forName("com.zun.korbelin.pentaq.sdf.SDF"));
    assertThrows(
        ClassNotFoundException.class,
        () -> Class.forName("com.zun.korbelin.pentaq.sdf.example.flink.DecryptJob"));
    List<Throwable> uncaught = Collections.synchronizedList(new ArrayList<>());
    Thread.setDefaultUncaughtExceptionHandler((thread, e) -> uncaught.add(e));

    Configuration cluster = new Configuration();
    cluster.set(RestOptions.BIND_ADDRESS, "127.0.0.1");
    cluster.set(RestOptions.ADDRESS, "127.0.0.1");
    cluster.set(RestOptions.BIND_PORT, "0");
    cluster.set(CoreOptions.CHECK_LEAKED_CLASSLOADER, true);
    MiniClusterConfiguration configuration =
        new MiniClusterConfiguration.Builder()
            .setConfiguration(cluster)
            .setNumTaskManagers(2)
            .setNumSlotsPerTaskManager(2)
            .build();
    MiniCluster miniCluster = new MiniCluster(configuration);
    try {
      miniCluster.start();
      URI rest = miniCluster.getRestAddress().get();
      for (int run = 1; run <= RUNS; run++) {
        EncryptedRecords records = new EncryptedRecords(run, RECORDS, 4096);
        Path input = work.resolve("flink-input-" + run);
        Path output = work.resolve("flink-output-" + run);
        EncryptedRecords.deleteTree(input);
        EncryptedRecords.deleteTree(output);
        records.write(input, 2 * PARALLELISM);
        submit(rest, jobJar, sdfJar, input.toString(), output.toString());
        int parts = records.check(output, EncryptedRecords.Encoding.BASE64);
        System.out.println(
            "flink: run "
                + run
                + " decrypted "
                + RECORDS
                + " records into "
                + parts
                + " files; mapped: "
                + Mappings.mapped());
        EncryptedRecords.deleteTree(input);
        EncryptedRecords.deleteTree(output);
      }
      Set<Path> mapped = Mappings.afterCollection(2);
      System.out.println("flink: mapped after the runs and a collection: " + mapped);
      assertTrue(mapped.size() <= 2, "copies still mapped: " + mapped);
    } finally {
      miniCluster.closeAsync().get();
    }
    String logged = Files.readString(log);
    assertTrue(logged.contains("MiniCluster"), "the cluster's log is not in " + log);
    assertEquals(-1, logged.indexOf("Trying to access closed classloader"), "leak check in " + log);
    assertEquals(List.of(), uncaught);
  }

  /** What {@code flink run -C <pentaq-sdf.jar> <job jar> ...} does against a session cluster. */
  private static void submit(URI rest, Path jobJar, Path sdfJar, String... arguments)
      throws Exception {
    Configuration client = new Configuration();
    client.set(DeploymentOptions.TARGET, RemoteExecutor.NAME);
    client.set(DeploymentOptions.ATTACHED, true);
    client.set(RestOptions.ADDRESS, rest.getHost());
    client.set(RestOptions.PORT, rest.getPort());
    List<URL> classPath = List.of(sdfJar.toUri().toURL());
    List<String> argumentList = new ArrayList<>(List.of(arguments));
    argumentList.add(Integer.toString(PARALLELISM));
    PackagedProgram program =
        PackagedProgram.newBuilder()
            .setJarFile(jobJar.toFile())
            .setUserClassPaths(classPath)
            .setArguments(argumentList.toArray(new String[0]))
            .setConfiguration(client)
            .build();
    try {
      List<String> jars = new ArrayList<>();
      for (URL jar : program.getJobJarAndDependencies()) {
        jars.add(jar.toString());
      }
      client.set(PipelineOptions.JARS, jars);
      client.set(PipelineOptions.CLASSPATHS, List.of(classPath.get(0).toString()));
      ClientUtils.executeProgram(new DefaultExecutorServiceLoader(), client, program, false, false);
    } finally {
      program.close();
    }
  }
}
