package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.UserPrincipal;
import java.time.Instant;
import java.util.Iterator;
import java.util.List;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * On Windows a loaded DLL cannot be removed, so each JVM leaves its copy, and a later load removes
 * the copies whose maker has ended, whatever their age, and nothing else. The sweep reads only
 * names, owners, kinds and process handles, so the same cases run on Linux and in the Windows JVM;
 * the ones wine cannot set up (links, a second owner) say so and are skipped there.
 */
class WindowsLeftoversTest {
  private static final String LIBRARY_FILE =
      System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);

  /** A pid above any Linux pid_max and any pid wine hands out, a multiple of 4 as Windows' are. */
  private static final long FREE_PID = 4_194_300;

  /** What one case leaves in the root, and whether the sweep must leave it. */
  private record Made(Path path, boolean mustSurvive) {}

  enum Leftover {
    /** No process has the pid: removed, although it was made a moment ago. */
    PID_GONE(false) {
      @Override
      Path make(Path root) throws IOException {
        assumeTrue(ProcessHandle.of(FREE_PID).isEmpty(), "skipped: pid " + FREE_PID + " is taken");
        return copy(root, FREE_PID, 1);
      }
    },
    /** The pid is this JVM's, which started at another time than the maker. */
    PID_REUSED(false) {
      @Override
      Path make(Path root) throws IOException {
        return copy(root, ProcessHandle.current().pid(), startOf(ProcessHandle.current()) + 1);
      }
    },
    /** Made before the file was written: removed too. */
    EMPTY(false) {
      @Override
      Path make(Path root) throws IOException {
        assumeTrue(ProcessHandle.of(FREE_PID).isEmpty(), "skipped: pid " + FREE_PID + " is taken");
        return Files.createDirectory(root.resolve(leftoverName(FREE_PID, 1)));
      }
    },
    /** This JVM's own, as another class loader of it leaves one. */
    THIS_JVM(true) {
      @Override
      Path make(Path root) throws IOException {
        return copy(root, ProcessHandle.current().pid(), startOf(ProcessHandle.current()));
      }
    },
    /** A maker that could not tell its own start time named it so: it counts as alive. */
    START_UNKNOWN_TO_THE_MAKER(true) {
      @Override
      Path make(Path root) throws IOException {
        return copy(root, ProcessHandle.current().pid(), 0);
      }
    },
    /** Another live process's: it may be loading the copy right now. */
    LIVE_PROCESS(true) {
      @Override
      Path make(Path root) throws IOException {
        // The parent, or any other process that says when it started (wine's JVM has no parent).
        ProcessHandle live =
            ProcessHandle.current()
                .parent()
                .or(
                    () ->
                        ProcessHandle.allProcesses()
                            .filter(p -> p.pid() != ProcessHandle.current().pid())
                            .filter(p -> p.info().startInstant().isPresent())
                            .findFirst())
                .orElse(null);
        assumeTrue(live != null, "skipped: no other process to name");
        return copy(root, live.pid(), startOf(live));
      }
    },
    MORE_THAN_THE_LIBRARY(true) {
      @Override
      Path make(Path root) throws IOException {
        Path directory = copy(root, FREE_PID, 1);
        Files.writeString(directory.resolve("notes.txt"), "someone's notes");
        return directory;
      }
    },
    ANOTHER_FILE(true) {
      @Override
      Path make(Path root) throws IOException {
        Path directory = Files.createDirectory(root.resolve(leftoverName(FREE_PID, 1)));
        Files.writeString(directory.resolve("notes.txt"), "someone's notes");
        return directory;
      }
    },
    /** The library's name, but a directory. */
    LIBRARY_IS_A_DIRECTORY(true) {
      @Override
      Path make(Path root) throws IOException {
        Path directory = Files.createDirectory(root.resolve(leftoverName(FREE_PID, 1)));
        Files.createDirectory(directory.resolve(LIBRARY_FILE));
        return directory;
      }
    },
    /** A link with a leftover's name, to a directory that looks like one: neither is touched. */
    LINK_AS_THE_DIRECTORY(true) {
      @Override
      Path make(Path root) throws IOException {
        assumeLinks();
        Path target = copy(Files.createDirectories(root.resolveSibling("elsewhere")), FREE_PID, 1);
        return Files.createSymbolicLink(root.resolve(target.getFileName()), target);
      }
    },
    /** The library's name, but a link to a file elsewhere. */
    LIBRARY_IS_A_LINK(true) {
      @Override
      Path make(Path root) throws IOException {
        assumeLinks();
        Path target = Files.writeString(root.resolveSibling("linked-file"), "keep me");
        Path directory = Files.createDirectory(root.resolve(leftoverName(FREE_PID, 1)));
        Files.createSymbolicLink(directory.resolve(LIBRARY_FILE), target);
        return directory;
      }
    },
    OTHER_OWNER(true) {
      @Override
      Path make(Path root) throws IOException {
        assumeFalse(ChildJvm.onWindows(), "skipped: wine gives every file to the one user");
        assumeTrue(
            "root".equals(System.getProperty("user.name")),
            "skipped: only root can give a directory to another user");
        Path directory = copy(root, FREE_PID, 1);
        UserPrincipal nobody =
            root.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
        Files.setOwner(directory.resolve(LIBRARY_FILE), nobody);
        Files.setOwner(directory, nobody);
        return directory;
      }
    };

    final boolean mustSurvive;

    Leftover(boolean mustSurvive) {
      this.mustSurvive = mustSurvive;
    }

    abstract Path make(Path root) throws IOException;
  }

  @ParameterizedTest
  @EnumSource(Leftover.class)
  void sweepRemovesOnlyWhatEndedMakersLeft(
      Leftover leftover, @TempDir Path scratch)
      throws Exception {
    Path root = Files.createDirectory(scratch.resolve("tmp"));
    Path made = leftover.make(root);

    WindowsLeftovers.sweep(root, Files.getOwner(root));

    boolean survived = Files.exists(made, LinkOption.NOFOLLOW_LINKS);
    assertEquals(leftover.mustSurvive, survived, leftover.name());
    assertEquals(leftover.mustSurvive ? List.of(made) : List.of(), ChildJvm.entries(root));
    if (leftover == Leftover.LINK_AS_THE_DIRECTORY) {
      Path target = Files.readSymbolicLink(made);
      assertTrue(Files.isRegularFile(target.resolve(LIBRARY_FILE)), "the link's target stays");
    }
    if (leftover == Leftover.LIBRARY_IS_A_LINK) {
      assertEquals("keep me", Files.readString(root.resolveSibling("linked-file")));
    }
  }

  /** The names this JVM's extractions get are its own, so its sweep leaves them. */
  @ParameterizedTest
  @ValueSource(ints = {1, 3})
  void ownNamesAreNewAndNotSwept(
      int count, @TempDir Path root) throws Exception {
    for (int i = 0; i < count; i++) {
      Path directory = WindowsLeftovers.create(root);
      assertTrue(
          directory.getFileName().toString().startsWith(WindowsLeftovers.directoryPrefix()),
          directory.toString());
    }

    WindowsLeftovers.sweep(root, Files.getOwner(root));

    assertEquals(count, ChildJvm.entries(root).size());
    assertFalse(WindowsLeftovers.makerEnded(
        ProcessHandle.current().pid(), startOf(ProcessHandle.current())));
  }

  /** A sweep reads a bounded number of the root's entries; a root with fewer is swept whole. */
  @ParameterizedTest(name = "{0} entries")
  @ValueSource(ints = {1, 999, LeftoverSweep.MAX_ENTRIES_READ, 3000})
  void sweepReadsAtMostTheBound(
      int entries, @TempDir Path root) throws Exception {
    Path leftover = copy(root, FREE_PID, 1);
    for (int i = 1; i < entries; i++) {
      Files.createFile(root.resolve("other-" + i));
    }

    int[] read = {0};
    try (DirectoryStream<Path> stream = Files.newDirectoryStream(root)) {
      DirectoryStream<Path> counting =
          new DirectoryStream<>() {
            @Override
            public Iterator<Path> iterator() {
              Iterator<Path> names = stream.iterator();
              return new Iterator<>() {
                @Override
                public boolean hasNext() {
                  return names.hasNext();
                }

                @Override
                public Path next() {
                  read[0]++;
                  return names.next();
                }
              };
            }

            @Override
            public void close() {
              // The stream is closed by its own try.
            }
          };
      WindowsLeftovers.sweep(root, counting, Files.getOwner(root));
    }

    assertEquals(Math.min(entries, LeftoverSweep.MAX_ENTRIES_READ), read[0]);
    if (entries <= LeftoverSweep.MAX_ENTRIES_READ) {
      assertFalse(Files.exists(leftover, LinkOption.NOFOLLOW_LINKS), "the leftover stays");
    }
  }

  static String leftoverName(long pid, long start) {
    return ProcessIdentity.DIRECTORY_PREFIX + pid + "-" + start + "-42";
  }

  /** A leftover copy as an ended JVM of {@code pid}, started at {@code start}, leaves it. */
  static Path copy(Path root, long pid, long start) throws IOException {
    Path directory = Files.createDirectory(root.resolve(leftoverName(pid, start)));
    Files.write(directory.resolve(LIBRARY_FILE), new byte[] {'M', 'Z'});
    return directory;
  }

  static long startOf(ProcessHandle process) {
    return process.info().startInstant().map(Instant::toEpochMilli).orElseThrow();
  }

  private static void assumeLinks() {
    assumeFalse(
        ChildJvm.onWindows(),
        "skipped: wine 8 makes no symbolic links or junctions (CreateSymbolicLink fails), and shows"
            + " a Unix link as the directory it names");
  }
}
