package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The three readers of the platform table (platforms.txt): the loader's {@link Platform}, the
 * build's cmake/Platforms.cmake and scripts/package. Each must give the names below, which are the
 * jar's layout that deployments rely on, and the same answer for every row of the table.
 */
class PlatformTableTest {
  private static final Path SOURCE = BuildFacts.path("source.dir");
  private static final Path TABLE =
      SOURCE.resolve("java/src/main/resources/com/zun/korbelin/pentaq/sdf/" + Platform.TABLE);

  /** os.name (or CMAKE_SYSTEM_NAME), os.arch (or CMAKE_SYSTEM_PROCESSOR), C library: directory. */
  @ParameterizedTest(name = "{0} {1} {2} -> {3}")
  @CsvSource({
    "Linux, amd64, glibc, linux-x86_64",
    "Linux, x86_64, glibc, linux-x86_64",
    "Linux, x86-64, glibc, linux-x86_64",
    "linux, AMD64, glibc, linux-x86_64",
    "Linux, aarch64, glibc, linux-aarch64",
    "Linux, arm64, glibc, linux-aarch64",
    "Linux, amd64, musl, linux-musl-x86_64",
    "Linux, AArch64, musl, linux-musl-aarch64",
    "Linux, ppc64le, glibc, linux-ppc64le",
    "Linux, riscv64, musl, linux-musl-riscv64",
    "Linux, armv7-a, glibc, linux-armv7a",
    "Mac OS X, aarch64, glibc, macos-aarch64",
    "Darwin, x86_64, glibc, macos-x86_64",
    "Windows 11, amd64, glibc, windows-x86_64",
    "Windows 11, amd64, msvcrt, windows-x86_64",
    "Windows 10, amd64, msvcrt, windows-x86_64",
    "Windows Server 2022, amd64, msvcrt, windows-x86_64",
    "Windows Server 2019, x86_64, msvcrt, windows-x86_64",
    "Windows, AMD64, msvcrt, windows-x86_64",
    "Windows 11, aarch64, msvcrt, windows-aarch64",
    "Windows 11, x86, msvcrt, windows-x86",
    "FreeBSD, amd64, glibc, freebsd-x86_64",
    "FreeBSD, amd64, musl, freebsd-x86_64",
    "SunOS, sparcv9, glibc, sunos-sparcv9",
    "GNU/kFreeBSD, i386, glibc, gnukfreebsd-i386",
  })
  void everyReaderNamesThePlatformAlike(String os, String arch, String cLibrary, String expected)
      throws Exception {
    Platform platform = Platform.of(os, arch, cLibrary);
    assertEquals(expected, platform.directory(), "loader");
    String cmake = cmakeAnswer(os, arch, cLibrary);
    assertEquals("native/" + expected + "/", cmake.substring(0, cmake.lastIndexOf('/') + 1), cmake);
    // A platform of the table has the row's file name in both; without a row, the loader's name
    // is the one System.mapLibraryName gives on this JVM's own platform.
    if (Platform.libraries().contains(platform)) {
      assertEquals(platform.resource(), cmake, "cmake");
    }
  }

  /** Each row of the table is a platform of its own, as the loader and the build look it up. */
  @Test
  void everyReaderGivesEachRowOfTheTable() throws Exception {
    List<Platform> rows = Platform.libraries();
    assertEquals(
        List.of(
            "native/linux-x86_64/libPentaqSDFClient.so",
            "native/linux-aarch64/libPentaqSDFClient.so",
            "native/linux-musl-x86_64/libPentaqSDFClient.so",
            "native/linux-musl-aarch64/libPentaqSDFClient.so",
            "native/windows-x86_64/PentaqSDFClient.dll"),
        rows.stream().map(Platform::resource).toList());
    List<String> packaged = new ArrayList<>();
    for (Platform row : rows) {
      assertEquals(row, Platform.of(row.os(), row.arch(), row.cLibrary()), "loader");
      assertEquals(row.resource(), cmakeAnswer(row.os(), row.arch(), row.cLibrary()), "cmake");
      packaged.add(
          String.join(" ", row.os(), row.cLibrary(), row.arch(), row.directory(), row.file()));
    }
    assertEquals(packaged, run(SOURCE, "bash", "scripts/package", "--platforms").lines().toList());
  }

  /** The jar carries the table the build read, and names this JVM's platform as the build did. */
  @Test
  void jarCarriesTheBuildsTableAndAgreesOnThisPlatform() throws Exception {
    try (InputStream in = Platform.class.getResourceAsStream(Platform.TABLE)) {
      assertArrayEquals(Files.readAllBytes(TABLE), in.readAllBytes());
    }
    assertEquals(BuildFacts.property("platform"), Platform.current().directory());
    assertEquals(System.mapLibraryName("PentaqSDFClient"), Platform.current().file());
  }

  /** native/<directory>/<file> as cmake/Platforms.cmake derives it. */
  private static String cmakeAnswer(String os, String arch, String cLibrary) throws Exception {
    String output =
        run(
            SOURCE,
            BuildFacts.property("cmake"),
            "-DSDF_PLATFORM_QUERY=" + os + ";" + arch + ";" + cLibrary,
            "-P",
            SOURCE.resolve("cmake/Platforms.cmake").toString());
    return output.strip().replaceFirst("^-- ", "");
  }

  private static String run(Path directory, String... command)
      throws IOException, InterruptedException {
    Process process =
        new ProcessBuilder(command).directory(directory.toFile()).redirectErrorStream(true).start();
    String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(0, process.waitFor(), String.join(" ", command) + ":\n" + output);
    return output;
  }
}
