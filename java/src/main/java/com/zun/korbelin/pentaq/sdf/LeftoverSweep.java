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
 * next load.
 */
final class LeftoverSweep {
  /** A leftover younger than this is left for a later load: it may be only moments old. */
  private static final long LEFTOVER_MIN_AGE_MILLIS = TimeUnit.MINUTES.toMillis(1);

  private LeftoverSweep() {}

  /** Sweeps {@code root} for this process, {@code self}, run by {@code owner}. */
  static void run(Path root, ProcessIdentity self, UserPrincipal owner) {
    String fileName = System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);
    List<Path> candidates = new ArrayList<>();
    try (DirectoryStream<Path> entries =
        Files.newDirectoryStream(root, ProcessIdentity.DIRECTORY_PREFIX + "*")) {
      if (!(entries instanceof SecureDirectoryStream<Path> secureRoot)) {
        return;
      }
      for (Path entry : secureRoot) {
        Matcher name = ProcessIdentity.directoryName(entry.getFileName().toString());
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
        && attributes.permissions().equals(Extraction.OWNER_ONLY_DIRECTORY_MODE)
        && age > LEFTOVER_MIN_AGE_MILLIS;
  }
}
