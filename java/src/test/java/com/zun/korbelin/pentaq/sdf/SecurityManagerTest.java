package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.bouncycastle.crypto.engines.SM4Engine;
import org.junit.jupiter.api.Assertions;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.DisabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.opentest4j.AssertionFailedError;

/**
 * Under a security manager, the grant that docs/deploying.md lists for the jar is enough, however
 * little the code that first touches SDF may do: the loader works in privileged blocks.
 */
@DisabledOnOs(
    value = OS.WINDOWS,
    disabledReason =
        "its policy grants the jar the /proc files of the Linux loader")
class SecurityManagerTest {
  /** Its start-up warning is JDK 17's; JDK 24 removed the security manager (JEP 486). */
  private static final int RELEASE = 17;

  /** What JDK 17 prints when a security manager is enabled at start-up: the one warning. */
  private static final List<String> ENABLED_WARNING =
      List.of(
          "WARNING: A command line option has enabled the Security Manager",
          "WARNING: The Security Manager is deprecated and will be removed in a future release");

  /** The jar's grant, as docs/deploying.md lists it. */
  static final String JAR_PERMISSIONS =
      String.join(
          "\n",
          "  permission java.util.PropertyPermission \"com.zun.korbelin.pentaq.sdf.*\", \"read\";",
          "  permission java.util.PropertyPermission \"java.io.tmpdir\", \"read\";",
          "  permission java.util.PropertyPermission \"java.library.path\", \"read\";",
          "  permission java.util.PropertyPermission \"sun.boot.library.path\", \"read\";",
          "  permission java.util.PropertyPermission \"user.name\", \"read\";",
          "  permission java.io.FilePermission \"${java.io.tmpdir}\", \"read\";",
          "  permission java.io.FilePermission \"${java.io.tmpdir}${/}-\", \"read,write,delete\";",
          "  permission java.io.FilePermission \"/proc/-\", \"read,readlink\";",
          "  permission java.lang.RuntimePermission \"loadLibrary.*\";",
          "  permission java.lang.RuntimePermission \"accessUserInformation\";");

  @Test
  void grantOfTheJarSufficesForUnprivilegedCallers(@TempDir Path scratch) throws Exception {
    int release = Runtime.version().feature();
    assumeTrue(release == RELEASE, "skipped: the suite is for JDK 17, this is JDK " + release);
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    // The sweep works under the grant too: it removes what an ended process left.
    Path leftover = LeftoverTest.endedProcessCopy(temporary);
    Path jar = BuildFacts.path("jar");
    // Everything but the jar may do anything: the test's own code, JUnit and Bouncy Castle.
    String trusted =
        Stream.of(ChildJvm.class, SM4Engine.class, Assertions.class, AssertionFailedError.class)
            .map(ChildJvm::codeSource)
            .map(
                path ->
                    "grant codeBase \""
                        + path.toUri()
                        + "\" {\n  permission java.security.AllPermission;\n};\n")
            .collect(Collectors.joining());
    // The loader checks the owner and mode of every directory above java.io.tmpdir.
    StringBuilder above = new StringBuilder();
    for (Path directory = temporary.getParent();
        directory != null;
        directory = directory.getParent()) {
      above.append("\n  permission java.io.FilePermission \"" + directory + "\", \"read\";");
    }
    Path policy =
        Files.writeString(
            scratch.resolve("sdf.policy"),
            trusted
                + "grant codeBase \""
                + jar.toUri()
                + "\" {\n"
                + JAR_PERMISSIONS
                + above
                + "\n};\n");

    ChildJvm.Result result =
        new ChildJvm(temporary)
            .withJar(jar)
            .withOptions("-Djava.security.manager", "-Djava.security.policy=" + policy)
            .run(LoadingProbe.class, "use-unprivileged");

    assertEquals(0, result.exitCode(), result.toString());
    assertEquals(ENABLED_WARNING, result.errors().lines().toList(), result.toString());
    assertEquals("true", result.line("decrypts "), result.toString());
    assertEquals(KeyCheckValueTest.manifestValue(), result.line("key check value "));
    assertEquals(
        "jar:native/" + BuildFacts.property("platform") + "/libPentaqSDFClient.so",
        result.line("library file "));
    assertEquals(false, Files.exists(leftover, LinkOption.NOFOLLOW_LINKS), "the leftover stays");
    assertEquals(List.of(), ChildJvm.entries(temporary));
  }
}
