package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.DisabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;

/** The extracted copy holds the key: however the JVM ends, none may stay in java.io.tmpdir. */
@DisabledOnOs(
    value = OS.WINDOWS,
    disabledReason =
        "Linux removes a loaded copy at once; Windows keeps a loaded DLL, which "
            + "WindowsLoadingTest checks")
class TemporaryDirectoryTest {
  @Test
  void normalExitLeavesNothingBehind(@TempDir Path scratch) throws Exception {
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));

    ChildJvm.Result result =
        new ChildJvm(temporary).withJar(BuildFacts.path("jar")).run(LoadingProbe.class, "use");

    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    result.assertMappedCopyIn(temporary);
    assertEquals(List.of(), ChildJvm.entries(temporary));
  }

  /** The copy is gone as soon as it is loaded, so a kill -9 finds nothing to leave behind. */
  @Test
  void killedJvmLeavesNothingBehind(@TempDir Path scratch) throws Exception {
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    Process child =
        new ChildJvm(temporary)
            .withJar(BuildFacts.path("jar"))
            .start(scratch.resolve("stderr"), LoadingProbe.class, "use-and-wait");
    try {
      BufferedReader output =
          new BufferedReader(new InputStreamReader(child.getInputStream(), StandardCharsets.UTF_8));
      StringBuilder seen = new StringBuilder();
      for (String line = output.readLine(); line != null; line = output.readLine()) {
        seen.append(line).append('\n');
        if (line.equals("ready")) {
          break;
        }
      }
      assertTrue(seen.toString().contains("decrypts true\n"), seen.toString());
      assertTrue(seen.toString().contains("\nmapped "), seen.toString());
      assertTrue(child.isAlive(), seen.toString());
      assertEquals(List.of(), ChildJvm.entries(temporary), "while the child runs");
    } finally {
      child.destroyForcibly(); // SIGKILL
    }
    assertTrue(child.waitFor(30, TimeUnit.SECONDS));
    assertEquals(128 + 9, child.exitValue());
    assertEquals(List.of(), ChildJvm.entries(temporary));
  }
}
