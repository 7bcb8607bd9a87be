package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.UserPrincipal;
import java.time.Instant;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;
import java.util.Optional;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * The extraction directories of Windows, which cannot remove a DLL while it is loaded: the copy
 * and its directory stay after the load, and a later load, once their maker has ended, removes
 * them. A directory's name says who made it, {@code pentaq-sdf-<pid>-<start>-<n>}: the pid and
 * the start time (milliseconds since the epoch, as {@link ProcessHandle} tells it) of the JVM
 * process, and a number that makes the name new.
 *
 * <p>Contract: {@link #create} makes the directory with {@link Files#createDirectory}, which
 * fails if the name exists, and takes the next number then; it draws no random number, as the
 * JDK's random names do, whose seeding kills JDK 21 and later under wine 8. In a root that passes
 * the check no other user can have made the name. {@link #sweep} removes only a directory whose
 * maker is known to have ended ({@link #makerEnded}), whatever its age: a real directory (no
 * reparse point, junction or symbolic link, is followed or removed) owned by the given owner and
 * holding nothing but the library's file (a regular file of the same owner). Each path is read
 * again just before it is deleted. Like {@link LeftoverSweep}, it reads at most {@link
 * LeftoverSweep#MAX_ENTRIES_READ} entries of the root, and no failure reaches the caller.
 */
final class WindowsLeftovers {
  private static final Pattern DIRECTORY_NAME =
      Pattern.compile(
          Pattern.quote(ProcessIdentity.DIRECTORY_PREFIX) + "([0-9]{1,18})-([0-9]{1,18})-[0-9]+");

  /** How many names one extraction tries before it gives up. */
  private static final int MAX_ATTEMPTS = 1000;

  private WindowsLeftovers() {}

  /** The start time a maker that cannot tell its own writes into the name. */
  private static final long UNKNOWN_START = 0;

  /** The name that this process's extraction directories start with. */
  static String directoryPrefix() {
    ProcessHandle self = ProcessHandle.current();
    long start = self.info().startInstant().map(Instant::toEpochMilli).orElse(UNKNOWN_START);
    return ProcessIdentity.DIRECTORY_PREFIX + self.pid() + "-" + start + "-";
  }

  /** Makes a new extraction directory of this process in {@code root}, with {@code attributes}. */
  static Path create(Path root, FileAttribute<?>... attributes) throws IOException {
    String prefix = directoryPrefix();
    // Each class loader counts for itself; a start from the clock keeps their names apart.
    long number = System.nanoTime() & Long.MAX_VALUE;
    for (int attempt = 1; ; attempt++, number++) {
      try {
        return Files.createDirectory(root.resolve(prefix + number), attributes);
      } catch (FileAlreadyExistsException e) {
        if (attempt == MAX_ATTEMPTS) {
          throw e;
        }
      }
    }
  }

  /**
   * Whether the process {@code pid}, started at {@code start}, has certainly ended: no process
   * has the pid, or one that started at another time. A process that cannot be opened reads as
   * absent; only this user's own processes, which can be, make directories of this user's in a
   * root that passes the check. One whose start time is unknown, now or to itself when it named
   * the directory, counts as alive.
   */
  static boolean makerEnded(long pid, long start) {
    Optional<ProcessHandle> maker = ProcessHandle.of(pid);
    if (maker.isEmpty()) {
      return true;
    }
    Optional<Instant> started = maker.get().info().startInstant();
    return start != UNKNOWN_START
        && started.isPresent()
        && started.get().toEpochMilli() != start;
  }

  /** Removes from {@code root} the directories of ended makers, owned by {@code owner}. */
  static void sweep(Path root, UserPrincipal owner) {
    // No filter: a glob would read every entry of the root to find the ones that match.
    try (DirectoryStream<Path> entries = Files.newDirectoryStream(root)) {
      sweep(root, entries, owner);
    } catch (IOException | RuntimeException e) {
      // A sweep that cannot run is tried again by the next load.
    }
  }

  /** Sweeps {@code root}, whose open stream is {@code entries}, reading a bounded number. */
  static void sweep(Path root, DirectoryStream<Path> entries, UserPrincipal owner) {
    String fileName = System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);
    List<Path> candidates = new ArrayList<>();
    int read = 0;
    for (Iterator<Path> names = entries.iterator();
        read < LeftoverSweep.MAX_ENTRIES_READ && names.hasNext();
        read++) {
      Path name = names.next().getFileName();
      Matcher maker = DIRECTORY_NAME.matcher(name.toString());
      if (maker.matches()
          && makerEnded(Long.parseLong(maker.group(1)), Long.parseLong(maker.group(2)))) {
        candidates.add(root.resolve(name));
      }
    }
    for (Path candidate : candidates) {
      removeLeftover(candidate, fileName, owner);
    }
  }

  private static void removeLeftover(Path directory, String fileName, UserPrincipal owner) {
    try {
      if (!isOwners(directory, true, owner)) {
        return;
      }
      List<Path> contents;
      try (Stream<Path> entries = Files.list(directory)) {
        contents = entries.limit(2).toList();
      }
      if (contents.size() > 1) {
        return;
      }
      if (contents.size() == 1) {
        Path file = contents.get(0);
        if (!file.getFileName().toString().equals(fileName) || !isOwners(file, false, owner)) {
          return;
        }
        Files.delete(file);
      }
      if (isOwners(directory, true, owner)) {
        Files.delete(directory);
      }
    } catch (IOException | RuntimeException e) {
      // Still loaded by a process that lives, or left for whoever owns it.
    }
  }

  /**
   * Whether {@code path}, read without following it, is a directory ({@code directory}) or a
   * regular file of {@code owner}. The JDK of Windows reads every reparse point as a symbolic link
   * or, a junction among them, as "other" (and a junction as a directory too): neither passes.
   */
  private static boolean isOwners(Path path, boolean directory, UserPrincipal owner)
      throws IOException {
    BasicFileAttributes attributes =
        Files.readAttributes(path, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
    boolean kind = directory ? attributes.isDirectory() : attributes.isRegularFile();
    return kind
        && !attributes.isSymbolicLink()
        && !attributes.isOther()
        && Files.getOwner(path, LinkOption.NOFOLLOW_LINKS).equals(owner);
  }
}
