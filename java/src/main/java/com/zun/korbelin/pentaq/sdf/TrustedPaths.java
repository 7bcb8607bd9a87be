package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.Deque;

/**
 * Whether a path is one that no other user can change, as OpenSSH's StrictModes asks of the files
 * it trusts: a library loaded from there, or written there and then loaded, is this user's own.
 *
 * <p>Contract: {@link #problem} walks the path from {@code /}, one name at a time, reading each
 * entry without following it. Every directory, the path itself and every symbolic link met on the
 * way must be owned by this process's user or by root, and no directory or file may be writable
 * by its group or by others, except a directory with the sticky bit (as {@code /tmp}), where no
 * one may rename or remove another's entries. A link is followed only once it passed, and the
 * path it names is walked the same way. It returns null when everything passes, otherwise what is
 * wrong and the command that fixes it; it writes nothing.
 */
final class TrustedPaths {
  /** The kernel's own limit of links on one lookup. */
  private static final int MAX_LINKS = 40;

  private static final int GROUP_WRITE = 0020;
  private static final int OTHERS_WRITE = 0002;
  private static final int STICKY = 01000;
  private static final long ROOT = 0;

  /** What is wrong with a path, after "which", and the command that fixes it (or null). */
  record Problem(String reason, String fix) {}

  private TrustedPaths() {}

  /** What makes {@code path}, absolute, one that another user could change; null if nothing. */
  static Problem problem(Path path) {
    long user = effectiveUid();
    if (user < 0) {
      return new Problem("cannot be checked, as /proc/self/status does not say who this user is",
          null);
    }
    Deque<String> pending = new ArrayDeque<>();
    push(pending, path);
    Path current = path.getRoot();
    Problem problem = problem(current, user);
    int links = 0;
    while (problem == null && !pending.isEmpty()) {
      String name = pending.removeFirst();
      if (name.equals(".")) {
        continue;
      }
      if (name.equals("..")) {
        current = current.getParent() == null ? current : current.getParent();
        continue;
      }
      Path next = current.resolve(name);
      problem = problem(next, user);
      if (problem == null && Files.isSymbolicLink(next)) {
        if (++links > MAX_LINKS) {
          return new Problem("passes more than " + MAX_LINKS + " symbolic links", null);
        }
        try {
          Path target = Files.readSymbolicLink(next);
          push(pending, target);
          if (target.isAbsolute()) {
            current = target.getRoot();
          }
        } catch (IOException | SecurityException e) {
          return new Problem("holds the link " + next + ", which cannot be read: " + e, null);
        }
        continue;
      }
      current = next;
    }
    return problem;
  }

  /** The names of {@code path}, in front of those still to walk. */
  private static void push(Deque<String> pending, Path path) {
    for (int i = path.getNameCount() - 1; i >= 0; i--) {
      pending.addFirst(path.getName(i).toString());
    }
  }

  /** What is wrong with the one entry {@code entry}, read without following it; null if nothing. */
  private static Problem problem(Path entry, long user) {
    long owner;
    int mode;
    boolean link;
    boolean directory;
    try {
      owner = ((Number) Files.getAttribute(entry, "unix:uid", LinkOption.NOFOLLOW_LINKS))
          .longValue();
      mode = (Integer) Files.getAttribute(entry, "unix:mode", LinkOption.NOFOLLOW_LINKS);
      link = Files.isSymbolicLink(entry);
      directory = Files.isDirectory(entry, LinkOption.NOFOLLOW_LINKS);
    } catch (NoSuchFileException e) {
      return new Problem("does not exist", null);
    } catch (SecurityException e) {
      return new Problem(
          "cannot be checked, as the owner and mode of " + entry + " cannot be read: " + e,
          "grant this jar java.io.FilePermission \"" + entry + "\", \"read\"");
    } catch (IOException | RuntimeException e) {
      return new Problem("cannot be checked, as the owner and mode of " + entry
          + " cannot be read: " + e, null);
    }
    String what = (link ? "the symbolic link " : directory ? "the directory " : "the file ")
        + entry;
    if (owner != user && owner != ROOT) {
      return new Problem(
          "another user may change: " + what + " belongs to uid " + owner
              + ", neither this user (uid " + user + ") nor root",
          link
              ? "remove the link (rm " + entry + ") and name a directory of this user's own"
              : "check what it holds and make it this user's (chown " + user + " " + entry
                  + ")");
    }
    if (link || (mode & (GROUP_WRITE | OTHERS_WRITE)) == 0 || (directory && (mode & STICKY) != 0)) {
      return null;
    }
    String writers =
        (mode & GROUP_WRITE) == 0 ? "others" : (mode & OTHERS_WRITE) == 0 ? "its group" : "all";
    return new Problem(
        "another user may change: " + what + " is writable by " + writers + " (mode "
            + String.format("%04o", mode & 07777) + (directory ? ", without the sticky bit)" : ")"),
        "chmod go-w " + entry + (directory ? " (or chmod +t " + entry + ", if it is shared)" : ""));
  }

  /**
   * The effective uid of this process, from /proc/self/status (real, effective, saved and file
   * system uid, in that order); -1 where it cannot be read.
   */
  static long effectiveUid() {
    String[] uids = statusField("Uid:");
    return uids.length > 1 ? Long.parseLong(uids[1]) : -1;
  }

  /** The umask of this process, from /proc/self/status (Linux 4.7 on); -1 where unknown. */
  static int umask() {
    String[] umask = statusField("Umask:");
    return umask.length > 0 ? Integer.parseInt(umask[0], 8) : -1;
  }

  private static String[] statusField(String name) {
    try {
      for (String line : ProcessIdentity.readProcFile(Path.of("/proc/self/status")).split("\n")) {
        if (line.startsWith(name)) {
          return line.substring(name.length()).strip().split("\\s+");
        }
      }
    } catch (IOException | RuntimeException e) {
      // Unknown: the callers say so.
    }
    return new String[0];
  }
}
