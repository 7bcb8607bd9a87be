package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.bouncycastle.crypto.engines.SM4Engine;
import org.junit.jupiter.api.Assertions;
import org.opentest4j.AssertionFailedError;

/**
 * A fresh JVM of the same JDK as this one, under -Xcheck:jni, with a temporary directory of its
 * own: each loading case runs in one, since a JVM loads a library at most once per class loader.
 */
final class ChildJvm {
  /** How the library's warnings begin, after the log level. */
  static final String LIBRARY_WARNING = "pentaq-sdf: ";

  /**
   * What the suites' output filter rejects (tests/run_clean_jvm.sh): the library's own warnings
   * are not among them.
   */
  private static final Pattern JVM_PROBLEM =
      Pattern.compile("(?m)^WARNING(?!: " + LIBRARY_WARNING + ")|FATAL ERROR");


  private final List<String> launcher = new ArrayList<>();
  private final List<String> options = new ArrayList<>();
  private final List<Path> classPath = new ArrayList<>();
  private final Path temporaryDirectory;
  private String libraryPath = "";
  private Path workingDirectory;

  /** A child with the test classes and their dependencies on its class path, but no SDF jar. */
  ChildJvm(Path temporaryDirectory) {
    this.temporaryDirectory = temporaryDirectory;
    for (Class<?> type :
        List.of(ChildJvm.class, SM4Engine.class, Assertions.class, AssertionFailedError.class)) {
      classPath.add(codeSource(type));
    }
  }

  static Path codeSource(Class<?> type) {
    try {
      return Path.of(type.getProtectionDomain().getCodeSource().getLocation().toURI());
    } catch (URISyntaxException e) {
      throw new IllegalStateException(e);
    }
  }

  static Path java() {
    return Path.of(System.getProperty("java.home"), "bin", onWindows() ? "java.exe" : "java");
  }

  static boolean onWindows() {
    return System.getProperty("os.name", "").startsWith("Windows");
  }

  /**
   * A new directory {@code name-<n>} under java.io.tmpdir. JUnit's temporary directories take
   * their names from SecureRandom, whose seeding kills JDK 21 and later under wine 8; the suites
   * that run there make theirs with this.
   */
  static Path scratch(String name) throws IOException {
    Path parent = Path.of(System.getProperty("java.io.tmpdir"));
    for (long n = System.nanoTime(); ; n++) {
      try {
        return Files.createDirectory(parent.resolve(name + "-" + n));
      } catch (java.nio.file.FileAlreadyExistsException e) {
        // The next number.
      }
    }
  }

  /** Adds {@code jar}, such as the build's pentaq-sdf.jar, in front of the class path. */
  ChildJvm withJar(Path jar) {
    classPath.add(0, jar);
    return this;
  }

  /**
   * Writes {@code settings} as pentaq-sdf.properties into {@code directory} and puts the directory
   * in front of the class path, as an application's own WEB-INF/classes would be.
   */
  ChildJvm withSettingsResource(Path directory, String settings) throws IOException {
    Files.createDirectories(directory);
    Files.writeString(directory.resolve(NativeLibraryLoader.SETTINGS_RESOURCE), settings);
    classPath.add(0, directory);
    return this;
  }

  /**
   * Copies each jar of the class path into {@code directory}, readable by everyone, and uses the
   * copies: for a child that runs as another user, who may not read the local Maven repository.
   */
  ChildJvm withClassPathCopiedTo(Path directory) throws IOException {
    Files.createDirectories(directory);
    for (int i = 0; i < classPath.size(); i++) {
      Path entry = classPath.get(i);
      if (Files.isRegularFile(entry)) {
        Path copy = directory.resolve(i + "-" + entry.getFileName());
        Files.copy(entry, copy);
        Files.setPosixFilePermissions(copy, PosixFilePermissions.fromString("rw-r--r--"));
        classPath.set(i, copy);
      }
    }
    return this;
  }

  ChildJvm withLibraryPath(String path) {
    libraryPath = path;
    return this;
  }

  /** Runs the JVM in {@code directory}, against which relative paths resolve. */
  ChildJvm inDirectory(Path directory) {
    workingDirectory = directory;
    return this;
  }

  ChildJvm withOptions(String... more) {
    options.addAll(List.of(more));
    return this;
  }

  /** Runs the JVM through {@code command}, such as {@code setpriv ... --}, which execs it. */
  ChildJvm launchedBy(String... command) {
    launcher.addAll(List.of(command));
    return this;
  }

  List<String> command(Class<?> main, String... arguments) {
    List<String> command = new ArrayList<>(launcher);
    command.add(java().toString());
    command.add("-Xcheck:jni");
    command.add("--enable-native-access=ALL-UNNAMED");
    command.add("-Djava.io.tmpdir=" + temporaryDirectory);
    command.add("-Djava.library.path=" + libraryPath);
    command.add("-Dsdf.test.settings=" + BuildFacts.property("settings"));
    command.addAll(options);
    command.add("-cp");
    command.add(
        classPath.stream().map(Path::toString).collect(Collectors.joining(File.pathSeparator)));
    command.add(main.getName());
    command.addAll(List.of(arguments));
    return command;
  }

