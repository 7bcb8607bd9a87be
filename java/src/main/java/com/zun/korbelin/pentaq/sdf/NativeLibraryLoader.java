package com.zun.korbelin.pentaq.sdf;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URL;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.AccessController;
import java.security.PrivilegedAction;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Properties;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Loads {@code libPentaqSDFClient} for the class loader that loaded this class, in the order that
 * docs/deploying.md describes: a pinned file, else the jar's own copy (under {@code
 * native/<directory>/} of the platform: {@link Platform}), else {@code java.library.path}; a
 * copy is extracted into a directory of its own, loaded and removed at once, and each extraction
 * also removes what earlier, killed processes left behind.
 *
 * <p>The work happens in the static initializer, which the JVM runs once per class loader and lets
 * no other thread past until it has finished; {@link #ensureLoaded()} only triggers it. It runs in
 * a privileged block, so that under a security manager the permissions granted to this jar suffice
 * whatever code first touches {@link SDF}.
 */
final class NativeLibraryLoader {
  static final String LIBRARY_NAME = "PentaqSDFClient";

  /** The setting that pins the library file to load. */
  static final String LIBRARY_PROPERTY = "com.zun.korbelin.pentaq.sdf.library";

  /** The setting that names the directory copies are extracted into. */
  static final String TMPDIR_PROPERTY = "com.zun.korbelin.pentaq.sdf.tmpdir";

  /**
   * The resource, at the root of the class path that loads this class, whose settings apply to
   * that class loader alone and win over the system properties of the same names.
   */
  static final String SETTINGS_RESOURCE = "pentaq-sdf.properties";

  /** The resource beside this class that holds the key check value of the jar's build. */
  static final String KEY_CHECK_VALUE_RESOURCE = "key-check-value.txt";

  /** What {@link SDF#libraryFile()} puts before the entry name of the jar's own copy. */
  static final String JAR_PREFIX = "jar:";

  private static final String DIRECTORY_PREFIX = "pentaq-sdf-";

  /**
   * The name of an extraction directory: the boot, the pid namespace, the pid and the start time
   * (clock ticks after boot) of the process that made it, then the JDK's random number.
   */
  private static final Pattern EXTRACTION_DIRECTORY =
      Pattern.compile(
          Pattern.quote(DIRECTORY_PREFIX) + "([0-9a-f]{32})-([0-9]+)-([0-9]+)-([0-9]+)-[0-9]+");

  /** A leftover younger than this is left for a later load: it may be only moments old. */
  private static final long LEFTOVER_MIN_AGE_MILLIS = TimeUnit.MINUTES.toMillis(1);

  private static final Set<PosixFilePermission> OWNER_ONLY_DIRECTORY_MODE =
      PosixFilePermissions.fromString("rwx------");
  private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY_DIRECTORY =
      PosixFilePermissions.asFileAttribute(OWNER_ONLY_DIRECTORY_MODE);
  private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY_FILE =
      PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------"));

  private static final String LIBRARY_FILE;

  static {
    LIBRARY_FILE = loadPrivileged();
  }

  private NativeLibraryLoader() {}

  /** Returns once the library is loaded; throws {@link UnsatisfiedLinkError} if it cannot be. */
  static void ensureLoaded() {}

  /** What {@link SDF#libraryFile()} returns. */
  static String libraryFile() {
    return LIBRARY_FILE;
  }

  /**
   * The platform as the jar names its native directories: {@code linux-x86_64}, {@code
   * linux-aarch64}, and so on; on Linux with musl as the C library {@code linux-musl-x86_64} and
   * {@code linux-musl-aarch64}.
   */
  static String platform() {
    return Platform.current().directory();
  }

  /** The resource path of the bundled library for this platform. */
  static String bundledResource() {
    return Platform.current().resource();
  }

  // The security manager is gone from JDK 24 on, but JDK 17 to 23 can still run under one; its
  // AccessController is how a library lets its own grant decide, whoever calls it.
  @SuppressWarnings("removal")
  private static String loadPrivileged() {
    return AccessController.doPrivileged((PrivilegedAction<String>) NativeLibraryLoader::load);
  }

  /**
   * One setting as it applies to this class loader: from the resource at {@code resource}, else
   * from the system property ({@code resource} null); {@code value} is null when neither has it.
   */
  private record Setting(String key, String value, URL resource) {
    static Setting of(Properties fromResource, URL resource, String key) {
      String value = fromResource.getProperty(key);
      if (value != null) {
        return new Setting(key, value.strip(), resource);
      }
      return new Setting(key, System.getProperty(key), null);
    }

    boolean fromResource() {
      return resource != null;
    }

    /** Where the setting came from, as the messages name it. */
    String origin() {
      return fromResource() ? key + " of " + resource : "-D" + key;
    }

    /** The setting with its value, as the messages name it. */
    String assignment() {
      return fromResource() ? key + "=" + value + " of " + resource : "-D" + key + "=" + value;
    }
  }

  /** The settings of the resource, found through this class's loader; none if there is none. */
  private static Properties resourceSettings(URL url) {
    Properties settings = new Properties();
    if (url == null) {
      return settings;
    }
    try (InputStream in = url.openStream()) {
      settings.load(in);
    } catch (IOException | IllegalArgumentException e) {
      throw failure("cannot read " + url + ": " + e, "make it a readable properties file", e);
    }
    return settings;
  }

  private static URL settingsResource() {
    ClassLoader loader = NativeLibraryLoader.class.getClassLoader();
    return loader == null
        ? ClassLoader.getSystemResource(SETTINGS_RESOURCE)
        : loader.getResource(SETTINGS_RESOURCE);
  }

  private static String load() {
    URL resourceUrl = settingsResource();
    Properties resource = resourceSettings(resourceUrl);
    Setting pinned = Setting.of(resource, resourceUrl, LIBRARY_PROPERTY);
    Setting tmpdir = Setting.of(resource, resourceUrl, TMPDIR_PROPERTY);
    ExtractionDirectory extraction = ExtractionDirectory.of(tmpdir);

    // An empty pin in the resource means the jar's own copy, whatever the system property says.
    if (pinned.value() != null && !(pinned.fromResource() && pinned.value().isEmpty())) {
      Path library = loadPinned(pinned, extraction);
      warnOnAnotherKey(library.toString());
      return library.toString();
    }
    String resourceName = bundledResource();
    InputStream bundled = NativeLibraryLoader.class.getResourceAsStream("/" + resourceName);
    if (bundled != null) {
      loadCopy(bundled, resourceName + " of the jar", extraction);
      return JAR_PREFIX + resourceName;
    }
    Path library = loadFromLibraryPath(resourceName, extraction);
    warnOnAnotherKey(library.toString());
    return library.toString();
  }

  /** Where copies go: the tmpdir setting, else java.io.tmpdir; {@code name} is for messages. */
  private record ExtractionDirectory(String path, String name) {
    static ExtractionDirectory of(Setting tmpdir) {
      // An empty value in the resource means the default, as for the pin.
      if (tmpdir.value() != null && !tmpdir.value().isEmpty()) {
        return new ExtractionDirectory(tmpdir.value(), tmpdir.origin());
      }
      return new ExtractionDirectory(System.getProperty("java.io.tmpdir", ""), "java.io.tmpdir");
    }

    /** The directory as the messages name it: {@code java.io.tmpdir (/tmp)}. */
    String described() {
      return name + " (" + path + ")";
    }
  }

  /** Loads the pinned file, or a private copy of it; returns its absolute path. */
  private static Path loadPinned(Setting pinned, ExtractionDirectory extraction) {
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
    if (unusable != null) {
      throw failure(pinned.assignment() + " " + unusable, pinRemedy(), null);
    }
    try {
      System.load(library.toString());
    } catch (UnsatisfiedLinkError e) {
      if (!heldByAnotherClassLoader(e)) {
        throw failure(
            library + ", named by " + pinned.origin() + ", did not load: " + e.getMessage(),
            pinRemedy(),
            e);
      }
      loadPrivateCopy(library, extraction);
    }
    return library;
  }

  private static Path loadFromLibraryPath(String resource, ExtractionDirectory extraction) {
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
      loadPrivateCopy(library, extraction);
      return library;
    }
    Path loaded = firstOnLibraryPath();
    return loaded != null ? loaded : Path.of(System.mapLibraryName(LIBRARY_NAME)).toAbsolutePath();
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

  /**
   * A pinned or {@code java.library.path} library of another build than this jar's decrypts under
   * another key or IV: worth one warning, but no refusal, as a pin to a newer build is legitimate.
   */
  private static void warnOnAnotherKey(String file) {
    String expected = jarKeyCheckValue();
    if (expected == null) {
      return;
    }
    String actual;
    try {
      actual = SDF.keyCheckValue();
    } catch (UnsatisfiedLinkError e) {
      throw failure(
          file + " loaded, but has no decrypt method: " + e.getMessage(), pinRemedy(), e);
    }
    if (!actual.equals(expected)) {
      System.getLogger(NativeLibraryLoader.class.getPackageName())
          .log(
              System.Logger.Level.WARNING,
              "pentaq-sdf: "
                  + file
                  + " has the key check value "
                  + actual
                  + ", but this pentaq-sdf.jar was built with "
                  + expected
                  + ": it decrypts under another key or IV than the jar's build");
    }
  }

  /** The key check value the jar's build wrote beside this class, or null if there is none. */
  static String jarKeyCheckValue() {
    try (InputStream in = NativeLibraryLoader.class.getResourceAsStream(KEY_CHECK_VALUE_RESOURCE)) {
      if (in == null) {
        return null;
      }
      return new String(in.readAllBytes(), StandardCharsets.US_ASCII).strip();
    } catch (IOException e) {
      return null;
    }
  }

  /** Loads a copy of {@code library}, which another class loader holds, for this class loader. */
  private static void loadPrivateCopy(Path library, ExtractionDirectory extraction) {
    InputStream original;
    try {
      original = Files.newInputStream(library);
    } catch (IOException e) {
      throw failure(
          "cannot read " + library + " to load a private copy for this class loader: " + e,
          pinRemedy(),
          e);
    }
    loadCopy(original, library + " (held by another class loader)", extraction);
  }

  /**
   * Writes {@code source} into a new directory of the extraction directory that only this user
   * may enter, loads it from there, and removes file and directory before returning. The
   * directory's name is new, so the JDK and the dynamic loader, which both know a library by its
   * path, see a library they have never loaded; it is created atomically and the file exclusively
   * inside it, so no other user can place or swap what is loaded. The name carries this process's
   * identity from the start, so that a later load can tell a copy left by a killed process from
   * one that a live process is loading.
   */
  private static void loadCopy(InputStream source, String origin, ExtractionDirectory extraction) {
    Path root = null;
    Path directory = null;
    Path library = null;
    byte[] contents = null;
    UserPrincipal owner = null;
    ProcessIdentity self = ProcessIdentity.current();
    try {
      try (InputStream in = source) {
        contents = in.readAllBytes();
      } catch (IOException e) {
        throw failure("cannot read " + origin + ": " + e, pinRemedy(), e);
      }
      try {
        root = Path.of(extraction.path());
        String prefix = self == null ? DIRECTORY_PREFIX : self.directoryPrefix();
        directory = Files.createTempDirectory(root, prefix, OWNER_ONLY_DIRECTORY);
        owner = ownerOrNull(directory);
        library = directory.resolve(System.mapLibraryName(LIBRARY_NAME));
        try (OutputStream out =
            Channels.newOutputStream(
                FileChannel.open(
                    library,
                    Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE),
                    OWNER_ONLY_FILE))) {
          out.write(contents);
        }
      } catch (IOException | UnsupportedOperationException | InvalidPathException e) {
        throw failure(
            "cannot extract "
                + origin
                + " into "
                + extraction.described()
                + ", which "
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
                + " written into "
                + extraction.described()
                + " as "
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
    if (self != null && owner != null) {
      removeLeftovers(root, self, owner);
    }
  }

  /** Who owns {@code directory}: the owner leftovers must have; null, and no sweep, if unknown. */
  private static UserPrincipal ownerOrNull(Path directory) {
    try {
      return Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS);
    } catch (IOException | RuntimeException e) {
      return null;
    }
  }

  /** Why a library of {@code size} bytes could not be written under {@code root}. */
  private static String whyNotWritable(Path root, long size) {
    if (root == null) {
      return "is not a valid path";
    }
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

  /**
   * Who made a directory, as Linux tells it in /proc: the boot, the pid namespace, the pid and the
   * start time in clock ticks after boot. A pid alone would be ambiguous, as pids are reused.
   */
  private record ProcessIdentity(String bootId, long pidNamespace, long pid, long startTime) {
    /** This process, or null where /proc cannot tell. */
    static ProcessIdentity current() {
      try {
        String bootId =
            readProcFile(Path.of("/proc/sys/kernel/random/boot_id"))
                .strip()
                .replace("-", "")
                .toLowerCase(Locale.ROOT);
        String namespace = Files.readSymbolicLink(Path.of("/proc/self/ns/pid")).toString();
        Matcher inode = Pattern.compile("pid:\\[([0-9]+)\\]").matcher(namespace);
        String stat = readProcFile(Path.of("/proc/self/stat"));
        long pid = Long.parseLong(stat.substring(0, stat.indexOf(' ')));
        if (!bootId.matches("[0-9a-f]{32}") || !inode.matches()) {
          return null;
        }
        return new ProcessIdentity(
            bootId, Long.parseLong(inode.group(1)), pid, startTime(stat));
      } catch (IOException | RuntimeException e) {
        return null;
      }
    }

    /**
     * A file of /proc, read to its end: Files.readString trusts the size the file claims, which
     * some of them get wrong.
     */
    static String readProcFile(Path file) throws IOException {
      try (InputStream in = Files.newInputStream(file)) {
        return new String(in.readAllBytes(), StandardCharsets.US_ASCII);
      }
    }

    /** Field 22 of /proc/PID/stat; the command name in field 2 may hold spaces and parentheses. */
    static long startTime(String stat) {
      String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
      return Long.parseLong(fields[22 - 3]);
    }

    String directoryPrefix() {
      return DIRECTORY_PREFIX + bootId + "-" + pidNamespace + "-" + pid + "-" + startTime + "-";
    }

    /**
     * Whether the process that made directory {@code name} has certainly ended: it ran in an
     * earlier boot, or in this boot and pid namespace under a pid that is now free or taken by a
     * process that started at another time. Of another pid namespace nothing can be known.
     */
    boolean outlived(Matcher name) {
      if (!name.group(1).equals(bootId)) {
        return true;
      }
      if (Long.parseLong(name.group(2)) != pidNamespace) {
        return false;
      }
      long otherPid = Long.parseLong(name.group(3));
      long otherStart = Long.parseLong(name.group(4));
      if (otherPid == pid) {
        return otherStart != startTime;
      }
      try {
        String stat = readProcFile(Path.of("/proc/" + otherPid + "/stat"));
        return startTime(stat) != otherStart;
      } catch (NoSuchFileException e) {
        return true;
      } catch (IOException | RuntimeException e) {
        return false;
      }
    }
  }

  /**
   * Removes the extraction directories under {@code root} that processes now ended left behind,
   * which a {@code kill -9} between extraction and removal can do. Only a real directory (no
   * symbolic link is followed: every step goes through open directory handles), owned by {@code
   * owner}, of mode 0700, untouched for a minute and holding nothing but the library's file (a
   * regular file) is removed; anything else is left as it is, and no failure reaches the caller.
   */
  private static void removeLeftovers(Path root, ProcessIdentity self, UserPrincipal owner) {
    String fileName = System.mapLibraryName(LIBRARY_NAME);
    List<Path> candidates = new ArrayList<>();
    try (DirectoryStream<Path> entries = Files.newDirectoryStream(root, DIRECTORY_PREFIX + "*")) {
      if (!(entries instanceof SecureDirectoryStream<Path> secureRoot)) {
        return;
      }
      for (Path entry : secureRoot) {
        Matcher name = EXTRACTION_DIRECTORY.matcher(entry.getFileName().toString());
        if (name.matches() && self.outlived(name)) {
          candidates.add(entry.getFileName());
        }
      }
      for (Path candidate : candidates) {
        removeLeftover(secureRoot, candidate, fileName, owner);
      }
    } catch (IOException | RuntimeException e) {
      // A sweep that cannot run is tried again by the next load.
    }
  }

  private static void removeLeftover(
      SecureDirectoryStream<Path> root, Path name, String fileName, UserPrincipal owner) {
    try {
      if (!isOwnersPrivateDirectory(
          root.getFileAttributeView(name, PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS)
              .readAttributes(),
          owner)) {
        return;
      }
      try (SecureDirectoryStream<Path> directory =
          root.newDirectoryStream(name, LinkOption.NOFOLLOW_LINKS)) {
        // The directory as opened, which a swap after the check above cannot change.
        if (!isOwnersPrivateDirectory(
            directory.getFileAttributeView(PosixFileAttributeView.class).readAttributes(), owner)) {
          return;
        }
        List<Path> contents = new ArrayList<>();
        for (Path entry : directory) {
          contents.add(entry.getFileName());
          if (contents.size() > 1) {
            return;
          }
        }
        if (contents.size() == 1) {
          Path file = contents.get(0);
          if (!file.toString().equals(fileName)) {
            return;
          }
          PosixFileAttributes attributes =
              directory
                  .getFileAttributeView(
                      file, PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS)
                  .readAttributes();
          if (!attributes.isRegularFile() || !attributes.owner().equals(owner)) {
            return;
          }
          directory.deleteFile(file);
        }
      }
      root.deleteDirectory(name);
    } catch (IOException | RuntimeException e) {
      // Left for the next load, or for whoever owns it.
    }
  }

  private static boolean isOwnersPrivateDirectory(
      PosixFileAttributes attributes, UserPrincipal owner) {
    long age = System.currentTimeMillis() - attributes.lastModifiedTime().toMillis();
    return attributes.isDirectory()
        && !attributes.isSymbolicLink()
        && attributes.owner().equals(owner)
        && attributes.permissions().equals(OWNER_ONLY_DIRECTORY_MODE)
        && age > LEFTOVER_MIN_AGE_MILLIS;
  }

  private static String pinRemedy() {
    return "pin a library with "
        + LIBRARY_PROPERTY
        + "=<absolute path of a "
        + System.mapLibraryName(LIBRARY_NAME)
        + " built for "
        + platform()
        + "> in "
        + SETTINGS_RESOURCE
        + " at the root of the application's class path, or with -D"
        + LIBRARY_PROPERTY
        + "=<...> for the whole JVM";
  }

  private static String temporaryDirectoryRemedy() {
    return "set "
        + TMPDIR_PROPERTY
        + "=<a directory this user may write, on a file system that allows executable mappings>"
        + " in "
        + SETTINGS_RESOURCE
        + " or with -D"
        + TMPDIR_PROPERTY
        + "=<...>, or start the JVM with -Djava.io.tmpdir=<such a directory> (in a servlet"
        + " container the start script sets java.io.tmpdir: CATALINA_TMPDIR for Tomcat, TMPDIR for"
        + " Jetty), or "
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
    if (!Platform.osName(System.getProperty("os.name", "")).equals("linux")) {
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
