package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.channels.SeekableByteChannel;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.FileAttributeView;
import java.nio.file.attribute.UserPrincipal;
import java.util.Iterator;
import java.util.Set;
import org.junit.jupiter.api.condition.DisabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * A sweep reads a bounded number of the extraction directory's entries, whatever it holds, so
 * that a crowded directory does not slow every load; one with fewer entries is swept whole. The
 * entries read are counted on the directory stream the sweep is given.
 */
@DisabledOnOs(
    value = OS.WINDOWS,
    disabledReason =
        "the Linux sweep needs a SecureDirectoryStream and /proc; WindowsLeftoversTest bounds "
            + "the Windows sweep")
class SweepBoundTest {
  @ParameterizedTest(name = "{0} entries")
  @ValueSource(ints = {1, 999, LeftoverSweep.MAX_ENTRIES_READ, 20_000})
  void sweepReadsAtMostTheBound(int entries, @TempDir Path scratch) throws Exception {
    assertTrue(LeftoverSweep.MAX_ENTRIES_READ >= 1000, "the bound is at least 1,000");
    Path root = Files.createDirectory(scratch.resolve("tmp"));
    Path leftover = LeftoverTest.endedProcessCopy(root);
    for (int i = 1; i < entries; i++) {
      Files.createFile(root.resolve("other-" + i));
    }
    ProcessIdentity self = ProcessIdentity.current();
    UserPrincipal owner = Files.getOwner(root);

    int read;
    try (DirectoryStream<Path> stream = Files.newDirectoryStream(root)) {
      CountingStream counting = new CountingStream((SecureDirectoryStream<Path>) stream);
      LeftoverSweep.sweep(counting, self, owner);
      read = counting.read;
    }

    assertEquals(Math.min(entries, LeftoverSweep.MAX_ENTRIES_READ), read);
    if (entries <= LeftoverSweep.MAX_ENTRIES_READ) {
      // Swept whole: the leftover is gone, wherever it came in the directory's order.
      assertTrue(!Files.exists(leftover, LinkOption.NOFOLLOW_LINKS), "the leftover stays");
    }
  }

  /** A directory stream that counts the entries its iterator hands out. */
  private static final class CountingStream implements SecureDirectoryStream<Path> {
    private final SecureDirectoryStream<Path> stream;
    int read;

    CountingStream(SecureDirectoryStream<Path> stream) {
      this.stream = stream;
    }

    @Override
    public Iterator<Path> iterator() {
      Iterator<Path> entries = stream.iterator();
      return new Iterator<>() {
        @Override
        public boolean hasNext() {
          return entries.hasNext();
        }

        @Override
        public Path next() {
          read++;
          return entries.next();
        }
      };
    }

    @Override
    public void close() throws IOException {
      stream.close();
    }

    @Override
    public SecureDirectoryStream<Path> newDirectoryStream(Path path, LinkOption... options)
        throws IOException {
      return stream.newDirectoryStream(path, options);
    }

    @Override
    public SeekableByteChannel newByteChannel(
        Path path, Set<? extends OpenOption> options, FileAttribute<?>... attributes)
        throws IOException {
      return stream.newByteChannel(path, options, attributes);
    }

    @Override
    public void deleteFile(Path path) throws IOException {
      stream.deleteFile(path);
    }

    @Override
    public void deleteDirectory(Path path) throws IOException {
      stream.deleteDirectory(path);
    }

    @Override
    public void move(Path source, SecureDirectoryStream<Path> target, Path targetPath)
        throws IOException {
      stream.move(source, target, targetPath);
    }

    @Override
    public <V extends FileAttributeView> V getFileAttributeView(Class<V> type) {
      return stream.getFileAttributeView(type);
    }

    @Override
    public <V extends FileAttributeView> V getFileAttributeView(
        Path path, Class<V> type, LinkOption... options) {
      return stream.getFileAttributeView(path, type, options);
    }
  }
}
