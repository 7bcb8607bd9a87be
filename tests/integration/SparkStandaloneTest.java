package com.zun.korbelin.pentaq.sdf.integration;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.net.ServerSocket;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;

/**
 * The query of SparkSubmitTest on a standalone cluster: a master and a worker in JVMs of their
 * own, started from the Maven artifacts (a Spark home whose jars/ links to them), with executors
 * that the worker starts in JVMs of their own under -Xcheck:jni. Every JVM's output is checked
 * for JVM warnings beside the one of {@link SparkSubmitTest#ENGINE_WARNINGS}.
 */
class SparkStandaloneTest {
  @Test
  void aStandaloneClusterRunsTheQuery() throws Exception {
    Path work = Path.of(System.getProperty("sdf.it.work"));
    Path home = work.resolve("spark-home");
    EncryptedRecords.deleteTree(home);
    Files.createDirectories(home.resolve("jars"));
    for (String jar : SparkSubmitTest.sparkClassPath().split(":")) {
      Path file = Path.of(jar);
      Files.createSymbolicLink(home.resolve("jars").resolve(file.getFileName()), file);
    }
    Path workerDirectory = work.resolve("spark-worker");
    EncryptedRecords.deleteTree(workerDirectory);
    int port = freePort();
    int masterUi = freePort();
    String master = "spark://127.0.0.1:" + port;
    List<Process> daemons = new ArrayList<>();
    List<Path> logs = new ArrayList<>();
    try {
      daemons.add(
          daemon(home, work.resolve("spark-master.log"), logs,
              "org.apache.spark.deploy.master.Master", "--host", "127.0.0.1", "--port",
              Integer.toString(port), "--webui-port", Integer.toString(masterUi)));
      daemons.add(
          daemon(home, work.resolve("spark-worker.log"), logs,
              "org.apache.spark.deploy.worker.Worker", "--host", "127.0.0.1", "--webui-port",
              Integer.toString(freePort()), "--cores", "4", "--memory", "3g", "--work-dir",
              workerDirectory.toString(), master));
      awaitWorker(masterUi, daemons);
      SparkSubmitTest.submit(master, work);
    } finally {
      for (Process daemon : daemons) {
        daemon.destroy();
      }
      for (Process daemon : daemons) {
        daemon.waitFor(60, TimeUnit.SECONDS);
      }
    }
    try (Stream<Path> files = Files.walk(workerDirectory)) {
      files.filter(file -> file.getFileName().toString().equals("stderr")).forEach(logs::add);
    }
    int executors = 0;
    for (Path log : logs) {
      executors += log.getFileName().toString().equals("stderr") ? 1 : 0;
      try (InputStream in = Files.newInputStream(log)) {
        List<String> expected = SparkSubmitTest.relay(in);
        System.out.println("spark: " + log.getFileName() + ", expected JVM warnings: " + expected);
      }
    }
    assertEquals(2, executors, "one executor for each session");
  }

  private static Process daemon(Path home, Path log, List<Path> logs, String... arguments)
      throws IOException {
    List<String> command = new ArrayList<>();
    command.add(SparkSubmitTest.java());
    command.addAll(SparkSubmitTest.jvmOptions());
    command.addAll(List.of("-Xmx1g", "-cp", home.resolve("jars") + "/*"));
    command.addAll(List.of(arguments));
    ProcessBuilder builder =
        new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(log.toFile());
    builder.environment().put("SPARK_HOME", home.toString());
    // A Spark home of released jars names its Scala version; the launcher would look for a build.
    builder.environment().put("SPARK_SCALA_VERSION", "2.13");
    builder.environment().put("SPARK_LOCAL_IP", "127.0.0.1");
    logs.add(log);
    return builder.start();
  }

  /** Waits until the master's status page counts one live worker. */
  private static void awaitWorker(int masterUi, List<Process> daemons) throws Exception {
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(120);
    while (System.nanoTime() < deadline) {
      for (Process daemon : daemons) {
        assertTrue(daemon.isAlive(), "a Spark daemon ended");
      }
      try (InputStream in =
          URI.create("http://127.0.0.1:" + masterUi + "/json/").toURL().openStream()) {
        String status = new String(in.readAllBytes(), StandardCharsets.UTF_8);
        if (status.replace(" ", "").contains("\"aliveworkers\":1")) {
          return;
        }
      } catch (IOException e) {
        // Not up yet.
      }
      Thread.sleep(500);
    }
    throw new AssertionError("no worker registered with the master in 120 s");
  }

  private static int freePort() throws IOException {
    try (ServerSocket socket = new ServerSocket(0)) {
      return socket.getLocalPort();
    }
  }
}
