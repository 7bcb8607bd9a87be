package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.time.Instant;
import java.util.List;
import java.util.Random;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.DisabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * A JVM killed between extracting its copy and removing it leaves the copy, key and all; the next
 * load in the same directory removes it, and nothing that may belong to someone else.
 */
@DisabledOnOs(
    value = OS.WINDOWS,
    disabledReason =
        "Linux names its copies by boot, pid namespace and /proc start time, with POSIX modes; "
            + "WindowsLeftoversTest is the Windows form")
class LeftoverTest {
  private static final String LIBRARY_FILE =
      System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);
  /** Older than the minute for which the loader leaves a leftover alone. */
  private static final FileTime LONG_AGO = FileTime.from(Instant.now().minusSeconds(300));

  /** At least this many kills; more, up to the cap, while none has left a copy. */
  private static final int KILLS = 24;

  private static final int MAX_KILLS = 96;

  /**
   * Each run churns class loaders over the jar, so that it is often between extraction and
   * removal, and is killed after a random time. Every leftover is made old enough for the sweep;
   * then one more JVM loads the library.
   */
  @Test
  void killedJvmsLeaveNothingAfterTheNextLoad(@TempDir Path scratch) throws Exception {
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    long seed = System.nanoTime();
    Random random = new Random(seed);
    int kills = 0;
    while (kills < KILLS || (ChildJvm.entries(temporary).isEmpty() && kills < MAX_KILLS)) {
      Process child =
          new ChildJvm(temporary)
              .start(scratch.resolve("stderr"), LoadingProbe.class, "churn", jarPath());
      try {
        BufferedReader output =
            new BufferedReader(
                new InputStreamReader(child.getInputStream(), StandardCharsets.UTF_8));
        String line = output.readLine();
        assertEquals("ready", line, Files.readString(scratch.resolve("stderr")));
        Thread.sleep(random.nextInt(300));
      } finally {
        child.destroyForcibly(); // SIGKILL
      }
      assertTrue(child.waitFor(30, TimeUnit.SECONDS));
      kills++;
    }
    List<Path> leftovers = ChildJvm.entries(temporary);
    System.out.println(
        "kill churn (seed " + seed + "): " + leftovers.size() + " leftovers of " + kills
            + " kills");
    assumeTrue(!leftovers.isEmpty(), "skipped: " + kills + " kills left no copy to remove");
    for (Path leftover : leftovers) {
      Files.setLastModifiedTime(leftover, LONG_AGO);
    }

    ChildJvm.Result result = new ChildJvm(temporary).withJar(jar()).run(LoadingProbe.class, "use");

    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    assertEquals(List.of(), ChildJvm.entries(temporary), leftovers.size() + " leftovers");
  }

  /** Who made a directory, as its name tells it. */
  private record Identity(String bootId, long pidNamespace, long pid, long startTime) {
    static Identity of(long pid) throws IOException {
      String bootId = read("/proc/sys/kernel/random/boot_id").replace("-", "");
      String namespace = Files.readSymbolicLink(Path.of("/proc/self/ns/pid")).toString();
      long inode = Long.parseLong(namespace.replaceAll("[^0-9]", ""));
      return new Identity(bootId, inode, pid, startTime(pid));
    }

    static long startTime(long pid) throws IOException {
      String stat = read("/proc/" + pid + "/stat");
      return Long.parseLong(stat.substring(stat.lastIndexOf(')') + 2).split(" ")[19]);
    }

    Identity withPid(long otherPid, long otherStart) {
      return new Identity(bootId, pidNamespace, otherPid, otherStart);
    }

    String directoryName() {
      return "pentaq-sdf-" + bootId + "-" + pidNamespace + "-" + pid + "-" + startTime + "-42";
    }
  }

  /** A file of /proc, read to its end (Files.readString trusts a size some of them misstate). */
  private static String read(String file) throws IOException {
    try (InputStream in = Files.newInputStream(Path.of(file))) {
      return new String(in.readAllBytes(), StandardCharsets.US_ASCII).strip();
    }
  }

  /** A pid that no process has: pids stay below pid_max, and the top one is seldom reached. */
  private static long freePid() throws IOException {
    long pid = Long.parseLong(read("/proc/sys/kernel/pid_max")) - 1;
    assumeTrue(!Files.exists(Path.of("/proc/" + pid)), "skipped: pid " + pid + " is in use");
    return pid;
  }

  /** What one case leaves in the extraction directory before the next load. */
  private record Made(Path path, boolean mustSurvive, Process owner) {}

  enum Leftover {
    /** Same boot and namespace, and no process has the pid any more. */
    PID_GONE(false) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        return copy(temporary, self.withPid(freePid(), 1), false);
      }
    },
    /** The pid is taken, but by a process that started at another time. */
    PID_REUSED(false) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        return copy(temporary, self.withPid(self.pid(), self.startTime() + 1), false);
      }
    },
    EARLIER_BOOT(false) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        Identity earlier =
            new Identity("0123456789abcdef0123456789abcdef", self.pidNamespace(), 1, 1);
        return copy(temporary, earlier, false);
      }
    },
    /** Killed after making the directory, before writing the file. */
    EMPTY(false) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        Path directory = privateDirectory(temporary, self.withPid(freePid(), 1));
        Files.setLastModifiedTime(directory, LONG_AGO);
        return new Made(directory, false, null);
      }
    },
    /** A live JVM's: it may be loading the copy right now. */
    LIVE_JVM(true) {
      @Override
      Made make(Path temporary, Identity self) throws Exception {
        Path own = Files.createDirectories(temporary.resolveSibling("live-tmp"));
        Process live =
            new ChildJvm(own)
                .withJar(jar())
                .start(own.resolveSibling("live-stderr"), LoadingProbe.class, "use-and-wait");
        BufferedReader output =
            new BufferedReader(
                new InputStreamReader(live.getInputStream(), StandardCharsets.UTF_8));
        for (String line = output.readLine(); !"ready".equals(line); line = output.readLine()) {
          assertTrue(line != null, "the live JVM ended");
        }
        Made made =
            copy(temporary, self.withPid(live.pid(), Identity.startTime(live.pid())), true);
        return new Made(made.path(), true, live);
      }
    },
    /** Of another pid namespace nothing can be known. */
    OTHER_PID_NAMESPACE(true) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        Identity other = new Identity(self.bootId(), self.pidNamespace() + 1, freePid(), 1);
        return copy(temporary, other, true);
      }
    },
    /** A minute has not passed. */
    YOUNG(true) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        Made made = copy(temporary, self.withPid(freePid(), 1), true);
        Files.setLastModifiedTime(made.path(), FileTime.from(Instant.now()));
        return made;
      }
    },
    OTHER_USER(true) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        assumeTrue(
            "root".equals(System.getProperty("user.name")),
            "skipped: only root can give a directory to another user");
        Made made = copy(temporary, self.withPid(freePid(), 1), true);
        UserPrincipal nobody =
            temporary.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName(
                "nobody");
        Files.setOwner(made.path().resolve(LIBRARY_FILE), nobody);
        Files.setOwner(made.path(), nobody);
        return made;
      }
    },
    WRONG_MODE(true) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        Made made = copy(temporary, self.withPid(freePid(), 1), true);
        Files.setPosixFilePermissions(made.path(), PosixFilePermissions.fromString("rwxr-x---"));
        return made;
      }
    },
    MORE_THAN_THE_LIBRARY(true) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        Path directory = privateDirectory(temporary, self.withPid(freePid(), 1));
        Files.write(directory.resolve(LIBRARY_FILE), new byte[] {1});
        Files.writeString(directory.resolve("notes.txt"), "someone's notes");
        Files.setLastModifiedTime(directory, LONG_AGO);
        return new Made(directory, true, null);
      }
    },
    /** The library's name, but a symbolic link: not followed, not removed. */
    LIBRARY_IS_A_LINK(true) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        Path target = Files.writeString(temporary.resolveSibling("linked-file"), "keep me");
        Path directory = privateDirectory(temporary, self.withPid(freePid(), 1));
        Files.createSymbolicLink(directory.resolve(LIBRARY_FILE), target);
        Files.setLastModifiedTime(directory, LONG_AGO);
        return new Made(directory, true, null);
      }
    },
    /** A link with a leftover's name, to a directory that looks like one. */
    LOOK_ALIKE_LINK(true) {
      @Override
      Made make(Path temporary, Identity self) throws IOException {
        Made target = copy(temporary.resolveSibling("elsewhere"), self.withPid(freePid(), 1), true);
        Path link = temporary.resolve(target.path().getFileName());
        Files.createSymbolicLink(link, target.path());
        return new Made(link, true, null);
      }
    };

    final boolean mustSurvive;

    Leftover(boolean mustSurvive) {
      this.mustSurvive = mustSurvive;
    }

    abstract Made make(Path temporary, Identity self) throws Exception;
  }

  private static Path privateDirectory(Path root, Identity creator) throws IOException {
    Files.createDirectories(root);
    Path directory = root.resolve(creator.directoryName());
    Files.createDirectory(
        directory,
        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
    return directory;
  }

  /** A copy left by a process that has ended, as the next load must remove it. */
  static Path endedProcessCopy(Path temporary) throws IOException {
    Identity self = Identity.of(ProcessHandle.current().pid());
    return copy(temporary, self.withPid(freePid(), 1), false).path();
  }

  /** A leftover copy as a killed JVM leaves it, a minute old. */
  private static Made copy(Path root, Identity creator, boolean mustSurvive) throws IOException {
    Path directory = privateDirectory(root, creator);
    Files.copy(BuildFacts.path("library"), directory.resolve(LIBRARY_FILE));
    Files.setPosixFilePermissions(
        directory.resolve(LIBRARY_FILE), PosixFilePermissions.fromString("rw-------"));
    Files.setLastModifiedTime(directory, LONG_AGO);
    return new Made(directory, mustSurvive, null);
  }

  @ParameterizedTest
  @EnumSource(Leftover.class)
  void nextLoadRemovesOnlyWhatEndedProcessesLeft(Leftover leftover, @TempDir Path scratch)
      throws Exception {
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    Identity self = Identity.of(ProcessHandle.current().pid());
    Made made = leftover.make(temporary, self);
    try {
      ChildJvm.Result result =
          new ChildJvm(temporary).withJar(jar()).run(LoadingProbe.class, "use");

      result.assertClean();
      assertEquals("true", result.line("decrypts "), result.toString());
      boolean survived = Files.exists(made.path(), LinkOption.NOFOLLOW_LINKS);
      assertEquals(leftover.mustSurvive, survived, leftover.name());
      List<Path> expected = leftover.mustSurvive ? List.of(made.path()) : List.of();
      assertEquals(expected, ChildJvm.entries(temporary));
      if (leftover == Leftover.LOOK_ALIKE_LINK) {
        Path target = Files.readSymbolicLink(made.path());
        assertTrue(Files.isRegularFile(target.resolve(LIBRARY_FILE)), "the link's target stays");
      }
      if (leftover == Leftover.LIBRARY_IS_A_LINK) {
        assertEquals("keep me", Files.readString(temporary.resolveSibling("linked-file")));
      }
    } finally {
      if (made.owner() != null) {
        made.owner().destroyForcibly();
        made.owner().waitFor(30, TimeUnit.SECONDS);
      }
    }
  }

  private static Path jar() {
    return BuildFacts.path("jar");
  }

  private static String jarPath() {
    return BuildFacts.property("jar");
  }
}