  Process start(Path errors, Class<?> main, String... arguments) throws IOException {
    ProcessBuilder builder = new ProcessBuilder(command(main, arguments));
    if (workingDirectory != null) {
      builder.directory(workingDirectory.toFile());
    }
    return builder.redirectError(errors.toFile()).start();
  }

  Result run(Class<?> main, String... arguments) throws IOException, InterruptedException {
    Path errors = scratch("child-stderr").resolve("stderr.txt");
    try {
      Process child = start(errors, main, arguments);
      String output = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
      if (!child.waitFor(120, TimeUnit.SECONDS)) {
        child.destroyForcibly();
        throw new AssertionFailedError("the child JVM did not exit: " + output);
      }
      return new Result(child.exitValue(), output, withoutWineNoise(Files.readString(errors)));
    } finally {
      Files.deleteIfExists(errors);
      Files.delete(errors.getParent());
    }
  }

  /**
   * JDK 25 under wine 8 says at start-up, once per CPU group it asks about, that wine lacks a call
   * it makes; the one line of the JVM that may be left out, and only on Windows.
   */
  private static final Pattern WINE_AFFINITY_WARNING =
      Pattern.compile(
          "(?m)^OpenJDK 64-Bit Server VM warning: Attempt to get process group affinity failed:"
              + " Call not implemented\\R");

  private static String withoutWineNoise(String errors) {
    return onWindows() ? WINE_AFFINITY_WARNING.matcher(errors).replaceAll("") : errors;
  }

  /** What a child printed and how it ended. */
  record Result(int exitCode, String output, String errors) {
    /** The lines of standard output that begin with {@code prefix}, without it. */
    List<String> lines(String prefix) {
      return output.lines()
          .filter(line -> line.startsWith(prefix))
          .map(line -> line.substring(prefix.length()))
          .toList();
    }

    /** The one line of standard output that begins with {@code prefix}, without it. */
    String line(String prefix) {
      List<String> found = lines(prefix);
      assertEquals(1, found.size(), "lines starting '" + prefix + "' in:\n" + this);
      return found.get(0);
    }

    /**
     * The probe's library was a private copy extracted into {@code directory} (by its real path)
     * and removed from there once loaded.
     */
    void assertMappedCopyIn(Path directory) throws IOException {
      String mapped = line("mapped ");
      assertTrue(mapped.startsWith(directory.toRealPath() + "/pentaq-sdf-"), mapped);
      assertTrue(mapped.contains(" deleted=true"), mapped);
    }

    /**
     * The probe's library was a copy extracted into {@code directory}: on Linux, mapped from there
     * and removed ({@link #assertMappedCopyIn}); on Windows, which keeps a loaded DLL, the one
     * extraction directory there holds it.
     */
    void assertCopyIn(Path directory) throws IOException {
      if (!onWindows()) {
        assertMappedCopyIn(directory);
        return;
      }
      List<Path> copies = entries(directory);
      assertEquals(1, copies.size(), directory + " holds " + copies + "\n" + this);
      assertTrue(
          copies.get(0).getFileName().toString().startsWith(ProcessIdentity.DIRECTORY_PREFIX),
          copies.toString());
      assertEquals(
          List.of(copies.get(0).resolve(System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME))),
          entries(copies.get(0)));
    }

    /** Exited with 0, printing nothing on standard error and nothing the output filter rejects. */
    void assertClean() {
      assertEquals(0, exitCode, toString());
      assertEquals("", errors, toString());
      assertNoJvmProblem();
    }

    /**
     * Exited with 0 and printed on standard error exactly one warning of the library, as the JDK's
     * default logging writes it (a line with the time and the logging class, then the level and
     * the message); returns the message.
     */
    String assertCleanButOneLibraryWarning() {
      assertEquals(0, exitCode, toString());
      assertNoJvmProblem();
      List<String> lines = errors.lines().toList();
      assertEquals(2, lines.size(), toString());
      String logger = " " + NativeLibraryLoader.class.getName() + " ";
      assertTrue(lines.get(0).contains(logger), toString());
      String prefix = "WARNING: " + LIBRARY_WARNING;
      assertTrue(lines.get(1).startsWith(prefix), toString());
      return lines.get(1).substring("WARNING: ".length());
    }

    void assertNoJvmProblem() {
      assertTrue(!JVM_PROBLEM.matcher(output + errors).find(), toString());
    }

    @Override
    public String toString() {
      return "exit " + exitCode + "\n--- stdout\n" + output + "--- stderr\n" + errors;
    }
  }

  /** The entries of {@code directory}, which must exist. */
  static List<Path> entries(Path directory) {
    try (Stream<Path> entries = Files.list(directory)) {
      return entries.toList();
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }
}
