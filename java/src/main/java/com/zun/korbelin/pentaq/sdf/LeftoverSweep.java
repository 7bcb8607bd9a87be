package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;

/**
 * Removes the extraction directories that processes now ended left behind, which a {@code kill -9}
 * between extraction and removal can do.
 *
 * <p>Contract: {@link #run} removes only a real directory (no symbolic link is followed: every
 * step goes through open directory handles) whose name says that an ended process made it (see
 * {@link ProcessIdentity#outlived}), owned by the given owner, of mode 0700, untouched for a minute
 * and holding nothing but the library's file (a regular file of the same owner). Anything else is
 * left as it is, and no failure reaches the caller: a sweep that cannot run is tried again by the
 * next load. A sweep reads at most {@link #MAX_ENTRIES_READ} entries of the root, so that its cost
 * is bounded whatever the root holds: a root with fewer is swept whole by every load, and in one
 * with more, what lies beyond the first ones is left alone.
 */
final class LeftoverSweep {
  /** A leftover younger than this is left for a later load: it may be only moments old. */
  private static final long LEFTOVER_MIN_AGE_MILLIS = TimeUnit.MINUTES.toMillis(1);

  /** How many entries of the root one sweep reads at most: a few milliseconds' work. */
  static final int MAX_ENTRIES_READ = 1024;

  private LeftoverSweep() {}

  /** Sweeps {@code root} for this process, {@code self}, run by {@code owner}. */
  static void run(Path root, ProcessIdentity self, UserPrincipal owner) {
    // No filter: a glob would read every entry of the root to find the ones that match.
    try (DirectoryStream<Path> entries = Files.newDirectoryStream(root)) {
      if (entries instanceof SecureDirectoryStream<Path> secureRoot) {
        sweep(secureRoot, self, owner);
      }
    } catch (IOException | RuntimeException e) {
      // A sweep that cannot run is tried again by the next load.
    }
  }

  /** Sweeps the open directory {@code root}, reading at most {@link #MAX_ENTRIES_READ} entries. */
  static void sweep(SecureDirectoryStream<Path> root, ProcessIdentity self, UserPrincipal owner) {
    String fileName = System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);
    List<Path> candidates = new ArrayList<>();
    int read = 0;
    for (Iterator<Path> entries = root.iterator();
        read < MAX_ENTRIES_READ && entries.hasNext();
        read++) {
      Path name = entries.next().getFileName();
      if (!name.toString().startsWith(ProcessIdentity.DIRECTORY_PREFIX)) {
        continue;
      }
      Matcher identity = ProcessIdentity.directoryName(name.toString());
      if (identity.matches() && self.outlived(identity)) {
        candidates.add(name);
      }
    }
    for (Path candidate : candidates) {
      removeLeftover(root, candidate, fileName, owner);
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
        && attributes.permissions().equals(Extraction.OWNER_ONLY_DIRECTORY_MODE)
        && age > LEFTOVER_MIN_AGE_MILLIS;
  }
}
