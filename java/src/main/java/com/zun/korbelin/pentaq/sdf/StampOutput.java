package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.EnumSet;
import java.util.Set;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The file the stamp tool writes: a temporary file, created exclusively and readable by its owner
 * alone from the start, in the directory of the output, and renamed onto the output once it is
 * whole. A link at the output is refused, as the rename would replace the link and not the file
 * it names, which is then left unstamped. Whatever fails leaves nothing behind. On Windows the
 * file has an ACL of its owner's alone instead of a mode, and is named by the pid and a counter,
 * as the random names of {@link Files#createTempFile} seed SecureRandom, which wine's JVMs from
 * JDK 21 on cannot do.
 */
final class StampOutput {
  /** What writes the output's bytes. */
  interface Writer {
    void write(OutputStream out) throws IOException, Stamp.Failure;
  }

  private static final AtomicLong NEXT = new AtomicLong();

  private StampOutput() {}

  /**
   * Writes {@code out} through {@code writer}. The file is 0600, 0700 if {@code executable}; with
   * {@code group} its group may read it (and run it) too.
   */
  static void write(Path out, boolean group, boolean executable, Writer writer)
      throws Stamp.Failure {
    Path target = out.toAbsolutePath();
    if (Files.isSymbolicLink(target)) {
      throw new Stamp.Failure("--out " + out + " is a symbolic link: name the file itself");
    }
    if (Files.exists(target, LinkOption.NOFOLLOW_LINKS)
        && !Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
      throw new Stamp.Failure("--out " + out + " exists and is not a regular file");
    }
    Path directory = target.getParent();
    Path temporary = null;
    boolean done = false;
    try {
      Set<PosixFilePermission> mode = PosixFilePermissions.fromString("rw-------");
      if (Platform.isWindows()) {
        temporary = createOwnerOnly(directory, "." + target.getFileName() + ".");
      } else {
        temporary =
            Files.createTempFile(
                directory,
                "." + target.getFileName() + ".",
                ".stamping",
                PosixFilePermissions.asFileAttribute(mode));
      }
      try (FileChannel channel = FileChannel.open(temporary, StandardOpenOption.WRITE);
          OutputStream stream = Channels.newOutputStream(channel)) {
        writer.write(stream);
        channel.force(true);
      }
      Set<PosixFilePermission> finalMode = EnumSet.copyOf(mode);
      if (executable) {
        finalMode.add(PosixFilePermission.OWNER_EXECUTE);
      }
      if (group) {
        finalMode.add(PosixFilePermission.GROUP_READ);
        if (executable) {
          finalMode.add(PosixFilePermission.GROUP_EXECUTE);
        }
      }
      if (!finalMode.equals(mode) && !Platform.isWindows()) {
        Files.setPosixFilePermissions(temporary, finalMode);
      }
      try {
        Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE);
      } catch (AtomicMoveNotSupportedException e) {
        throw new Stamp.Failure("cannot rename the stamped file onto --out " + out + ": " + e);
      }
      done = true;
    } catch (IOException | UnsupportedOperationException e) {
      throw new Stamp.Failure("cannot write --out " + out + " in " + directory + ": " + e);
    } finally {
      if (!done && temporary != null) {
        try {
          Files.deleteIfExists(temporary);
        } catch (IOException e) {
          // Reported with the failure that brought us here; the file is the owner's alone.
        }
      }
    }
  }

  /** A new file in {@code directory} whose ACL lets this user alone at it (Windows). */
  private static Path createOwnerOnly(Path directory, String prefix) throws IOException {
    UserPrincipal user =
        WindowsAcls.currentUser(directory.getFileSystem().getUserPrincipalLookupService());
    String name = prefix + ProcessHandle.current().pid() + "-";
    while (true) {
      try {
        Path file =
            Files.createFile(
                directory.resolve(name + NEXT.incrementAndGet() + ".stamping"),
                WindowsAcls.ownerOnlyAttribute(user));
        WindowsAcls.restrictToOwner(file, user);
        return file;
      } catch (FileAlreadyExistsException e) {
        // Left by an earlier process with the same pid: the next number.
      }
    }
  }
}
