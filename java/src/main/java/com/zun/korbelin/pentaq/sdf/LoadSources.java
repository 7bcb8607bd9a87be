package com.zun.korbelin.pentaq.sdf;

import java.io.File;
import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/**
 * The two sources of a library file outside the jar: the pinned file and {@code
 * java.library.path}. The JDK lets one class loader at a time hold a library file; when another
 * holds it, a private copy is loaded instead ({@link Extraction}).
 *
 * <p>Contract: each method loads the library for this class loader and returns the absolute path
 * of the file it came from (the original also when a copy was loaded), or throws {@link
 * UnsatisfiedLinkError} naming the file, the setting and the remedy. A file is loaded only when
 * no other user can change it or a directory above it ({@link TrustedPaths}), and only when it
 * is stamped: a key-less library is refused from its bytes, before any load.
 */
final class LoadSources {
  private LoadSources() {}

  /** Loads the file that {@code pinned} names, or a private copy of it. */
  static Path pinned(
      LoaderSettings.Setting pinned, LoaderSettings.ExtractionDirectory extraction) {
    String unusable = null;
    Path library = null;
    try {
      library = Path.of(pinned.value());
    } catch (InvalidPathException e) {
      unusable = "is not a valid path";
    }
    if (library != null) {
      if (!library.isAbsolute()) {
        unusable = "is not an absolute path";
      } else if (!Files.exists(library)) {
        unusable = "does not exist";
      } else if (!Files.isRegularFile(library)) {
        unusable = "is not a file";
      } else if (!Files.isReadable(library)) {
        unusable = "is not readable by user " + System.getProperty("user.name");
      }
    }
    String pinRemedy = LoadMessages.pinRemedy(pinned);
    if (unusable != null) {
      throw LoadMessages.failure(pinned.assignment() + " " + unusable, pinRemedy, null);
    }
    TrustedPaths.Problem problem = TrustedPaths.problem(library);
    if (problem != null) {
      throw LoadMessages.failure(
          pinned.assignment() + " is refused, which " + problem.reason(),
          (problem.fix() == null ? "" : problem.fix() + ", or ") + pinRemedy,
          null);
    }
    refuseUnstamped(library, library + ", named by " + pinned.origin() + ",", pinRemedy);
    try {
      System.load(library.toString());
    } catch (UnsatisfiedLinkError e) {
      if (!heldByAnotherClassLoader(e)) {
        throw LoadMessages.failure(
            library + ", named by " + pinned.origin() + ", did not load: " + e.getMessage(),
            pinRemedy,
            e);
      }
      loadPrivateCopy(library, extraction);
    }
    return library;
  }

  /**
   * Loads the library from {@code java.library.path}, as the last resort of a jar that holds no
   * {@code resource}, or a private copy of the file found there. The file is found first, the
   * way {@code System.loadLibrary} would find it, so that it is checked before it is loaded.
   */
  static Path libraryPath(String resource, LoaderSettings.ExtractionDirectory extraction) {
    Path library = firstOnLibraryPath();
    if (library == null) {
      throw LoadMessages.failure(
          "the jar holds no "
              + resource
              + ", and no directory of java.library.path ("
              + System.getProperty("java.library.path", "")
              + ") holds "
              + System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME),
          "use a pentaq-sdf.jar built for "
              + NativeLibraryLoader.platform()
              + ", or "
              + extraction.pinRemedy(),
          null);
    }
    TrustedPaths.Problem problem = TrustedPaths.problem(library);
    if (problem != null) {
      throw LoadMessages.failure(
          library + ", found on java.library.path, is refused, which " + problem.reason(),
          (problem.fix() == null ? "" : problem.fix() + ", or ") + extraction.pinRemedy(),
          null);
    }
    refuseUnstamped(library, library + ", found on java.library.path,", extraction.pinRemedy());
    try {
      System.load(library.toString());
    } catch (UnsatisfiedLinkError e) {
      if (!heldByAnotherClassLoader(e)) {
        throw LoadMessages.failure(
            library + ", found on java.library.path, did not load: " + e.getMessage(),
            extraction.pinRemedy(),
            e);
      }
      loadPrivateCopy(library, extraction);
    }
    return library;
  }

  /** Throws if {@code library}, which {@code origin} names, is a key-less library. */
  private static void refuseUnstamped(Path library, String origin, String pinRemedy) {
    SettingsBlock.Scan scan;
    try {
      scan = LibraryCopy.scan(library);
    } catch (IOException e) {
      throw LoadMessages.failure("cannot read " + origin + ": " + e, pinRemedy, e);
    }
    if (scan.unstamped()) {
      throw LoadMessages.unstamped(origin, pinRemedy);
    }
  }

  /** The JDK refuses a library file that a live class loader other than the caller's holds. */
  private static boolean heldByAnotherClassLoader(UnsatisfiedLinkError e) {
    String message = e.getMessage();
    return message != null && message.contains(" in another classloader");
  }

  /** The file that {@code System.loadLibrary} resolves, in the order in which it searches. */
  private static Path firstOnLibraryPath() {
    String fileName = System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);
    String searched =
        System.getProperty("sun.boot.library.path", "")
            + File.pathSeparator
            + System.getProperty("java.library.path", "");
    for (String entry : searched.split(File.pathSeparator, -1)) {
      // An empty entry means the working directory, as it does to System.loadLibrary.
      Path candidate = Path.of(entry.isEmpty() ? "." : entry, fileName);
      if (Files.isRegularFile(candidate)) {
        return candidate.toAbsolutePath();
      }
    }
    return null;
  }

  /** Loads a copy of {@code library}, which another class loader holds, for this class loader. */
  private static void loadPrivateCopy(
      Path library, LoaderSettings.ExtractionDirectory extraction) {
    FileChannel original;
    try {
      original = FileChannel.open(library, StandardOpenOption.READ);
    } catch (IOException e) {
      throw LoadMessages.failure(
          "cannot read " + library + " to load a private copy for this class loader: " + e,
          extraction.pinRemedy(),
          e);
    }
    Extraction.load(original, library + " (held by another class loader)", extraction);
  }
}
