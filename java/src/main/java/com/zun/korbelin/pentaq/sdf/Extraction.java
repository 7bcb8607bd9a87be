package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.ReadableByteChannel;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.Set;

/**
 * Loads a copy of the library from a private directory of the extraction directory, and leaves
 * nothing behind.
 *
 * <p>Contract: {@link #load} first checks that the extraction directory is an absolute path that
 * no other user can change ({@link TrustedPaths}), and writes nothing there if it is not. It then
 * writes the bytes of {@code source} into a new directory that only this user may enter (mode
 * 0700 and 0600, or on Windows an ACL of this user's alone: {@link WindowsAcls}), loads them from
 * there and removes file and directory before it returns, whether the load succeeded or not
 * (Windows refuses to remove a loaded DLL: {@link WindowsLeftovers}), and closes {@code source};
 * the bytes pass through one buffer, zeroed after
 * ({@link LibraryCopy}). It throws {@link UnsatisfiedLinkError} naming the directory and the
 * remedy when the copy cannot be written or loaded, and the stamp tool when the bytes copied are
 * those of a key-less library, which is then not loaded. After a successful load it sweeps the
 * leftovers of ended processes ({@link LeftoverSweep}, {@link WindowsLeftovers}).
 */
final class Extraction {
  static final Set<PosixFilePermission> OWNER_ONLY_DIRECTORY_MODE =
      PosixFilePermissions.fromString("rwx------");
  private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY_DIRECTORY =
      PosixFilePermissions.asFileAttribute(OWNER_ONLY_DIRECTORY_MODE);
  private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY_FILE =
      PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------"));

  private Extraction() {}

  /**
   * Loads a copy of {@code source}, which {@code origin} names for messages. The directory's name
   * is new, so the JDK and the dynamic loader, which both know a library by its path, see a
   * library they have never loaded; it is created atomically and the file exclusively inside it,
   * so no other user can place or swap what is loaded.
   */
  static void load(
      ReadableByteChannel source, String origin, LoaderSettings.ExtractionDirectory extraction) {
    Path root = null;
    Path directory = null;
    Path library = null;
    long[] written = {0};
    SettingsBlock.Scan scan = new SettingsBlock.Scan();
    UserPrincipal owner = null;
    boolean windows = Platform.isWindows();
    ProcessIdentity self = windows ? null : ProcessIdentity.current();
    try (ReadableByteChannel in = source) {
      root = trustedRoot(origin, extraction);
      try {
        FileAttribute<?> ownerOnlyFile = OWNER_ONLY_FILE;
        if (windows) {
          UserPrincipal user =
              WindowsAcls.currentUser(root.getFileSystem().getUserPrincipalLookupService());
          ownerOnlyFile = WindowsAcls.ownerOnlyAttribute(user);
          directory = WindowsLeftovers.create(root, ownerOnlyFile);
          WindowsAcls.restrictToOwner(directory, user);
        } else {
          String prefix = self == null ? ProcessIdentity.DIRECTORY_PREFIX : self.directoryPrefix();
          directory = Files.createTempDirectory(root, prefix, OWNER_ONLY_DIRECTORY);
        }
        owner = ownerOrNull(directory);
        library = directory.resolve(System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME));
        try (FileChannel out =
            FileChannel.open(
                library,
                Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE),
                ownerOnlyFile)) {
          LibraryCopy.copy(in, out, written, scan);
        }
      } catch (LibraryCopy.ReadFailure e) {
        throw LoadMessages.failure(
            "cannot read " + origin + ": " + e.getCause(), extraction.pinRemedy(), e.getCause());
      } catch (IOException | UnsupportedOperationException | InvalidPathException e) {
        throw LoadMessages.failure(
            "cannot extract "
                + origin
                + " into "
                + extraction.described()
                + ", which "
                + whyNotWritable(root, written[0])
                + " ("
                + e
                + ")",
            extraction.remedy(),
            e);
      }
      if (scan.unstamped()) {
        throw LoadMessages.unstamped(origin, extraction.pinRemedy());
      }
      try {
        System.load(library.toString());
      } catch (UnsatisfiedLinkError e) {
        throw LoadMessages.failure(
            "the copy of "
                + origin
                + " written into "
                + extraction.described()
                + " as "
                + library
                + " did not load: "
                + e.getMessage()
                + " (a file system mounted noexec refuses to map libraries)",
            extraction.remedy(),
            e);
      }
    } catch (IOException e) {
      // Closing the source failed; the copy is loaded or has failed already.
    } finally {
      // Windows keeps a loaded DLL, and so its directory, until a later load sweeps them.
      deleteQuietly(library);
      deleteQuietly(directory);
    }
    if (windows && owner != null) {
      WindowsLeftovers.sweep(root, owner);
    } else if (self != null && owner != null) {
      LeftoverSweep.run(root, self, owner);
    }
  }

  /**
   * The extraction directory, once it is known to be an absolute path that no other user can
   * change: else another user could swap the copy, between its writing and its loading, for a
   * library of her own, which would then run as this user.
   */
  private static Path trustedRoot(String origin, LoaderSettings.ExtractionDirectory extraction) {
    String reason;
    String fix = null;
    Path root = null;
    try {
      root = Path.of(extraction.path());
    } catch (InvalidPathException e) {
      // Named below.
    }
    if (root == null) {
      reason = "is not a valid path";
    } else if (!root.isAbsolute()) {
      reason = "is not an absolute path";
    } else {
      TrustedPaths.Problem problem = TrustedPaths.problem(root);
      if (problem == null) {
        return root;
      }
      reason = problem.reason();
      fix = problem.fix();
    }
    throw LoadMessages.failure(
        "cannot extract " + origin + " into " + extraction.described() + ", which " + reason,
        (fix == null ? "" : fix + ", or ") + extraction.remedy(),
        null);
  }

  /** Who owns {@code directory}: the owner leftovers must have; null, and no sweep, if unknown. */
  private static UserPrincipal ownerOrNull(Path directory) {
    try {
      return Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS);
    } catch (IOException | RuntimeException e) {
      return null;
    }
  }

  /** Why a copy could not be written under {@code root}, after {@code written} bytes of it. */
  private static String whyNotWritable(Path root, long written) {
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
      if (free < LibraryCopy.CHUNK_BYTES) {
        return "is full (" + free + " bytes free after " + written + " bytes of the copy)";
      }
    } catch (IOException e) {
      // Fall through to the general answer; the cause follows it.
    }
    // The private directory is made rwx------ less the umask; without its owner's write and
    // search bits the file cannot go in (root may write anyway).
    int umask = TrustedPaths.umask();
    if (umask >= 0 && (umask & 0300) != 0) {
      return "cannot take the file under the umask "
          + String.format("%04o", umask)
          + " of this process, which takes the owner's write or search bit off the directory the"
          + " copy goes into (start the JVM under a umask such as 0077)";
    }
    return "cannot take the file";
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
