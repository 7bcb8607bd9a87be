package com.zun.korbelin.pentaq.sdf;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.Locale;
import java.util.Set;

/**
 * Loads {@code libPentaqSDFClient} for the class loader that loaded this class, in this order:
 *
 * <ol>
 *   <li>the file named by the system property {@value #LIBRARY_PROPERTY}, an absolute path; when
 *       it is set and cannot be loaded, that is the error;
 *   <li>otherwise the copy this jar carries under {@code native/<os>-<arch>/}, in a musl
 *       process {@code native/linux-musl-<arch>/} ({@link CLibrary} tells);
 *   <li>only when the jar carries none for this platform, {@code System.loadLibrary} from {@code
 *       java.library.path}.
 * </ol>
 *
 * <p>The JDK lets one class loader at a time hold a library file, so when the file of (1) or (3)
 * already belongs to another class loader, a private copy of it is loaded the way (2) loads the
 * jar's: written into a new owner-only directory under {@code java.io.tmpdir}, loaded, and removed
 * with its directory at once. Linux keeps a loaded library mapped after its file is gone, so
 * nothing is left behind however the JVM ends, and no hook or thread is needed that would keep
 * this class loader alive.
 *
 * <p>The work happens in the static initializer, which the JVM runs once per class loader and lets
 * no other thread past until it has finished; {@link #ensureLoaded()} only triggers it.
 */
final class NativeLibraryLoader {
  static final String LIBRARY_NAME = "PentaqSDFClient";

  /** The system property that pins the library file to load. */
  static final String LIBRARY_PROPERTY = "com.zun.korbelin.pentaq.sdf.library";

  private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY_DIRECTORY =
      PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------"));
  private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY_FILE =
      PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------"));

  static {
    load();
  }

  private NativeLibraryLoader() {}

  /** Returns once the library is loaded; throws {@link UnsatisfiedLinkError} if it cannot be. */
  static void ensureLoaded() {}

  /**
   * The platform as the jar names its native directories: {@code linux-x86_64}, {@code
   * linux-aarch64}, and so on; on Linux with musl as the C library {@code linux-musl-x86_64} and
   * {@code linux-musl-aarch64}.
   */
  static String platform() {
    String os = osName(System.getProperty("os.name", ""));
    String arch = archName(System.getProperty("os.arch", ""));
    if (os.equals("linux") && CLibrary.ofThisProcess().equals(CLibrary.MUSL)) {
      return os + "-" + CLibrary.MUSL + "-" + arch;
    }
    return os + "-" + arch;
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
    String pinned = System.getProperty(LIBRARY_PROPERTY);
    if (pinned != null) {
      loadPinned(pinned);
      return;
    }
    String resource = bundledResource();
    InputStream bundled = NativeLibraryLoader.class.getResourceAsStream("/" + resource);
    if (bundled != null) {
      loadCopy(bundled, resource + " of the jar");
      return;
    }
    loadFromLibraryPath(resource);
  }

