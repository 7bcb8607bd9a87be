package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * What the stamp tool refuses, and the nearby inputs it takes: each case names what it must say
 * and the exit status; a refusal writes nothing at --out and leaves no file in its directory, and
 * no output ever holds a value it was given.
 */
class StampInputsTest {
  static final String KEY = "00112233445566778899aabbccddeeff";
  static final String IV = "ffeeddccbbaa99887766554433221100";

  /** One case: the files it prepares in {@code scratch}, the tool's arguments and environment. */
  record Setup(Path jar, Map<String, String> environment, List<String> arguments, String secret) {}

  enum Case {
    SHORT_KEY(1, "SDF_DECRYPT_KEY_HEX must hold exactly 32 hexadecimal digits") {
      @Override
      Setup prepare(Path scratch) {
        return variables(KEY.substring(2), IV);
      }
    },
    LONG_IV(1, "SDF_DECRYPT_IV_HEX must hold exactly 32 hexadecimal digits") {
      @Override
      Setup prepare(Path scratch) {
        return variables(KEY, IV + "00");
      }
    },
    NON_HEX_KEY(1, "SDF_DECRYPT_KEY_HEX must hold exactly 32 hexadecimal digits") {
      @Override
      Setup prepare(Path scratch) {
        return variables(KEY.substring(0, 30) + "qz", IV);
      }
    },
    NO_IV(2, "no IV: set SDF_DECRYPT_IV_HEX or give --iv-file") {
      @Override
      Setup prepare(Path scratch) {
        return new Setup(keyless(), Map.of("SDF_DECRYPT_KEY_HEX", KEY), List.of(), KEY);
      }
    },
    WORLD_READABLE_KEY_FILE(1, "is readable or writable by its group or other users") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        return files(scratch, keyFile(scratch, KEY + "\n", "rw-r--r--"), false);
      }
    },
    GROUP_READABLE_KEY_FILE(1, "or by its group too with --group") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        return files(scratch, keyFile(scratch, KEY + "\n", "rw-r-----"), false);
      }
    },
    GROUP_READABLE_KEY_FILE_WITH_GROUP(0, "key check value ") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        return files(scratch, keyFile(scratch, KEY + "\n", "rw-r-----"), true);
      }
    },
    LINK_TO_A_WORLD_READABLE_KEY_FILE(1, "is readable or writable by its group or other users") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Path target = keyFile(scratch, KEY, "rw-r--r--");
        return files(scratch, Files.createSymbolicLink(scratch.resolve("link.hex"), target), false);
      }
    },
    LINK_TO_AN_OWNER_ONLY_KEY_FILE(0, "key check value ") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Path target = keyFile(scratch, KEY + "\r\n", "r--------");
        return files(scratch, Files.createSymbolicLink(scratch.resolve("link.hex"), target), false);
      }
    },
    KEY_FILE_WITH_TWO_LINE_ENDINGS(1,
        "key.hex must hold exactly 32 hexadecimal digits (0-9, A-F, a-f) and at most one line"
            + " ending") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        return files(scratch, keyFile(scratch, KEY + "\n\n", "rw-------"), false);
      }
    },
    KEY_FILE_AND_VARIABLE(2, "SDF_DECRYPT_KEY_HEX is set and --key-file is given") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Setup files = files(scratch, keyFile(scratch, KEY, "rw-------"), false);
        return new Setup(files.jar(), Map.of("SDF_DECRYPT_KEY_HEX", KEY), files.arguments(), KEY);
      }
    },
    LINK_AT_OUT(1, "is a symbolic link") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Files.createSymbolicLink(scratch.resolve("out"),
            Files.writeString(scratch.resolve("elsewhere"), "x"));
        return variables(KEY, IV);
      }
    },
    ALREADY_STAMPED_JAR(1, "is stamped already: give --force to stamp it again") {
      @Override
      Setup prepare(Path scratch) {
        return new Setup(BuildFacts.path("jar"), variables(KEY, IV).environment(), List.of(), KEY);
      }
    },
    ALREADY_STAMPED_JAR_FORCED(0, "key check value ") {
      @Override
      Setup prepare(Path scratch) {
        return new Setup(BuildFacts.path("jar"), variables(KEY, IV).environment(),
            List.of("--force"), KEY);
      }
    },
    LIBRARY_WITHOUT_A_BLOCK(1, "has no settings block") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        return library(scratch, new byte[4096]);
      }
    },
    LIBRARY_WITH_TWO_MARKERS(1, "holds the settings block's marker 2 times, not once") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        byte[] twice = keylessLibraryTwice();
        return library(scratch, twice);
      }
    },
    JAR_WITH_A_LIBRARY_WITHOUT_A_BLOCK(1, "libPentaqSDFClient.so has no settings block") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        return new Setup(jarWithLibrary(scratch, new byte[4096]), variables(KEY, IV)
            .environment(), List.of(), KEY);
      }
    },
    JAR_WITH_A_LIBRARY_WITH_TWO_MARKERS(1,
        "libPentaqSDFClient.so holds the settings block's marker 2 times") {
      @Override
      Setup prepare(Path scratch) throws IOException {
        byte[] twice = keylessLibraryTwice();
        return new Setup(jarWithLibrary(scratch, twice), variables(KEY, IV).environment(),
            List.of(), KEY);
      }
    };

    final int status;
    final String message;

    Case(int status, String message) {
      this.status = status;
      this.message = message;
    }

    abstract Setup prepare(Path scratch) throws IOException;
  }

  /** The key-less library twice over: two blocks, so two markers. */
  static byte[] keylessLibraryTwice() throws IOException {
    byte[] library = Files.readAllBytes(BuildFacts.path("keyless.library"));
    byte[] twice = new byte[2 * library.length];
    System.arraycopy(library, 0, twice, 0, library.length);
    System.arraycopy(library, 0, twice, library.length, library.length);
    return twice;
  }

  static Path keyless() {
    return BuildFacts.path("keyless.jar");
  }

  static Setup variables(String key, String iv) {
    return new Setup(keyless(), Map.of("SDF_DECRYPT_KEY_HEX", key, "SDF_DECRYPT_IV_HEX", iv),
        List.of(), key);
  }

  static Path keyFile(Path scratch, String content, String mode) throws IOException {
    Path file = Files.writeString(scratch.resolve("key.hex"), content);
    Files.setPosixFilePermissions(file, PosixFilePermissions.fromString(mode));
    return file;
  }

  static Setup files(Path scratch, Path keyFile, boolean group) throws IOException {
    Path ivFile = Files.writeString(scratch.resolve("iv.hex"), IV + "\n");
    Files.setPosixFilePermissions(ivFile, PosixFilePermissions.fromString("rw-------"));
    List<String> arguments = new ArrayList<>(List.of("--key-file", keyFile.toString(),
        "--iv-file", ivFile.toString()));
    if (group) {
      arguments.add("--group");
    }
    return new Setup(keyless(), Map.of(), arguments, KEY);
  }

  static Setup library(Path scratch, byte[] bytes) throws IOException {
    Path file = Files.write(scratch.resolve("input.so"), bytes);
    return new Setup(keyless(), variables(KEY, IV).environment(), List.of("--library",
        file.toString()), KEY);
  }

  /** The key-less jar with the host's library replaced by {@code library}. */
  static Path jarWithLibrary(Path scratch, byte[] library) throws IOException {
    Path jar = scratch.resolve("input.jar");
    try (ZipFile in = new ZipFile(keyless().toFile());
        ZipOutputStream out = new ZipOutputStream(Files.newOutputStream(jar))) {
      for (ZipEntry entry : in.stream().toList()) {
        boolean replaced = entry.getName().equals("native/" + BuildFacts.property("platform")
            + "/libPentaqSDFClient.so");
        out.putNextEntry(new ZipEntry(entry.getName()));
        out.write(replaced ? library : JarStamping.read(in, entry));
        out.closeEntry();
      }
    }
    return jar;
  }

  @ParameterizedTest
  @EnumSource(Case.class)
  void refusesOrTakes(Case c, @org.junit.jupiter.api.io.TempDir Path scratch) throws Exception {
    Path work = Files.createDirectory(scratch.resolve("work"));
    Setup setup = c.prepare(work);
    Path outDirectory = Files.createDirectory(scratch.resolve("out"));
    Path out = outDirectory.resolve("stamped");
    if (c == Case.LINK_AT_OUT) {
      Files.move(work.resolve("out"), out);
    }
    List<Path> before = ChildJvm.entries(outDirectory);
    List<String> arguments = new ArrayList<>(setup.arguments());
    arguments.addAll(List.of("--out", out.toString()));

    StampTest.Run run = StampTest.stamp(setup.jar(), setup.environment(),
        arguments.toArray(String[]::new));

    assertEquals(c.status, run.status(), run.toString());
    assertTrue((run.output() + run.errors()).contains(c.message), run.toString());
    assertFalse((run.output() + run.errors()).toLowerCase().contains(setup.secret().toLowerCase()
        .substring(0, 16)), "the value is quoted: " + run);
    if (c.status == 0) {
      assertTrue(Files.isRegularFile(out));
    } else {
      assertEquals(before, ChildJvm.entries(outDirectory), "left behind");
      if (c == Case.LINK_AT_OUT) {
        assertArrayEquals("x".getBytes(), Files.readAllBytes(out));
      }
    }
  }
}
