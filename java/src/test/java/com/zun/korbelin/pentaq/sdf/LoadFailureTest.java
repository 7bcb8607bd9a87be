package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * Every way loading fails gives a message that names the platform, the file or directory at fault
 * and what to do, and never the key or IV. Each case runs in a child JVM that reports the
 * message of the UnsatisfiedLinkError that its first use of SDF throws.
 */
class LoadFailureTest {
  private static final String PROPERTY = NativeLibraryLoader.LIBRARY_PROPERTY;
  private static final String LIBRARY_FILE =
      System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);
  private static final String TMPDIR_PROPERTY = NativeLibraryLoader.TMPDIR_PROPERTY;
  private static final String PIN_REMEDY =
      "pin a library with " + PROPERTY + "=<absolute path of a ";
  /** How the remedy that names the tmpdir setting begins; where it may be set follows. */
  private static final String TMPDIR_SETTING =
      "set "
          + TMPDIR_PROPERTY
          + "=<an absolute directory that only this user may change, on a file system that allows"
          + " executable mappings> in ";
  /**
   * Where nothing set the directory: the library's own setting comes first, then java.io.tmpdir
   * and where containers set it.
   */
  private static final String TMPDIR_REMEDY =
      TMPDIR_SETTING
          + "pentaq-sdf.properties or with -D"
          + TMPDIR_PROPERTY
          + "=<...>, or start the JVM with -Djava.io.tmpdir=<such a directory> (in a servlet"
          + " container the start script sets java.io.tmpdir: CATALINA_TMPDIR for Tomcat, TMPDIR"
          + " for Jetty)";
  /** Where the system property set the directory: java.io.tmpdir would not take effect. */
  private static final String PROPERTY_TMPDIR_REMEDY =
      TMPDIR_SETTING
          + "pentaq-sdf.properties or with -D"
          + TMPDIR_PROPERTY
          + "=<...>, or "
          + PIN_REMEDY;
  /** A remedy that cannot take effect where the setting or the resource wins over it. */
  private static final String JAVA_IO_TMPDIR_REMEDY = "-Djava.io.tmpdir=";
  /** Exit status of the mounting wrapper when it cannot mount. */
  private static final int CANNOT_MOUNT = 77;

  /** How one case sets up the child, and what its message must say and must not. */
  private record Setup(
      ChildJvm child, List<String> arguments, List<String> expected, List<String> absent) {
    Setup(ChildJvm child, List<String> arguments, List<String> expected) {
      this(child, arguments, expected, List.of());
    }

    /** The same child, with what the message must say and must not say instead. */
    Setup saying(List<String> expected, List<String> absent) {
      return new Setup(child, arguments, expected, absent);
    }
  }

  enum Failure {
    TMPDIR_MISSING {
      @Override
      Setup prepare(Path scratch) {
        Path missing = scratch.resolve("missing");
        return extraction(missing, "java.io.tmpdir (" + missing + "), which does not exist");
      }
    },
    TMPDIR_NOT_A_DIRECTORY {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Path file = Files.writeString(scratch.resolve("file"), "not a directory");
        return extraction(file, "java.io.tmpdir (" + file + "), which is not a directory");
      }
    },
    /** Run as nobody: root is not stopped by permissions. */
    TMPDIR_NOT_WRITABLE {
      @Override
      String linuxOnly() {
        return "POSIX modes and setpriv; wine enforces no ACL";
      }

      @Override
      Setup prepare(Path scratch) throws Exception {
        Path readOnly = Files.createDirectory(scratch.resolve("read-only"));
        Setup setup;
        if (!"root".equals(System.getProperty("user.name"))) {
          Files.setPosixFilePermissions(readOnly, PosixFilePermissions.fromString("r-xr-xr-x"));
          setup = extraction(readOnly, "which is not writable by user");
        } else {
          Files.setPosixFilePermissions(scratch, PosixFilePermissions.fromString("rwx--x--x"));
          setup = extraction(readOnly, "which is not writable by user nobody");
          setup.child().launchedBy(AS_NOBODY).withClassPathCopiedTo(scratch.resolve("jars"));
          assumeNobodyCanRun(setup.child());
        }
        return setup;
      }
    },
    TMPDIR_FULL {
      @Override
      String linuxOnly() {
        return "a tmpfs mount";
      }

      @Override
      Setup prepare(Path scratch) throws IOException {
        Path small = Files.createDirectory(scratch.resolve("small"));
        Setup setup = extraction(small, "java.io.tmpdir (" + small + "), which is full (");
        setup.child().launchedBy(onTmpfs("size=16k", small));
        return setup;
      }
    },
    TMPDIR_NOEXEC {
      @Override
      String linuxOnly() {
        return "a tmpfs mount";
      }

      @Override
      Setup prepare(Path scratch) throws IOException {
        Path noexec = Files.createDirectory(scratch.resolve("noexec"));
        Setup setup =
            new Setup(
                new ChildJvm(noexec).withJar(BuildFacts.path("jar")),
                List.of("use"),
                List.of(
                    "written into java.io.tmpdir (" + noexec + ") as " + noexec + "/pentaq-sdf-",
                    "did not load",
                    "noexec",
                    TMPDIR_REMEDY,
                    PIN_REMEDY));
        setup.child().launchedBy(onTmpfs("size=4m,noexec", noexec));
        return setup;
      }
    },
    /** The library's own setting wins over java.io.tmpdir, which is fine here. */
    TMPDIR_PROPERTY_MISSING {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Path missing = scratch.resolve("missing");
        String why = "-D" + TMPDIR_PROPERTY + " (" + missing + "), which does not exist";
        Setup setup = extraction(Files.createDirectory(scratch.resolve("tmp")), why);
        setup.child().withOptions("-D" + TMPDIR_PROPERTY + "=" + missing);
        // The setting wins over java.io.tmpdir, so only the setting is offered.
        return setup.saying(List.of(why, PROPERTY_TMPDIR_REMEDY), List.of(JAVA_IO_TMPDIR_REMEDY));
      }
    },
    /** The resource's setting wins over the system property, which names a fine directory. */
    TMPDIR_RESOURCE_MISSING {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Path missing = scratch.resolve("missing");
        Path classes = scratch.resolve("classes");
        Path tmp = Files.createDirectory(scratch.resolve("tmp"));
        URL resource = classes.resolve(NativeLibraryLoader.SETTINGS_RESOURCE).toUri().toURL();
        String why =
            TMPDIR_PROPERTY + " of " + resource + " (" + missing + "), which does not exist";
        Setup setup = extraction(tmp, why);
        setup
            .child()
            .withOptions("-D" + TMPDIR_PROPERTY + "=" + tmp)
            .withSettingsResource(classes, TMPDIR_PROPERTY + "=" + inProperties(missing) + "\n");
        // The resource wins over both system properties: only the resource is offered.
        return setup.saying(
            List.of(why, TMPDIR_SETTING + resource + ", or " + PIN_REMEDY),
            List.of("-D" + TMPDIR_PROPERTY, JAVA_IO_TMPDIR_REMEDY));
      }
    },
    /** The pin of the resource names a missing file; the one of the property would load. */
    PINNED_BY_RESOURCE_MISSING {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Path missing = scratch.resolve("none").resolve(LIBRARY_FILE);
        Path classes = scratch.resolve("classes");
        Setup setup =
            pinned(scratch, BuildFacts.path("library").toRealPath(), "does not exist");
        setup.child().withSettingsResource(classes, PROPERTY + "=" + inProperties(missing) + "\n");
        List<String> expected = new ArrayList<>(setup.expected());
        URL resource = classes.resolve(NativeLibraryLoader.SETTINGS_RESOURCE).toUri().toURL();
        expected.set(0, PROPERTY + "=" + missing + " of " + resource);
        // A pin of the system property would not take effect: the resource's wins.
        expected.add(PIN_REMEDY + LIBRARY_FILE + " built for "
            + BuildFacts.property("platform") + "> in " + resource + ".");
        return setup.saying(expected, List.of("-D" + PROPERTY));
      }
    },
    /** The second class loader's private copy of a pinned file cannot be written. */
    PRIVATE_COPY_NOT_WRITABLE {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Path missing = scratch.resolve("missing");
        Path library = BuildFacts.path("library").toRealPath();
        return new Setup(
            new ChildJvm(missing).withOptions("-D" + PROPERTY + "=" + library),
            List.of("two-loaders", BuildFacts.property("jar")),
            List.of(
                "cannot extract " + library + " (held by another class loader)",
                "java.io.tmpdir (" + missing + "), which does not exist",
                TMPDIR_REMEDY,
                PIN_REMEDY));
      }
    },
    PINNED_RELATIVE {
      @Override
      Setup prepare(Path scratch) {
        return pinned(scratch, LIBRARY_FILE, "is not an absolute path");
      }
    },
    PINNED_MISSING {
      @Override
      Setup prepare(Path scratch) {
        return pinned(scratch, scratch.resolve("none").resolve(LIBRARY_FILE), "does not exist");
      }
    },
    PINNED_DIRECTORY {
      @Override
      Setup prepare(Path scratch) {
        return pinned(scratch, scratch, "is not a file");
      }
    },
    /** A build for another architecture: the dynamic loader refuses it. */
    PINNED_FOR_ANOTHER_MACHINE {
      @Override
      String linuxOnly() {
        return "it patches an ELF header";
      }

      @Override
      Setup prepare(Path scratch) throws IOException {
        byte[] library = Files.readAllBytes(BuildFacts.path("library"));
        // e_machine, little-endian: x86-64 (62) becomes AArch64 (183) and anything else x86-64.
        byte machine = library[18] == 62 ? (byte) 183 : (byte) 62;
        library[18] = machine;
        library[19] = 0;
        Path foreign = Files.write(scratch.resolve("libPentaqSDFClient.so"), library);
        return pinned(scratch, foreign, foreign + ", named by -D" + PROPERTY + ", did not load: ");
      }
    },
    /** A library that loads but is not this one: found out at load time, not at the first call. */
    PINNED_WITHOUT_THE_METHOD {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Path other =
            Path.of(
                System.getProperty("java.home"),
                ChildJvm.onWindows() ? "bin" : "lib",
                System.mapLibraryName("jimage"));
        return pinned(scratch, other, other + " loaded, but has no decrypt method: ");
      }
    },
    /** Refused before anything is written: a relative directory would resolve somewhere else. */
    TMPDIR_RELATIVE {
      @Override
      Setup prepare(Path scratch) throws IOException {
        Path relative = Files.createDirectory(scratch.resolve("relative"));
        String why = "-D" + TMPDIR_PROPERTY + " (relative), which is not an absolute path";
        Setup setup = extraction(Files.createDirectory(scratch.resolve("tmp")), why);
        setup.child().inDirectory(scratch).withOptions("-D" + TMPDIR_PROPERTY + "=relative");
        if (!ChildJvm.onWindows()) {
          Files.setPosixFilePermissions(relative, PosixFilePermissions.fromString("rwx------"));
        }
        return setup.saying(
            List.of(why, PROPERTY_TMPDIR_REMEDY),
            List.of("noexec", relative.toString(), JAVA_IO_TMPDIR_REMEDY));
      }
    },
    /**
     * A umask that takes the owner's write bit makes the private directory unwritable; root
     * writes anyway, so as root the child runs as a uid of its own.
     */
    TMPDIR_UMASK {
      @Override
      String linuxOnly() {
        return "a umask";
      }

      @Override
      Setup prepare(Path scratch) throws Exception {
        Path tmp = Files.createDirectory(scratch.resolve("tmp"));
        Setup setup =
            extraction(
                tmp,
                "java.io.tmpdir ("
                    + tmp
                    + "), which cannot take the file under the umask 0277 of this process, which"
                    + " takes the owner's write or search bit off the directory");
        List<String> launcher = new ArrayList<>();
        if ("root".equals(System.getProperty("user.name"))) {
          int uid = 61_003;
          Files.setPosixFilePermissions(scratch, PosixFilePermissions.fromString("rwx--x--x"));
          HostileRootTest.run("chown", uid + ":" + uid, tmp.toString());
          launcher.addAll(
              List.of("setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups", "--"));
          setup.child().withClassPathCopiedTo(scratch.resolve("jars"));
        }
        launcher.addAll(List.of("sh", "-c", "umask 0277 && exec \"$@\"", "sh"));
        setup.child().launchedBy(launcher.toArray(String[]::new)).withOptions("-XX:-UsePerfData");
        return setup;
      }
    },
    NO_COPY_ANYWHERE {
      @Override
      String linuxOnly() {
        return "the Windows build makes no jar without its library";
      }

      @Override
      Setup prepare(Path scratch) throws IOException {
        String platform = BuildFacts.property("platform");
        return new Setup(
            new ChildJvm(Files.createDirectory(scratch.resolve("tmp")))
                .withJar(BuildFacts.path("classes.jar")),
            List.of("use"),
            List.of(
                "the jar holds no native/" + platform + "/" + LIBRARY_FILE,
                "no directory of java.library.path () holds " + LIBRARY_FILE,
                "use a pentaq-sdf.jar built for " + platform,
                PIN_REMEDY));
      }
    },
    /** macOS, which the jar has no library for, as a JVM that names its OS so would see it. */
    ANOTHER_OS {
      @Override
      Setup prepare(Path scratch) throws IOException {
        return new Setup(
            new ChildJvm(Files.createDirectory(scratch.resolve("tmp")))
                .withJar(BuildFacts.path("jar"))
                .withOptions("-Dos.name=Mac OS X", "-Dos.arch=aarch64"),
            List.of("use"),
            List.of(
                "the jar holds no native/macos-aarch64/" + LIBRARY_FILE,
                "use a pentaq-sdf.jar built for macos-aarch64",
                PIN_REMEDY));
      }
    };

    abstract Setup prepare(Path scratch) throws Exception;

    /** Why the case cannot be set up on Windows, or null where it can. */
    String linuxOnly() {
      return null;
    }
  }

  /** {@code path} as pentaq-sdf.properties holds it, a backslash escaped. */
  private static String inProperties(Path path) {
    return path.toString().replace("\\", "\\\\");
  }

  private static final String[] AS_NOBODY = {
    "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"
  };

  /** The bundled copy cannot be written under {@code temporary}. */
  private static Setup extraction(Path temporary, String why) {
    String resource = "native/" + BuildFacts.property("platform") + "/" + LIBRARY_FILE;
    return new Setup(
        new ChildJvm(temporary).withJar(BuildFacts.path("jar")),
        List.of("use"),
        List.of(
            "cannot extract " + resource + " of the jar into ", why, TMPDIR_REMEDY, PIN_REMEDY));
  }

  /** The property names {@code value}, which cannot be loaded: no fallback to the jar's copy. */
  private static Setup pinned(Path scratch, Object value, String why) {
    return new Setup(
        new ChildJvm(scratch)
            .withJar(BuildFacts.path("jar"))
            .withOptions("-D" + PROPERTY + "=" + value),
        List.of("use"),
        List.of(value.toString(), why, PIN_REMEDY));
  }

  /**
   * Runs the JVM in a mount namespace of its own with a tmpfs on {@code directory}; the mount
   * goes away with the JVM. Without root, a user namespace gives the right to mount.
   */
  private static String[] onTmpfs(String options, Path directory) {
    List<String> command = new ArrayList<>(List.of("unshare", "--mount"));
    if (!"root".equals(System.getProperty("user.name"))) {
      command.add("--map-root-user");
    }
    command.addAll(
        List.of(
            "sh",
            "-c",
            "mount -t tmpfs -o " + options + " tmpfs \"$0\" || exit " + CANNOT_MOUNT
                + "; exec \"$@\"",
            directory.toString()));
    return command.toArray(String[]::new);
  }

  /** Skips unless setpriv exists and nobody can read the child's class path. */
  private static void assumeNobodyCanRun(ChildJvm child) throws Exception {
    List<String> check = new ArrayList<>(List.of(AS_NOBODY));
    List<String> command = child.command(LoadingProbe.class);
    String classPath = command.get(command.indexOf("-cp") + 1);
    check.addAll(
        List.of(
            "sh",
            "-c",
            "for f in $(echo \"$0\" | tr : ' '); do test -r \"$f\" || exit 1; done",
            classPath));
    boolean runs;
    try {
      Process process = new ProcessBuilder(check).redirectErrorStream(true).start();
      process.getInputStream().readAllBytes();
      runs = process.waitFor(30, TimeUnit.SECONDS) && process.exitValue() == 0;
    } catch (IOException e) {
      runs = false;
    }
    assumeTrue(
        runs,
        "skipped: cannot run the JVM as nobody with setpriv, or nobody cannot read " + classPath);
  }

  @ParameterizedTest
  @EnumSource(Failure.class)
  void messageNamesTheCauseAndTheRemedy(
      Failure failure, @TempDir Path scratch)
      throws Exception {
    assumeTrue(
        !ChildJvm.onWindows() || failure.linuxOnly() == null,
        "skipped on Windows: " + failure.linuxOnly());
    Setup setup = failure.prepare(scratch);

    ChildJvm.Result result =
        setup.child().run(LoadingProbe.class, setup.arguments().toArray(String[]::new));

    assumeTrue(result.exitCode() != CANNOT_MOUNT, "skipped: cannot mount a tmpfs here: " + result);
    assertEquals(3, result.exitCode(), result.toString());
    // The JDK warns of a missing java.io.tmpdir itself, from release 21 on.
    ChildJvm.Result withoutJdkWarning =
        new ChildJvm.Result(
            result.exitCode(),
            result.output(),
            result.errors().replaceAll("WARNING: java.io.tmpdir directory does not exist\\R", ""));
    assertEquals("", withoutJdkWarning.errors(), result.toString());
    withoutJdkWarning.assertNoJvmProblem();
    assertEquals(List.of(), result.lines("decrypts "), "no fallback: " + result);
    String message = result.line("error: ");
    List<String> expected = new ArrayList<>(setup.expected());
    String platform =
        failure == Failure.ANOTHER_OS ? "macos-aarch64" : BuildFacts.property("platform");
    expected.add("for platform " + platform + ": ");
    for (String fragment : expected) {
      assertTrue(message.contains(fragment), "'" + fragment + "' missing from: " + message);
    }
    for (String fragment : setup.absent()) {
      assertFalse(message.contains(fragment), "'" + fragment + "' in: " + message);
    }
    for (byte[] secret : List.of(BuildFacts.settings().key(), BuildFacts.settings().iv())) {
      String hex = HexFormat.of().formatHex(secret);
      assertFalse(message.toLowerCase(Locale.ROOT).contains(hex), "the message holds a secret");
    }
  }
}