  private static void loadPinned(String pinned) {
    String unusable = null;
    Path library = null;
    try {
      library = Path.of(pinned);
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
    if (unusable != null) {
      throw failure("-D" + LIBRARY_PROPERTY + "=" + pinned + " " + unusable, pinRemedy(), null);
    }
    try {
      System.load(library.toString());
    } catch (UnsatisfiedLinkError e) {
      if (!heldByAnotherClassLoader(e)) {
        throw failure(
            library + ", named by -D" + LIBRARY_PROPERTY + ", did not load: " + e.getMessage(),
            pinRemedy(),
            e);
      }
      loadPrivateCopy(library);
    }
  }

  private static void loadFromLibraryPath(String resource) {
    try {
      System.loadLibrary(LIBRARY_NAME);
    } catch (UnsatisfiedLinkError e) {
      Path library = heldByAnotherClassLoader(e) ? firstOnLibraryPath() : null;
      if (library == null) {
        throw failure(
            "the jar holds no "
                + resource
                + ", and System.loadLibrary found none on java.library.path ("
                + System.getProperty("java.library.path", "")
                + "): "
                + e.getMessage(),
            "use a pentaq-sdf.jar built for " + platform() + ", or " + pinRemedy(),
            e);
      }
      loadPrivateCopy(library);
    }
  }

  /** The JDK refuses a library file that a live class loader other than the caller's holds. */
  private static boolean heldByAnotherClassLoader(UnsatisfiedLinkError e) {
    String message = e.getMessage();
    return message != null && message.contains(" in another classloader");
  }

  /** The file that {@code System.loadLibrary} resolves, in the order in which it searches. */
  private static Path firstOnLibraryPath() {
    String fileName = System.mapLibraryName(LIBRARY_NAME);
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
  private static void loadPrivateCopy(Path library) {
    InputStream original;
    try {
      original = Files.newInputStream(library);
    } catch (IOException e) {
      throw failure(
          "cannot read " + library + " to load a private copy for this class loader: " + e,
          pinRemedy(),
          e);
    }
    loadCopy(original, library + " (held by another class loader)");
  }

  /**
   * Writes {@code source} into a new directory under {@code java.io.tmpdir} that only this user
   * may enter, loads it from there, and removes file and directory before returning. The
   * directory name is random, so the JDK and the dynamic loader, which both know a library by its
   * path, see a library they have never loaded; it is created atomically and the file exclusively
   * inside it, so no other user can place or swap what is loaded.
   */
  private static void loadCopy(InputStream source, String origin) {
    String temporaryRoot = System.getProperty("java.io.tmpdir", "");
    Path root = Path.of(temporaryRoot);
    Path directory = null;
    Path library = null;
    byte[] contents = null;
    try {
      try (InputStream in = source) {
        contents = in.readAllBytes();
      } catch (IOException e) {
        throw failure("cannot read " + origin + ": " + e, pinRemedy(), e);
      }
      try {
        directory = Files.createTempDirectory(root, "pentaq-sdf-", OWNER_ONLY_DIRECTORY);
        library = directory.resolve(System.mapLibraryName(LIBRARY_NAME));
        try (OutputStream out =
            Channels.newOutputStream(
                FileChannel.open(
                    library,
                    Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE),
                    OWNER_ONLY_FILE))) {
          out.write(contents);
        }
      } catch (IOException | UnsupportedOperationException e) {
        throw failure(
            "cannot extract "
                + origin
                + " into java.io.tmpdir ("
                + temporaryRoot
                + "), which "
                + whyNotWritable(root, contents.length)
                + " ("
                + e
                + ")",
            temporaryDirectoryRemedy(),
            e);
      }
      try {
        System.load(library.toString());
      } catch (UnsatisfiedLinkError e) {
        throw failure(
            "the copy of "
                + origin
                + " written into java.io.tmpdir ("
                + temporaryRoot
                + ") as "
                + library
                + " did not load: "
                + e.getMessage()
                + " (a file system mounted noexec refuses to map libraries)",
            temporaryDirectoryRemedy(),
            e);
      }
    } finally {
      if (contents != null) {
        Arrays.fill(contents, (byte) 0);
      }
      deleteQuietly(library);
      deleteQuietly(directory);
    }
  }

  /** Why a library of {@code size} bytes could not be written under {@code root}. */
  private static String whyNotWritable(Path root, long size) {
    if (!Files.exists(root)) {
      return "does not exist";
    }
    if (!Files.isDirectory(root)) {
      return "is not a directory";
    }
    if (!Files.isWritable(root)) {
      return "is not writable by user " + System.getProperty("user.name");
    }
    try {
      long free = Files.getFileStore(root).getUsableSpace();
      if (free < size) {
        return "is full (" + free + " bytes free, " + size + " needed)";
      }
    } catch (IOException e) {
      // Fall through to the general answer; the cause follows it.
    }
    return "cannot take the file";
  }

  private static String pinRemedy() {
    return "set -D"
        + LIBRARY_PROPERTY
        + "=<absolute path of a "
        + System.mapLibraryName(LIBRARY_NAME)
        + " built for "
        + platform()
        + ">";
  }

  private static String temporaryDirectoryRemedy() {
    return "start the JVM with -Djava.io.tmpdir=<a directory this user may write, on a file system"
        + " that allows executable mappings>, or "
        + pinRemedy();
  }

  private static UnsatisfiedLinkError failure(String what, String remedy, Throwable cause) {
    UnsatisfiedLinkError error =
        new UnsatisfiedLinkError(
            "cannot load lib"
                + LIBRARY_NAME
                + cLibrary()
                + " for platform "
                + platform()
                + ": "
                + what
                + "; to fix it, "
                + remedy
                + ".");
    if (cause != null) {
      error.initCause(cause);
    }
    return error;
  }

  /** On Linux, which C library this process runs on, as " (C library glibc)". */
  private static String cLibrary() {
    if (!osName(System.getProperty("os.name", "")).equals("linux")) {
      return "";
    }
    return " (" + CLibrary.description() + ")";
  }

  private static void deleteQuietly(Path path) {
    if (path == null) {
      return;
    }
    try {
      Files.deleteIfExists(path);
    } catch (IOException | RuntimeException e) {
      // The directory is private to this user and the file is already mapped or unusable.
    }
  }
}
