package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.Deque;
import java.util.Map;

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

  /**
   * What makes {@code path}, absolute, one that another user could change; null if nothing. On
   * Windows the path's ACL decides ({@link WindowsAcls#problem}).
   */
  static Problem problem(Path path) {
    if (Platform.isWindows()) {
      return WindowsAcls.problem(path);
    }
    long user = effectiveUid();
    if (user < 0) {
      return new Problem(
          "cannot be checked, as /proc/self/status does not say who this user is", null);
    }
    Deque<String> pending = new ArrayDeque<>();
    push(pending, path);
    Path current = path.getRoot();
    Entry entry = Entry.read(current);
    int links = 0;
    while (entry.problem(user) == null && !pending.isEmpty()) {
      String name = pending.removeFirst();
      if (name.equals("..")) {
        current = current.getParent() == null ? current : current.getParent();
      } else if (!name.equals(".")) {
        Path next = current.resolve(name);
        entry = Entry.read(next);
        if (entry.problem(user) == null && entry.isLink()) {
          if (++links > MAX_LINKS) {
            return new Problem("passes more than " + MAX_LINKS + " symbolic links", null);
          }
          // A relative target is resolved from the link's directory, which stays current.
          Path target;
          try {
            target = Files.readSymbolicLink(next);
          } catch (IOException | SecurityException e) {
            return new Problem("holds the link " + next + ", which cannot be read: " + e, null);
          }
          push(pending, target);
          if (target.isAbsolute()) {
            current = target.getRoot();
          }
        } else {
          current = next;
        }
      }
    }
    return entry.problem(user);
  }

  /** The names of {@code path}, in front of those still to walk. */
  private static void push(Deque<String> pending, Path path) {
    for (int i = path.getNameCount() - 1; i >= 0; i--) {
      pending.addFirst(path.getName(i).toString());
    }
  }

  /**
   * One entry as read without following it: its owner and mode, or why they are unknown ({@code
   * unreadable}, with {@code owner} -1).
   */
  private record Entry(Path path, long owner, int mode, Problem unreadable) {
    private static final int TYPE = 0170000;
    private static final int LINK = 0120000;
    private static final int DIRECTORY = 0040000;

    static Entry read(Path path) {
      try {
        Map<String, Object> attributes =
            Files.readAttributes(path, "unix:uid,mode", LinkOption.NOFOLLOW_LINKS);
        return new Entry(
            path,
            ((Number) attributes.get("uid")).longValue(),
            (Integer) attributes.get("mode"),
            null);
      } catch (NoSuchFileException e) {
        return new Entry(path, -1, 0, new Problem("does not exist", null));
      } catch (SecurityException e) {
        return new Entry(
            path,
            -1,
            0,
            new Problem(
                "cannot be checked, as the owner and mode of " + path + " cannot be read: " + e,
                "grant this jar java.io.FilePermission \"" + path + "\", \"read\""));
      } catch (IOException | RuntimeException e) {
        return new Entry(
            path,
            -1,
            0,
            new Problem(
                "cannot be checked, as the owner and mode of " + path + " cannot be read: " + e,
                null));
      }
    }

    boolean isLink() {
      return (mode & TYPE) == LINK;
    }

    boolean isDirectory() {
      return (mode & TYPE) == DIRECTORY;
    }

    /** What is wrong with this entry for {@code user}; null if nothing. */
    Problem problem(long user) {
      if (unreadable != null) {
        return unreadable;
      }
      String what =
          (isLink() ? "the symbolic link " : isDirectory() ? "the directory " : "the file ") + path;
      if (owner != user && owner != ROOT) {
        return new Problem(
            "another user may change: "
                + what
                + " belongs to uid "
                + owner
                + ", neither this user (uid "
                + user
                + ") nor root",
            isLink()
                ? "remove the link (rm " + path + ") and name a directory of this user's own"
                : "check what it holds and make it this user's (chown " + user + " " + path + ")");
      }
      // A link's own mode means nothing; in a sticky directory no one renames another's entry.
      boolean sticky = isDirectory() && (mode & STICKY) != 0;
      if (isLink() || (mode & (GROUP_WRITE | OTHERS_WRITE)) == 0 || sticky) {
        return null;
      }
      String writers =
          (mode & GROUP_WRITE) == 0 ? "others" : (mode & OTHERS_WRITE) == 0 ? "its group" : "all";
      return new Problem(
          "another user may change: "
              + what
              + " is writable by "
              + writers
              + " (mode "
              + String.format("%04o", mode & 07777)
              + (isDirectory() ? ", without the sticky bit)" : ")"),
          "chmod go-w "
              + path
              + (isDirectory() ? " (or chmod +t " + path + ", if it is shared)" : ""));
    }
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
