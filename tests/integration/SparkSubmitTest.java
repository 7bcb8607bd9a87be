package com.zun.korbelin.pentaq.sdf.integration;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.apache.spark.launcher.JavaModuleOptions;
import org.junit.jupiter.api.Test;

/**
 * The query of examples/spark run as users run it: SparkSubmit in a JVM of its own, local[4], the
 * application jar and pentaq-sdf.jar given to it (--jars), neither on that JVM's class path. The
 * application runs the query in one SparkSession, stops it and runs it again in a second one.
 * With spark.executor.userClassPathFirst, as deployments set it to keep their dependencies apart
 * from Spark's, each session's executor loads SDF in a class loader of its own while the first
 * one may still be alive: with the library pinned, the second needs a private copy. The child
 * JVM gets the options this JVM was started with (-Xcheck:jni, native access and, when
 * it is set, the pinning property) and the module options Spark's launcher adds on JDK 17 and
 * later; its output joins this JVM's, which the test's runner filters for JVM warnings, less the
 * warnings of {@link #ENGINE_WARNINGS}.
 */
class SparkSubmitTest {
  private static final int RECORDS = Integer.getInteger("sdf.it.records", 1_000_000);
  private static final int SESSIONS = 2;

  /**
   * The one JVM warning of a Spark driver: Spark's launcher adds the incubating vector module
   * (JavaModuleOptions) and the JVM says so once at start-up.
   */
  static final List<String> ENGINE_WARNINGS =
      List.of("WARNING: Using incubator modules: jdk.incubator.vector");

  @Test
  void twoSessionsInOneJvmDecryptEveryRow() throws Exception {
    submit("local[4]", Path.of(System.getProperty("sdf.it.work")));
  }

  /** The Spark options this JVM was started with, and Spark's module options for JDK 17 on. */
  static List<String> jvmOptions() {
    List<String> options = new ArrayList<>();
    options.addAll(List.of(System.getProperty("sdf.it.child.options", "").split(" +")));
    options.addAll(List.of(JavaModuleOptions.defaultModuleOptionArray()));
    options.add("-Djava.io.tmpdir=" + System.getProperty("java.io.tmpdir"));
    options.add("-Dlog4j2.configurationFile=" + System.getProperty("sdf.it.spark.log4j"));
    options.removeIf(String::isEmpty);
    return options;
  }

  static String java() {
    return Path.of(System.getProperty("java.home"), "bin", "java").toString();
  }

  static String sparkClassPath() throws IOException {
    return Files.readString(Path.of(System.getProperty("sdf.it.spark.classpath"))).strip();
  }

  /**
   * Copies {@code in} to this JVM's output less the lines of {@link #ENGINE_WARNINGS}, which it
   * returns.
   */
  static List<String> relay(InputStream in) throws IOException {
    List<String> expected = new ArrayList<>();
    try (BufferedReader out =
        new BufferedReader(new InputStreamReader(in, StandardCharsets.UTF_8))) {
      for (String line = out.readLine(); line != null; line = out.readLine()) {
        if (ENGINE_WARNINGS.contains(line)) {
          expected.add(line);
        } else {
          System.out.println(line);
        }
      }
    }
    return expected;
  }

  /**
   * Runs the example's query through SparkSubmit at {@code master} (local[4], or a standalone
   * master's URL, whose executors then get the driver's JVM options and pin), in two sessions,
   * and checks every row of both.
   */
  static void submit(String master, Path work) throws Exception {
    EncryptedRecords records = new EncryptedRecords(7, RECORDS, 256);
    Path input = work.resolve("spark-input");
    Path output = work.resolve("spark-output");
    EncryptedRecords.deleteTree(input);
    EncryptedRecords.deleteTree(output);
    records.write(input, 8);

    List<String> command = new ArrayList<>();
    command.add(java());
    command.addAll(jvmOptions());
    String pinned = System.getProperty("com.zun.korbelin.pentaq.sdf.library");
    if (pinned != null) {
      command.add("-Dcom.zun.korbelin.pentaq.sdf.library=" + pinned);
    }
    command.addAll(
        List.of(
            "-Xmx2g",
            "-cp",
            sparkClassPath(),
            "org.apache.spark.deploy.SparkSubmit",
            "--master",
            master,
            "--conf",
            "spark.ui.enabled=false",
            "--conf",
            "spark.executor.userClassPathFirst=true",
            "--conf",
            "spark.driver.host=127.0.0.1",
            "--conf",
            "spark.driver.bindAddress=127.0.0.1",
            "--class",
            "com.zun.korbelin.pentaq.sdf.example.spark.DecryptQuery",
            "--jars",
            System.getProperty("sdf.test.jar"),
            System.getProperty("sdf.it.spark.app"),
            input.toUri().toString(),
            output.toUri().toString(),
            Integer.toString(SESSIONS)));
    if (!master.startsWith("local")) {
      // The executors get the same JVM options and pin as the driver.
      int at = command.indexOf("--class");
      String executorOptions = System.getProperty("sdf.it.child.options", "");
      if (pinned != null) {
        executorOptions += " -Dcom.zun.korbelin.pentaq.sdf.library=" + pinned;
      }
      command.addAll(
          at, List.of("--conf", "spark.executor.extraJavaOptions=" + executorOptions.strip()));
    }
    command.removeIf(String::isEmpty);
    ProcessBuilder builder =
        new ProcessBuilder(command).directory(work.toFile()).redirectErrorStream(true);
    // The driver and its executors on loopback, whatever the host name resolves to.
    builder.environment().put("SPARK_LOCAL_IP", "127.0.0.1");
    Process child = builder.start();
    List<String> expected = relay(child.getInputStream());
    assertTrue(child.waitFor(5, TimeUnit.MINUTES), "SparkSubmit did not finish");
    assertEquals(0, child.exitValue(), "SparkSubmit failed");
    System.out.println("spark: the expected JVM warnings: " + expected);
    EncryptedRecords.deleteTree(input);
    for (int session = 1; session <= SESSIONS; session++) {
      int parts =
          records.check(output.resolve("session-" + session), EncryptedRecords.Encoding.HEX);
      System.out.println(
          "spark: session " + session + " decrypted " + RECORDS + " rows into " + parts + " files");
    }
    EncryptedRecords.deleteTree(output);
  }
}
