package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;

/**
 * The stamp tool in a Windows JVM: key files judged by their ACLs, not by POSIX modes, and
 * {@code --group}, which has no Windows form, refused before anything is read or written.
 */
@EnabledOnOs(value = OS.WINDOWS, disabledReason = "the Windows forms of the stamp tool's files")
class WindowsStampTest {
  private static final BuildSettings SETTINGS = BuildFacts.settings();

  private static Path keyFile(Path scratch, boolean ownerOnly) throws Exception {
    Path file = Files.writeString(scratch.resolve("key.hex"), SETTINGS.keyHex() + "\n");
    if (ownerOnly) {
      WindowsAcls.restrictToOwner(
          file, WindowsAcls.currentUser(file.getFileSystem().getUserPrincipalLookupService()));
    }
    return file;
  }

  private static StampTest.Run stamp(Path key, Path out, String... more) throws Exception {
    List<String> arguments =
        new ArrayList<>(List.of("--key-file", key.toString(), "--out", out.toString()));
    arguments.addAll(List.of(more));
    return StampTest.stamp(
        Path.of(BuildFacts.property("keyless.jar")),
        Map.of("SDF_DECRYPT_IV_HEX", SETTINGS.ivHex()),
        arguments.toArray(String[]::new));
  }

  @Test
  void takesAKeyFileOfTheOwnersOwnAndWritesAnOutputOfTheOwnersOwn(@TempDir Path scratch)
      throws Exception {
    Path out = scratch.resolve("stamped.jar");

    StampTest.Run run = stamp(keyFile(scratch, true), out);

    assertEquals(0, run.status(), run.toString());
    assertEquals(KeyCheckValueTest.expected(SETTINGS), run.line("key check value "));
    assertNull(WindowsAcls.foreignReader(out), "the stamped jar's ACL");
    assertEquals(List.of(out), ChildJvm.entries(scratch).stream()
        .filter(p -> !p.getFileName().toString().equals("key.hex")).toList());
  }

  @Test
  void refusesAKeyFileOthersMayRead(@TempDir Path scratch) throws Exception {
    Path key = keyFile(scratch, false);
    assertNotNull(WindowsAcls.foreignReader(key), "a file as the JVM makes it, for others too");
    Path out = scratch.resolve("stamped.jar");

    StampTest.Run run = stamp(key, out);

    assertEquals(1, run.status(), run.toString());
    assertTrue(
        run.errors().contains("is readable or writable by others: its ACL lets "), run.toString());
    assertTrue(run.errors().contains("icacls"), run.toString());
    assertFalse(Files.exists(out));
  }

  @Test
  void refusesGroup(@TempDir Path scratch) throws Exception {
    Path out = scratch.resolve("stamped.jar");

    StampTest.Run run = stamp(keyFile(scratch, true), out, "--group");

    assertEquals(2, run.status(), run.toString());
    assertTrue(run.errors().contains("--group has no form on Windows"), run.toString());
    assertFalse(Files.exists(out));
  }
}
