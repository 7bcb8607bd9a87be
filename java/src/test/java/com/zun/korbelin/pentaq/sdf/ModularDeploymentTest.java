package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.zun.korbelin.pentaq.sdf.kit.DecryptAppRun;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.spi.ToolProvider;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The jar as the named module {@value #MODULE}: tests/forms' DecryptApp, compiled as a module that
 * requires it, runs from the module path and from a jlink image of the two modules, under
 * -Xcheck:jni, on the JDK of this suite. From JDK 24 on only the module's own grant silences the
 * native-access warning (ALL-UNNAMED does not), and the warning names the module, so a run that
 * passes is a run in which SDF was in the named module.
 */
class ModularDeploymentTest {
  private static final String MODULE = "com.zun.korbelin.pentaq.sdf";
  private static final String APP_MODULE = "example.forms";
  private static final String APP_MAIN = APP_MODULE + "/example.forms.DecryptApp";
  /** Warnings on restricted methods came with JDK 24 (JEP 472). */
  private static final int FIRST_WARNING_RELEASE = 24;

  @ParameterizedTest(name = "with ''{0}''")
  @ValueSource(
      strings = {"--enable-native-access=" + MODULE, "--enable-native-access=ALL-UNNAMED", ""})
  void modulePathRunDecryptsAndOnlyTheModulesGrantSilencesTheWarning(
      String grant, @TempDir Path scratch) throws Exception {
    Path app = compileApp(scratch);
    List<String> command = new ArrayList<>(List.of(ChildJvm.java().toString(), "-Xcheck:jni"));
    if (!grant.isEmpty()) {
      command.add(grant);
    }
    command.add("-Djava.io.tmpdir=" + Files.createDirectory(scratch.resolve("tmp")));
    command.addAll(List.of("-p", BuildFacts.property("jar") + ":" + app, "-m", APP_MAIN));

    DecryptAppRun.Result run = DecryptAppRun.run(BuildFacts.reference(), command);

    assertDecryptedInTheModule(run);
    if (!grant.endsWith(MODULE) && Runtime.version().feature() >= FIRST_WARNING_RELEASE) {
      // The JVM's remedy names the module the load was made from.
      String remedy = "Use --enable-native-access=" + MODULE + " to avoid a warning";
      assertTrue(
          run.jvmProblems().stream().anyMatch(line -> line.contains(remedy)),
          run.toString().replace("WARNING", "(warning)"));
    } else {
      assertEquals(List.of(), run.jvmProblems(), run.toString());
      assertEquals("", run.errors(), run.toString());
    }
  }

  /**
   * jlink takes the explicit module (it refuses an automatic one); the image's own options grant
   * native access, so its java needs no flag.
   */
  @Test
  void jlinkImageDecrypts(@TempDir Path scratch) throws Exception {
    Path app = compileApp(scratch);
    Path image = scratch.resolve("image");
    runTool(
        "jlink",
        "--module-path",
        BuildFacts.property("jar") + ":" + app,
        "--add-modules",
        APP_MODULE,
        // JDK 17's jlink takes a value that begins with "--" for a missing one: hence the space.
        "--add-options= --enable-native-access=" + MODULE,
        "--output",
        image.toString());

    DecryptAppRun.Result run =
        DecryptAppRun.run(
            BuildFacts.reference(),
            List.of(
                image.resolve("bin/java").toString(),
                "-Xcheck:jni",
                "-Djava.io.tmpdir=" + Files.createDirectory(scratch.resolve("tmp")),
                "-m",
                APP_MAIN));

    assertDecryptedInTheModule(run);
    assertEquals(List.of(), run.jvmProblems(), run.toString());
    assertEquals("", run.errors(), run.toString());
  }

  private static void assertDecryptedInTheModule(DecryptAppRun.Result run) {
    assertTrue(run.decrypted(), run.toString());
    assertEquals(KeyCheckValueTest.manifestValue(), run.value("key check value"));
    assertEquals(
        "jar:native/" + BuildFacts.property("platform") + "/libPentaqSDFClient.so",
        run.value("library file"));
    assertEquals(MODULE, run.value("module"));
  }

  /** DecryptApp and the module descriptor of tests/forms, compiled against the jar's module. */
  private static Path compileApp(Path scratch) throws Exception {
    Path forms = BuildFacts.path("source.dir").resolve("tests/forms");
    Path classes = scratch.resolve("app");
    runTool(
        "javac",
        "--release",
        "17",
        "-Xlint:all",
        "-Werror",
        "--module-path",
        BuildFacts.property("jar"),
        "-d",
        classes.toString(),
        forms.resolve("module/module-info.java").toString(),
        forms.resolve("src/main/java/example/forms/DecryptApp.java").toString());
    return classes;
  }

  private static void runTool(String name, String... arguments) {
    ByteArrayOutputStream log = new ByteArrayOutputStream();
    PrintStream out = new PrintStream(log, true, StandardCharsets.UTF_8);
    int status = ToolProvider.findFirst(name).orElseThrow().run(out, out, arguments);
    assertEquals(0, status, name + " " + String.join(" ", arguments) + "\n" + log);
  }
}
