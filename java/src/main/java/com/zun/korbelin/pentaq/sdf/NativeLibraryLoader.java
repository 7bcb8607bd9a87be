package com.zun.korbelin.pentaq.sdf;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Locale;

/**
 * Loads {@code libPentaqSDFClient} into this JVM: the copy on {@code java.library.path} when there
 * is one, otherwise the copy this jar carries under {@code native/<os>-<arch>/}.
 *
 * <p>The work happens in the static initializer, which the JVM runs once and lets no other thread
 * past until it has finished; {@link #ensureLoaded()} only triggers it.
 */
final class NativeLibraryLoader {
  static final String LIBRARY_NAME = "PentaqSDFClient";

  static {
    load();
  }

  private NativeLibraryLoader() {}

  /** Returns once the library is loaded; throws {@link UnsatisfiedLinkError} if it cannot be. */
  static void ensureLoaded() {}

  /**
   * The platform as the jar names its native directories: {@code linux-x86_64}, {@code
   * linux-aarch64}, and so on.
   */
  static String platform() {
    return osName(System.getProperty("os.name", ""))
        + "-"
        + archName(System.getProperty("os.arch", ""));
  }

  /** The resource path of the bundled library for this platform. */
  static String bundledResource() {
    return "native/" + platform() + "/" + System.mapLibraryName(LIBRARY_NAME);
  }

  private static String osName(String osName) {
    String name = osName.toLowerCase(Locale.ROOT);
    if (name.startsWith("linux")) {
      return "linux";
    }
    if (name.startsWith("mac") || name.startsWith("darwin")) {
      return "macos";
    }
    if (name.startsWith("windows")) {
      return "windows";
    }
    return name.replaceAll("[^a-z0-9]", "");
  }

  private static String archName(String osArch) {
    String arch = osArch.toLowerCase(Locale.ROOT);
    switch (arch) {
      case "amd64":
      case "x86_64":
      case "x86-64":
        return "x86_64";
      case "aarch64":
      case "arm64":
        return "aarch64";
      default:
        return arch.replaceAll("[^a-z0-9_]", "");
    }
  }

  private static void load() {
    if (onLibraryPath()) {
      // A copy the user placed takes precedence; if it is broken, its own error is the useful one.
      System.loadLibrary(LIBRARY_NAME);
      return;
    }
    String resource = bundledResource();
    try (InputStream bundled = NativeLibraryLoader.class.getResourceAsStream("/" + resource)) {
      if (bundled == null) {
        throw new UnsatisfiedLinkError(
            "no "
                + LIBRARY_NAME
                + " for platform "
                + platform()
                + ": "
                + System.mapLibraryName(LIBRARY_NAME)
                + " is not on java.library.path ("
                + System.getProperty("java.library.path", "")
                + ") and the jar holds no "
                + resource);
      }
      loadExtracted(bundled);
    } catch (IOException | UnsupportedOperationException e) {
      UnsatisfiedLinkError error =
          new UnsatisfiedLinkError("cannot extract " + resource + " to load it: " + e);
      error.initCause(e);
      throw error;
    }
  }

  /** Whether an entry of {@code java.library.path} holds the library. */
  private static boolean onLibraryPath() {
    String libraryPath = System.getProperty("java.library.path", "");
    if (libraryPath.isEmpty()) {
      return false;
    }
    String fileName = System.mapLibraryName(LIBRARY_NAME);
    // An empty entry means the working directory, as it does to System.loadLibrary.
    for (String entry : libraryPath.split(File.pathSeparator, -1)) {
      if (new File(entry.isEmpty() ? "." : entry, fileName).isFile()) {
        return true;
      }
    }
    return false;
  }

  /**
   * Copies the bundled library into a directory of its own that only this user may enter, loads it
   * from there and removes both at exit. The directory name is random and created atomically, and
   * the file is created exclusively inside it, so no other user can place or swap what is loaded.
   */
  private static void loadExtracted(InputStream bundled) throws IOException {
    Path directory =
        Files.createTempDirectory(
            "pentaq-sdf-",
            PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
    Path library = directory.resolve(System.mapLibraryName(LIBRARY_NAME));
    boolean loaded = false;
    try {
      try (OutputStream out =
          Files.newOutputStream(library, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE)) {
        bundled.transferTo(out);
      }
      try {
        System.load(library.toAbsolutePath().toString());
      } catch (UnsatisfiedLinkError e) {
        UnsatisfiedLinkError error =
            new UnsatisfiedLinkError(
                e.getMessage()
                    + " (extracted under java.io.tmpdir; if that file system does not allow"
                    + " executable mappings, point java.io.tmpdir to one that does)");
        error.initCause(e);
        throw error;
      }
      loaded = true;
    } finally {
      if (!loaded || !deleteAtExit(library, directory)) {
        deleteQuietly(library, directory);
      }
    }
  }

  /** Registers the removal for JVM exit; false when the JVM is already shutting down. */
  private static boolean deleteAtExit(Path library, Path directory) {
    Thread cleanup = new Thread(() -> deleteQuietly(library, directory), "pentaq-sdf-cleanup");
    try {
      Runtime.getRuntime().addShutdownHook(cleanup);
      return true;
    } catch (IllegalStateException shutdownInProgress) {
      // Too late for a hook. On Linux a loaded library stays mapped after its file is removed.
      return false;
    }
  }

  private static void deleteQuietly(Path library, Path directory) {
    try {
      Files.deleteIfExists(library);
      Files.deleteIfExists(directory);
    } catch (IOException | RuntimeException e) {
      // Nothing useful to do at exit; the directory is private to this user.
    }
  }
}
