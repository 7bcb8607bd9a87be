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
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    // Source-file mode: the class of a named module cannot come from the class path.
    Path program =
        Files.writeString(
            scratch.resolve("UsesSdf.java"),
            "public class UsesSdf { public static void main(String[] args) {"
                + " System.out.println(\"version \" + " + MODULE + ".SDF.version()); } }");
    List<String> command = new ArrayList<>(List.of(ChildJvm.java().toString(), "-Xcheck:jni"));
    if (!flag.isEmpty()) {
      command.add(flag);
    }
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
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    Path program =
        Files.writeString(
            scratch.resolve("UsesSdf.java"),
            "public class UsesSdf { public static void main(String[] args) { try { "
                + MODULE
                + ".SDF.version(); } catch (UnsatisfiedLinkError e) {"
                + " System.out.println(\"error: \" + e.getMessage()); } } }");
    List<String> command =
        new ArrayList<>(
            List.of(
                ChildJvm.java().toString(),
                "--illegal-native-access=deny",
                "-Djava.io.tmpdir=" + temporary));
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
    assertTrue(output.startsWith("error: cannot load libPentaqSDFClient"), output);
    assertTrue(output.contains("; to fix it, start the JVM with --enable-native-access=" + grantee),
        output);
    assertEquals(List.of(), ChildJvm.entries(temporary), "the copy stays");
  }
}
