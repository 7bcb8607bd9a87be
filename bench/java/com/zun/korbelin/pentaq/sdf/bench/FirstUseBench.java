package com.zun.korbelin.pentaq.sdf.bench;

import com.zun.korbelin.pentaq.sdf.SDF;
import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The first use of SDF in fresh JVMs: the time from touching the class to the return of its first
 * call, which loads the library (settings, platform, the checks of the extraction directory, the
 * copy, System.load, the sweep). Each run is a JVM of its own, since a JVM loads the library once
 * per class loader; each extracts into the same directory of this user's own.
 *
 * <p>{@code FirstUseBench <pentaq-sdf jar> [runs] [output]} runs 20 JVMs by default and prints
 * each time and the median, in microseconds; with {@code output}, also writes them there, one a
 * line. Pass another build's jar to compare two builds in one run.
 */
public final class FirstUseBench {
  private static final int DEFAULT_RUNS = 20;

  private FirstUseBench() {}

  public static void main(String[] args) throws Exception {
    if (args.length == 1 && args[0].equals("child")) {
      long start = System.nanoTime();
      SDF.keyCheckValue();
      System.out.println((System.nanoTime() - start) / 1000);
      return;
    }
    Path jar = Path.of(args[0]);
    int runs = args.length > 1 ? Integer.parseInt(args[1]) : DEFAULT_RUNS;
    Path root =
        Files.createTempDirectory(
            "first-use-",
            PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
    long[] micros = new long[runs];
    try {
      for (int i = 0; i < runs; i++) {
        micros[i] = child(jar, root);
      }
    } finally {
      Files.deleteIfExists(root);
    }
    long[] sorted = micros.clone();
    Arrays.sort(sorted);
    long median =
        runs % 2 == 1 ? sorted[runs / 2] : (sorted[runs / 2 - 1] + sorted[runs / 2]) / 2;
    StringBuilder report = new StringBuilder();
    for (long each : micros) {
      report.append(each).append('\n');
    }
    System.out.print(report);
    System.out.println("first use of " + jar + ": median " + median + " us of " + runs + " JVMs");
    if (args.length > 2) {
      Files.writeString(Path.of(args[2]), report + "median\t" + median + "\n");
    }
  }

  private static long child(Path jar, Path root) throws IOException, InterruptedException {
    List<String> command =
        new ArrayList<>(
            List.of(
                Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "--enable-native-access=ALL-UNNAMED",
                "-Djava.io.tmpdir=" + root,
                "-cp",
                jar + File.pathSeparator + ownJar(),
                FirstUseBench.class.getName(),
                "child"));
    Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
    String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    if (process.waitFor() != 0) {
      throw new IllegalStateException("the child failed: " + output);
    }
    return Long.parseLong(output.strip());
  }

  private static Path ownJar() {
    try {
      return Path.of(
          FirstUseBench.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    } catch (URISyntaxException e) {
      throw new IllegalStateException(e);
    }
  }
}
