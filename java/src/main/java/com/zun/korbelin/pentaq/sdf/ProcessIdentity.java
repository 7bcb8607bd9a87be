package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.Locale;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Who made an extraction directory, as Linux tells it in /proc: the boot, the pid namespace, the
 * pid and the start time in clock ticks after boot. A pid alone would be ambiguous, as pids are
 * reused. The directory's name carries the identity of its maker from the start, so that a later
 * load can tell a copy left by a killed process from one that a live process is loading.
 *
 * <p>Contract: {@link #current()} returns null where /proc cannot tell; {@link #outlived} answers
 * true only when the maker has certainly ended.
 */
record ProcessIdentity(String bootId, long pidNamespace, long pid, long startTime) {
  /** How every extraction directory's name starts. */
  static final String DIRECTORY_PREFIX = "pentaq-sdf-";

  /**
   * The name of an extraction directory: the boot, the pid namespace, the pid and the start time
   * (clock ticks after boot) of the process that made it, then the JDK's random number.
   */
  private static final Pattern DIRECTORY_NAME =
      Pattern.compile(
          Pattern.quote(DIRECTORY_PREFIX) + "([0-9a-f]{32})-([0-9]+)-([0-9]+)-([0-9]+)-[0-9]+");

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
      return new ProcessIdentity(bootId, Long.parseLong(inode.group(1)), pid, startTime(stat));
    } catch (IOException | RuntimeException e) {
      return null;
    }
  }

  /** The name {@code name} of a directory, matched against how extraction directories are named. */
  static Matcher directoryName(String name) {
    return DIRECTORY_NAME.matcher(name);
  }

  /**
   * A file of /proc, read to its end: Files.readString trusts the size the file claims, which some
   * of them get wrong.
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

  /** How the names of the directories this process makes start. */
  String directoryPrefix() {
    return DIRECTORY_PREFIX + bootId + "-" + pidNamespace + "-" + pid + "-" + startTime + "-";
  }

  /**
   * Whether the process that made the directory whose name {@code name} matched has certainly
   * ended: it ran in an earlier boot, or in this boot and pid namespace under a pid that is now
   * free or taken by a process that started at another time. Of another pid namespace nothing can
   * be known.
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
