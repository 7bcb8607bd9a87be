package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.AccessController;
import java.security.PrivilegedActionException;
import java.security.PrivilegedExceptionAction;

/**
 * The C library this process runs on. On Windows it is msvcrt, which the library links against.
 * On Linux it is glibc or musl, told from what the process has mapped:
 * a musl process maps musl's dynamic loader, {@code ld-musl-<arch>.so.1}, which is its C library
 * as well, and a glibc process never does. Which files exist on disk says nothing: a glibc
 * machine may have musl installed beside it.
 *
 * <p>The mappings are read once, from {@code /proc/self/maps}, in a privileged block: under a
 * security manager this jar needs {@code java.io.FilePermission "/proc/self/maps", "read"}. Where
 * they cannot be read, glibc is assumed, and {@link #description()} says so. On Windows nothing
 * is read.
 */
final class CLibrary {
  static final String GLIBC = "glibc";
  static final String MUSL = "musl";
  static final String MSVCRT = "msvcrt";

  private static final String MAPS = "/proc/self/maps";
  private static final String NAME;
  private static final String DESCRIPTION;

  static {
    String name;
    String description;
    if (Platform.isWindows()) {
      name = MSVCRT;
      description = "C library " + MSVCRT;
    } else {
      try {
        name = fromMaps(readMaps());
        description = "C library " + name;
      } catch (IOException | SecurityException e) {
        name = GLIBC;
        description = "C library " + GLIBC + ", assumed as " + MAPS + " cannot be read: " + e;
      }
    }
    NAME = name;
    DESCRIPTION = description;
  }

  private CLibrary() {}

  /** The C library of this process: {@link #MSVCRT} on Windows, {@link #MUSL} or {@link #GLIBC}. */
  static String ofThisProcess() {
    return NAME;
  }

  /** Which C library this process runs on and how that is known, for messages. */
  static String description() {
    return DESCRIPTION;
  }

  /**
   * The C library of a process whose mappings, in the format of {@code /proc/<pid>/maps}, are
   * {@code maps}: {@link #MUSL} when one of the mapped files is musl's loader, else {@link
   * #GLIBC}.
   */
  static String fromMaps(String maps) {
    for (String line : maps.split("\n")) {
      // The path is the last field and the only one that starts with a slash; it may hold spaces.
      if (line.indexOf('/') < 0) {
        continue;
      }
      String fileName = line.substring(line.lastIndexOf('/') + 1);
      if (fileName.startsWith("ld-musl-")) {
        return MUSL;
      }
    }
    return GLIBC;
  }

  // Paths are bytes, not necessarily UTF-8; ISO-8859-1 maps each byte to one character.
  @SuppressWarnings("removal")
  private static String readMaps() throws IOException {
    try {
      return AccessController.doPrivileged(
          (PrivilegedExceptionAction<String>)
              () -> new String(Files.readAllBytes(Path.of(MAPS)), StandardCharsets.ISO_8859_1));
    } catch (PrivilegedActionException e) {
      throw (IOException) e.getException();
    }
  }
}
