package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.EnumSet;
import java.util.Set;

/**
 * The file the stamp tool writes: a temporary file, created exclusively and readable by its owner
 * alone from the start, in the directory of the output, and renamed onto the output once it is
 * whole. A link at the output is refused, as the rename would replace the link and not the file
 * it names, which is then left unstamped. Whatever fails leaves nothing behind.
 */
final class StampOutput {
  /** What writes the output's bytes. */
  interface Writer {
    void write(OutputStream out) throws IOException, Stamp.Failure;
  }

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
      temporary =
          Files.createTempFile(
              directory,
              "." + target.getFileName() + ".",
              ".stamping",
              PosixFilePermissions.asFileAttribute(mode));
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
      if (!finalMode.equals(mode)) {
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
}
