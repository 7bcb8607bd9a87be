package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * From JDK 24 on, loading a library warns unless the caller's module has native access; the
 * documented flags silence it on the class path and on the module path, and the JVM-output
 * filter of the suites would catch any warning that is left.
 */
class NativeAccessTest {
  private static final String MODULE = "com.zun.korbelin.pentaq.sdf";
  /** Warnings on restricted methods came with JDK 24 (JEP 472). */
  private static final int FIRST_WARNING_RELEASE = 24;

  @ParameterizedTest(name = "{0} with ''{1}''")
  @CsvSource({
    "class path, --enable-native-access=ALL-UNNAMED",
    "module path, --enable-native-access=" + MODULE,
    "class path, ''",
  })
  void flagSilencesTheRestrictedMethodWarning(
      String where, String flag, @TempDir Path scratch) throws Exception {
    List<String> options = new ArrayList<>(List.of("-Xcheck:jni"));
    if (!flag.isEmpty()) {
      options.add(flag);
    }

    String output =
        runUsingSdf(
            where, options, "System.out.println(\"version \" + SDF_CLASS.version());", scratch);

    assertTrue(output.contains("version " + BuildFacts.property("version")), output);
    boolean warned = output.lines().anyMatch(line -> line.startsWith("WARNING"));
    boolean mustWarn = flag.isEmpty() && Runtime.version().feature() >= FIRST_WARNING_RELEASE;
    assertEquals(mustWarn, warned, output);
  }

  /**
   * A JVM that denies native access without a grant: the error names the flag that grants it,
   * for the class path or for the module that SDF is in, and is the loader's UnsatisfiedLinkError.
   */
  @ParameterizedTest(name = "{0}")
  @CsvSource({"class path, ALL-UNNAMED", "module path, " + MODULE})
  void deniedAccessNamesTheGrant(String where, String grantee, @TempDir Path scratch)
      throws Exception {
    assumeTrue(
        Runtime.version().feature() >= FIRST_WARNING_RELEASE,
        "skipped: --illegal-native-access came with JDK 24");

    String output =
        runUsingSdf(
            where,
            List.of("--illegal-native-access=deny"),
            "try { SDF_CLASS.version(); } catch (UnsatisfiedLinkError e) {"
                + " System.out.println(\"error: \" + e.getMessage()); }",
            scratch);

    assertTrue(output.startsWith("error: cannot load libPentaqSDFClient"), output);
    assertTrue(
        output.contains("; to fix it, start the JVM with --enable-native-access=" + grantee),
        output);
    assertEquals(List.of(), ChildJvm.entries(scratch.resolve("tmp")), "the copy stays");
  }

  /**
   * Runs {@code body}, where SDF_CLASS stands for SDF, in a JVM with {@code options} and the jar
   * on the class path or the module path; returns what it printed, once it exited with 0.
   */
  private static String runUsingSdf(String where, List<String> options, String body, Path scratch)
      throws Exception {
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    // Source-file mode: the class of a named module cannot come from the class path.
    Path program =
        Files.writeString(
            scratch.resolve("UsesSdf.java"),
            "public class UsesSdf { public static void main(String[] args) { "
                + body.replace("SDF_CLASS", MODULE + ".SDF")
                + " } }");
    List<String> command = new ArrayList<>(List.of(ChildJvm.java().toString()));
    command.addAll(options);
    command.add("-Djava.io.tmpdir=" + temporary);
    if (where.equals("module path")) {
      command.addAll(List.of("--module-path", BuildFacts.property("jar"), "--add-modules", MODULE));
    } else {
      command.addAll(List.of("-cp", BuildFacts.property("jar")));
    }
    command.add(program.toString());

    Process child = new ProcessBuilder(command).redirectErrorStream(true).start();
    String output = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(child.waitFor(120, TimeUnit.SECONDS));
    assertEquals(0, child.exitValue(), output);
    return output;
  }
}
