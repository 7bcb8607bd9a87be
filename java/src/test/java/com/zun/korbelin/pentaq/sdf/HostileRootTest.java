package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.condition.DisabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * Another local user who can change the extraction directory, or the file to load, or a directory
 * above either, could have her own library loaded into the service: the loader refuses such
 * places, names what is wrong and writes nothing there. The service runs as one uid and she as
 * another, each set with setpriv (no account needed), so the suite must run as root; elsewhere
 * these cases are skipped. Where a directory of hers is the root, she also runs the attack all the
 * while: every extraction directory that appears there she swaps for one holding her library, a
 * build under another key, and notes it; no swap may happen and her library may never load.
 */
@DisabledOnOs(
    value = OS.WINDOWS,
    disabledReason =
        "a second local user needs setpriv and POSIX owners and modes; WindowsAclsTest is the "
            + "Windows form")
class HostileRootTest {
  /** The service's uid and hers: any two uids without an account do. */
  private static final int SERVICE = 61_001;

  private static final int HER = 61_002;
  private static final String LIBRARY_FILE =
      System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);

  /** The places of one case under {@code scratch}. */
  private record Places(Path scratch, Path shared, Path herLibrary) {}

  /** What the child is given, and what its refusal must say. */
  private record Setup(ChildJvm child, Path attacked, List<String> expected) {}

  enum Hostile {
    /** She made the directory first (a mkdir -p in a start script finds it there), mode 0777. */
    HER_DIRECTORY_AS_THE_ROOT {
      @Override
      Setup prepare(Places places) throws Exception {
        Path root = places.shared().resolve("app-a");
        asHer("mkdir", "-m", "0777", root.toString());
        return extraction(
            places, root, root, "the directory " + root + " belongs to uid " + HER,
            "chown " + SERVICE + " " + root);
      }
    },
    /** Her link names a directory of hers. */
    HER_LINK_AS_THE_ROOT {
      @Override
      Setup prepare(Places places) throws Exception {
        Path target = places.shared().resolve("hers");
        Path root = places.shared().resolve("app-a");
        asHer("mkdir", "-m", "0777", target.toString());
        asHer("ln", "-s", target.toString(), root.toString());
        return extraction(
            places, root, target, "the symbolic link " + root + " belongs to uid " + HER,
            "rm " + root);
      }
    },
    /** A directory above the service's own is writable by all, without the sticky bit. */
    WORLD_WRITABLE_ANCESTOR {
      @Override
      Setup prepare(Places places) throws Exception {
        return writableAncestor(places, "0777", "is writable by all (mode 0777, without");
      }
    },
    /** Her group may write a directory above the service's own. */
    GROUP_WRITABLE_ANCESTOR {
      @Override
      Setup prepare(Places places) throws Exception {
        return writableAncestor(places, "0771", "is writable by its group (mode 0771, without");
      }
    },
    /** The pinned file is hers, in a directory of root's. */
    HER_PINNED_FILE {
      @Override
      Setup prepare(Places places) throws Exception {
        Path library = places.herLibrary();
        return new Setup(
            serviceWithARootOfItsOwn(places, BuildFacts.path("jar"))
                .withOptions("-D" + NativeLibraryLoader.LIBRARY_PROPERTY + "=" + library),
            null,
            List.of(
                "-D" + NativeLibraryLoader.LIBRARY_PROPERTY + "=" + library + " is refused,",
                "the file " + library + " belongs to uid " + HER,
                "chown " + SERVICE + " " + library));
      }
    },
    /** Her file is the one on java.library.path, for a jar without a copy of its own. */
    HER_FILE_ON_THE_LIBRARY_PATH {
      @Override
      Setup prepare(Places places) throws Exception {
        Path library = places.herLibrary();
        return new Setup(
            serviceWithARootOfItsOwn(places, BuildFacts.path("classes.jar"))
                .withLibraryPath(library.getParent().toString()),
            null,
            List.of(
                library + ", found on java.library.path, is refused,",
                "the file " + library + " belongs to uid " + HER));
      }
    };

    abstract Setup prepare(Places places) throws Exception;
  }

  @ParameterizedTest
  @EnumSource(Hostile.class)
  void refusedNamingWhatIsWrongAndNoCodeOfHersRuns(Hostile hostile, @TempDir Path scratch)
      throws Exception {
    assumeTrue(
        "root".equals(System.getProperty("user.name")),
        "skipped: two users of their own need setpriv as root");
    // Both users may pass through the test's directory, but not write it.
    Files.setPosixFilePermissions(scratch, PosixFilePermissions.fromString("rwx--x--x"));
    Path shared = ownedDirectory(scratch.resolve("shared"), 0, "1777");
    Path herLibrary = ownedDirectory(scratch.resolve("lib"), 0, "0755").resolve(LIBRARY_FILE);
    LoadOrderTest.StrayBuild.create(scratch.resolve("stray"));
    Files.copy(scratch.resolve("stray").resolve(LIBRARY_FILE), herLibrary);
    run("chown", HER + ":" + HER, herLibrary.toString());
    Setup setup = hostile.prepare(new Places(scratch, shared, herLibrary));
    List<String> before = setup.attacked() == null ? List.of() : asHerList(setup.attacked());
    Path swaps = ownedDirectory(scratch.resolve("notes"), HER, "0700").resolve("swaps");

    Process attack = setup.attacked() == null ? null : attack(setup.attacked(), herLibrary, swaps);
    ChildJvm.Result result;
    try {
      result = setup.child().run(LoadingProbe.class, "use");
    } finally {
      if (attack != null) {
        attack.destroy();
        assertTrue(attack.waitFor(30, TimeUnit.SECONDS));
      }
    }

    assertEquals(3, result.exitCode(), result.toString());
    assertEquals(List.of(), result.lines("decrypts "), "her library loaded: " + result);
    String message = result.line("error: ");
    for (String fragment : setup.expected()) {
      assertTrue(message.contains(fragment), "'" + fragment + "' missing from: " + message);
    }
    assertFalse(Files.exists(swaps), "she swapped an extraction directory: " + message);
    if (setup.attacked() != null) {
      assertEquals(before, asHerList(setup.attacked()), "the loader wrote into her directory");
    }
  }

  /** Places no other user can change, which load as before. */
  enum Safe {
    /** The shared sticky directory of root's. */
    TMP {
      @Override
      Path root(Path scratch) {
        return Path.of("/tmp");
      }
    },
    /** A sticky directory of this user's, writable by all. */
    OWN_STICKY_DIRECTORY {
      @Override
      Path root(Path scratch) throws IOException {
        Path shared = Files.createDirectory(scratch.resolve("shared"));
        Files.setPosixFilePermissions(shared, PosixFilePermissions.fromString("rwxrwxrwx"));
        HostileRootTest.run("chmod", "+t", shared.toString());
        return shared;
      }
    },
    OWNER_ONLY_DIRECTORY {
      @Override
      Path root(Path scratch) throws IOException {
        return Files.createDirectory(
            scratch.resolve("mine"),
            PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
      }
    },
    /** This user's link to an owner-only directory of this user's. */
    OWN_LINK_TO_AN_OWNER_ONLY_DIRECTORY {
      @Override
      Path root(Path scratch) throws IOException {
        Path target = OWNER_ONLY_DIRECTORY.root(scratch);
        return Files.createSymbolicLink(scratch.resolve("link"), target);
      }
    };

    abstract Path root(Path scratch) throws IOException;
  }

  @ParameterizedTest
  @EnumSource(Safe.class)
  void placeOfNoOtherUserLoadsAsBefore(Safe safe, @TempDir Path scratch) throws Exception {
    Path root = safe.root(scratch);

    ChildJvm.Result result =
        new ChildJvm(root).withJar(BuildFacts.path("jar")).run(LoadingProbe.class, "use");

    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    result.assertMappedCopyIn(root);
    if (safe != Safe.TMP) {
      assertEquals(List.of(), ChildJvm.entries(root.toRealPath()));
    }
  }

  /** Her attack: swap each extraction directory that appears in {@code directory}, and note it. */
  private static Process attack(Path directory, Path library, Path swaps) throws IOException {
    String loop =
        "cd \"$0\" || exit 1; while :; do for d in pentaq-sdf-*; do [ -d \"$d\" ] || continue;"
            + " [ -e \"moved-$d\" ] && continue;"
            + " mv \"$d\" \"moved-$d\" && mkdir \"$d\" && cp \"$1\" \"$d/\""
            + " && echo \"$d\" >>\"$2\";"
            + " done; done";
    List<String> command = new ArrayList<>(asHerCommand());
    command.addAll(
        List.of("sh", "-c", loop, directory.toString(), library.toString(), swaps.toString()));
    return new ProcessBuilder(command)
        .redirectErrorStream(true)
        .redirectOutput(swaps.resolveSibling("attack-output").toFile())
        .start();
  }

  /** A child with {@code jar}, as the service's user, the class path copied for that user. */
  private static ChildJvm service(Places places, Path root, Path jar) throws IOException {
    return new ChildJvm(root)
        .withJar(jar)
        .launchedBy(
            "setpriv",
            "--reuid=" + SERVICE,
            "--regid=" + SERVICE,
            "--clear-groups",
            "--")
        .withClassPathCopiedTo(places.scratch().resolve("jars"));
  }

  /** A child with {@code jar}, as the service's user, with an extraction directory of its own. */
  private static ChildJvm serviceWithARootOfItsOwn(Places places, Path jar) throws Exception {
    return service(places, ownedDirectory(places.scratch().resolve("tmp"), SERVICE, "0700"), jar);
  }

  /** The jar's copy is to be extracted into {@code root}; {@code attacked} is hers, or null. */
  private static Setup extraction(
      Places places, Path root, Path attacked, String reason, String fix) throws IOException {
    return new Setup(
        service(places, root, BuildFacts.path("jar")),
        attacked,
        List.of(
            "cannot extract native/" + BuildFacts.property("platform") + "/" + LIBRARY_FILE
                + " of the jar into java.io.tmpdir (" + root + "), which another user may change: ",
            reason,
            "; to fix it, ",
            fix));
  }

  /** The service's own directory as the root, below one of root's of {@code mode}, her group's. */
  private static Setup writableAncestor(Places places, String mode, String reason)
      throws Exception {
    Path above = ownedDirectory(places.scratch().resolve("above"), 0, mode);
    run("chgrp", String.valueOf(HER), above.toString());
    Path root = ownedDirectory(above.resolve("app-a"), SERVICE, "0700");
    return extraction(
        places, root, null, "the directory " + above + " " + reason, "chmod go-w " + above);
  }

  /** {@code directory}, created and given to {@code owner}, with the octal {@code mode}. */
  private static Path ownedDirectory(Path directory, int owner, String mode) throws Exception {
    Files.createDirectory(directory);
    run("chown", owner + ":" + owner, directory.toString());
    run("chmod", mode, directory.toString());
    return directory;
  }

  private static List<String> asHerCommand() {
    return List.of("setpriv", "--reuid=" + HER, "--regid=" + HER, "--clear-groups", "--");
  }

  private static void asHer(String... command) throws Exception {
    List<String> full = new ArrayList<>(asHerCommand());
    full.addAll(List.of(command));
    run(full.toArray(String[]::new));
  }

  /** What she sees in {@code directory}, names only, without following links. */
  private static List<String> asHerList(Path directory) throws IOException {
    assertTrue(Files.isDirectory(directory, LinkOption.NOFOLLOW_LINKS), directory.toString());
    return ChildJvm.entries(directory).stream().map(p -> p.getFileName().toString()).toList();
  }

  static void run(String... command) throws IOException {
    Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
    String output = new String(process.getInputStream().readAllBytes());
    try {
      assertTrue(process.waitFor(30, TimeUnit.SECONDS), String.join(" ", command));
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw new IOException(e);
    }
    assertEquals(0, process.exitValue(), String.join(" ", command) + ": " + output);
  }
}
