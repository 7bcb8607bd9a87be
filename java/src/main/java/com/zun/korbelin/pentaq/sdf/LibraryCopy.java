package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.ReadableByteChannel;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.Arrays;

/**
 * Copies a library's bytes into the file that is loaded, leaving none of them in memory that the
 * loader owns.
 *
 * <p>The JDK's stream helpers leave copies that no wipe reaches: {@code readAllBytes}' arrays,
 * the temporary direct buffer cached behind a channel's write from an array, arrays that the
 * collector moved. So the bytes go through one direct buffer of {@link #CHUNK_BYTES}, which a
 * channel writes from as it is, zeroed when the copy ends. A stream from the jar can only fill an
 * array: it fills one staging array of the same size, which is wiped as soon as each chunk has
 * moved on. An entry of the jar is stored uncompressed, so no inflater holds its bytes either.
 * What remains is the JDK's own: a read from a file into an array of at most 8 KiB passes through
 * a buffer on the native stack of the reading thread, which later calls overwrite.
 */
final class LibraryCopy {
  /**
   * The bytes moved at a time. At most 8 KiB: the JDK reads a file into an array of up to that
   * many bytes through a buffer on the native stack, and into a larger one through a buffer it
   * allocates and frees unwiped.
   */
  static final int CHUNK_BYTES = 8192;

  private LibraryCopy() {}

  /** A failure to read the source, as opposed to one to write the copy. */
  static final class ReadFailure extends IOException {
    private static final long serialVersionUID = 1L;

    ReadFailure(IOException cause) {
      super(cause);
    }
  }

  /**
   * Writes all that {@code source} holds to {@code target} and returns the count, showing each
   * chunk to {@code scan} on the way. The buffer is zeroed whether or not the copy succeeds; {@code
   * written[0]} counts the bytes written so far, for a message when it fails. A failure to read
   * throws {@link ReadFailure}.
   */
  static long copy(
      ReadableByteChannel source, FileChannel target, long[] written, SettingsBlock.Scan scan)
      throws IOException {
    ByteBuffer chunk = ByteBuffer.allocateDirect(CHUNK_BYTES);
    try {
      while (read(source, chunk) >= 0) {
        chunk.flip();
        scan.update(chunk);
        while (chunk.hasRemaining()) {
          written[0] += target.write(chunk);
        }
        chunk.clear();
      }
      return written[0];
    } finally {
      zero(chunk);
    }
  }

  /** The settings block of {@code file}, read through one direct buffer that is zeroed after. */
  static SettingsBlock.Scan scan(Path file) throws IOException {
    SettingsBlock.Scan scan = new SettingsBlock.Scan();
    ByteBuffer chunk = ByteBuffer.allocateDirect(CHUNK_BYTES);
    try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ)) {
      while (in.read(chunk) >= 0) {
        chunk.flip();
        scan.update(chunk);
        chunk.clear();
      }
      return scan;
    } finally {
      zero(chunk);
    }
  }

  private static int read(ReadableByteChannel source, ByteBuffer chunk) throws ReadFailure {
    try {
      return source.read(chunk);
    } catch (IOException e) {
      throw new ReadFailure(e);
    }
  }

  /** A channel over {@code in} that moves each chunk through a staging array it wipes. */
  static ReadableByteChannel fromStream(InputStream in) {
    return new StreamChannel(in);
  }

  private static void zero(ByteBuffer buffer) {
    buffer.clear();
    while (buffer.remaining() >= Long.BYTES) {
      buffer.putLong(0L);
    }
    while (buffer.hasRemaining()) {
      buffer.put((byte) 0);
    }
  }

  private static final class StreamChannel implements ReadableByteChannel {
    private final InputStream in;
    private final byte[] staging = new byte[CHUNK_BYTES];
    private boolean open = true;

    StreamChannel(InputStream in) {
      this.in = in;
    }

    @Override
    public int read(ByteBuffer target) throws IOException {
      int n = in.read(staging, 0, Math.min(target.remaining(), staging.length));
      if (n > 0) {
        target.put(staging, 0, n);
        Arrays.fill(staging, 0, n, (byte) 0);
      }
      return n;
    }

    @Override
    public boolean isOpen() {
      return open;
    }

    @Override
    public void close() throws IOException {
      open = false;
      Arrays.fill(staging, (byte) 0);
      in.close();
    }
  }
}
