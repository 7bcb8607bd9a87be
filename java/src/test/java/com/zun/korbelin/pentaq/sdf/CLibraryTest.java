package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.DisabledOnOs;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The loader tells musl from glibc by what its process has mapped: this JVM's own mappings (a
 * glibc JVM, on a machine that may have musl installed as well), and fixtures of the mappings of
 * processes on musl and on glibc, since there is no musl JVM here to run.
 */
class CLibraryTest {
  /**
   * The start of the mappings of a JVM on Alpine Linux (x86-64), as /proc/self/maps shows them;
   * a backslash joins a line with the next.
   */
  private static final String ALPINE_X86_64_JVM =
      """
      55d6c5a4f000-55d6c5a50000 r--p 00000000 00:2f 3276831 /usr/lib/jvm/java-17-openjdk/bin/java
      55d6c5a50000-55d6c5a51000 r-xp 00001000 00:2f 3276831 /usr/lib/jvm/java-17-openjdk/bin/java
      55d6c6f8e000-55d6c6faf000 rw-p 00000000 00:00 0 [heap]
      7f1e2c000000-7f1e2c021000 rw-p 00000000 00:00 0
      7f1e3a6b1000-7f1e3b6f2000 r-xp 00000000 00:2f 3277290 \
      /usr/lib/jvm/java-17-openjdk/lib/server/libjvm.so
      7f1e3b8f1000-7f1e3b905000 r-xp 00000000 00:2f 3277261 \
      /usr/lib/jvm/java-17-openjdk/lib/libjli.so
      7f1e3b90b000-7f1e3b920000 r--p 00000000 00:2f 1835081 /lib/ld-musl-x86_64.so.1
      7f1e3b920000-7f1e3b96c000 r-xp 00015000 00:2f 1835081 /lib/ld-musl-x86_64.so.1
      7ffd1e9c2000-7ffd1e9e3000 rw-p 00000000 00:00 0 [stack]
      """;

  /** The same on an arm64 Alpine, whose loader is mapped after being replaced on disk. */
  private static final String ALPINE_AARCH64_JVM =
      """
      aaaad2a40000-aaaad2a41000 r-xp 00000000 fd:00 524303 /usr/lib/jvm/java-21-openjdk/bin/java
      ffff8b400000-ffff8c3f0000 r-xp 00000000 fd:00 524412 \
      /usr/lib/jvm/java-21-openjdk/lib/server/libjvm.so
      ffff8c6f0000-ffff8c790000 r-xp 00000000 fd:00 1048597 /lib/ld-musl-aarch64.so.1 (deleted)
      ffffd3e10000-ffffd3e31000 rw-p 00000000 00:00 0 [stack]
      """;

  /**
   * A glibc JVM on a machine that has musl installed, with files whose directories, not names,
   * mention musl mapped as well.
   */
  private static final String GLIBC_JVM =
      """
      5616a0a49000-5616a0a4a000 r-xp 00001000 fd:01 1312042 \
      /usr/lib/jvm/java-17-openjdk-amd64/bin/java
      7f6b0c0a0000-7f6b0d0e1000 r-xp 00000000 fd:01 1312090 \
      /usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so
      7f6b0d200000-7f6b0d226000 r--p 00000000 fd:01 1051180 /usr/lib/x86_64-linux-gnu/libc.so.6
      7f6b0d400000-7f6b0d401000 r--p 00000000 fd:01 1060001 /opt/ld-musl-x86_64.so.1.d/notes
      7f6b0d500000-7f6b0d501000 r--p 00000000 fd:01 1060002 /srv/x86_64-linux-musl/libc.so
      7f6b0d6b2000-7f6b0d6dc000 r-xp 00001000 fd:01 1051161 \
      /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
      7ffc6a3f0000-7ffc6a411000 rw-p 00000000 00:00 0 [stack]
      """;

  static Stream<Arguments> mappings() {
    return Stream.of(
        Arguments.of("musl on x86-64", ALPINE_X86_64_JVM, CLibrary.MUSL),
        Arguments.of("musl on aarch64, loader replaced on disk", ALPINE_AARCH64_JVM, CLibrary.MUSL),
        Arguments.of("glibc beside musl files", GLIBC_JVM, CLibrary.GLIBC),
        Arguments.of("nothing mapped from a file", "7ffc6a3f0000-7ffc6a411000 rw-p 0 00:00 0\n",
            CLibrary.GLIBC),
        Arguments.of("empty", "", CLibrary.GLIBC));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("mappings")
  void tellsTheCLibraryFromTheMappings(String name, String maps, String expected) {
    assertEquals(expected, CLibrary.fromMaps(maps), name);
  }

  /**
   * This JVM runs on glibc, and so picks the glibc directory, whether or not the machine also has
   * musl's loader on disk (this one may: Debian's musl package installs it).
   */
  @Test
  @DisabledOnOs(value = OS.WINDOWS, disabledReason = "a Linux JVM's own mappings")
  void thisJvmRunsOnGlibcAndPicksTheGlibcDirectory() throws Exception {
    String maps =
        new String(Files.readAllBytes(Path.of("/proc/self/maps")), StandardCharsets.ISO_8859_1);
    assertTrue(maps.contains("/libjvm.so"), "not this JVM's mappings: " + maps);
    assertEquals(CLibrary.GLIBC, CLibrary.fromMaps(maps));
    assertEquals(CLibrary.GLIBC, CLibrary.ofThisProcess());
    assertEquals("C library glibc", CLibrary.description());
    assertEquals(BuildFacts.property("platform"), NativeLibraryLoader.platform());
  }

  /** A Windows process runs on msvcrt, which the library links against; /proc is not read. */
  @Test
  @EnabledOnOs(OS.WINDOWS)
  void windowsJvmRunsOnMsvcrt() {
    assertEquals(CLibrary.MSVCRT, CLibrary.ofThisProcess());
    assertEquals("C library msvcrt", CLibrary.description());
    assertEquals("windows-x86_64", NativeLibraryLoader.platform());
  }

  /** A load failure names the C library beside the platform. */
  @Test
  @DisabledOnOs(value = OS.WINDOWS, disabledReason = "Linux names its C library in the message")
  void loadFailureNamesTheCLibrary(@TempDir Path scratch) throws Exception {
    Path missing = scratch.resolve("none/libPentaqSDFClient.so");
    ChildJvm.Result result =
        new ChildJvm(scratch)
            .withJar(BuildFacts.path("jar"))
            .withOptions("-D" + NativeLibraryLoader.LIBRARY_PROPERTY + "=" + missing)
            .run(LoadingProbe.class, "use");

    assertEquals(3, result.exitCode(), result.toString());
    String expected =
        "cannot load libPentaqSDFClient (C library glibc) for platform "
            + BuildFacts.property("platform")
            + ": ";
    assertTrue(result.line("error: ").contains(expected), expected + " missing: " + result);
  }
}
