package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * After one decryption through the library the jar extracts, a JVM's writable memory holds
 * nothing of the key: not its text, its bytes or its round keys, nor the IV's text. The
 * test reads a child JVM's memory through {@code /proc/<pid>/mem}, over every writable mapping of
 * {@code /proc/<pid>/maps}, once the child has decrypted and run {@code System.gc()}; the child
 * runs the default collector on a small fixed heap, and never holds the key itself: the
 * ciphertext is made here. What the library's own mapping holds is masked and not writable.
 *
 * <p>It also counts pieces of the library file, one every 2 KiB, in writable memory: the copies
 * that the loader's buffers would leave (masked, they hold no key, but they are what an unmasked
 * library would leave too). Two chunks' worth may remain: the JDK reads a file through a buffer
 * on the reading thread's native stack, which later calls overwrite ({@link LibraryCopy}), and
 * the collector may have moved the staging array during the copy.
 */
class KeyInMemoryTest {
  private static final int MESSAGE_BYTES = 4096;
  private static final int LIBRARY_PIECE_BYTES = 32;
  private static final int LIBRARY_PIECE_STRIDE = 2048;
  private static final int LIBRARY_PIECES_LEFT = 2 * LibraryCopy.CHUNK_BYTES / LIBRARY_PIECE_STRIDE;

  @Test
  void noWritableMappingHoldsTheKeyAfterADecryption(@TempDir Path scratch) throws Exception {
    byte[] plaintext = SDFTest.randomBytes(new Random(24), MESSAGE_BYTES);
    Path ciphertextFile =
        Files.write(scratch.resolve("ciphertext"), BuildFacts.reference().encrypt(plaintext));
    Path plaintextFile = Files.write(scratch.resolve("plaintext"), plaintext);
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    Path errors = scratch.resolve("errors");

    List<KeyNeedles.Needle> keyNeedles =
        new ArrayList<>(KeyNeedles.settings(BuildFacts.settings()));
    keyNeedles.addAll(KeyNeedles.roundKeys(BuildFacts.settings().key()));
    List<KeyNeedles.Needle> libraryPieces = libraryPieces(BuildFacts.path("library"));

    Process child =
        new ChildJvm(temporary)
            .withJar(BuildFacts.path("jar"))
            .withOptions("-Xms64m", "-Xmx64m")
            .start(errors, Decryption.class, ciphertextFile.toString(), plaintextFile.toString());
    Scan scan;
    List<String> said = new ArrayList<>();
    try {
      BufferedReader out =
          new BufferedReader(new InputStreamReader(child.getInputStream(), StandardCharsets.UTF_8));
      for (String line = out.readLine();
          line != null && !line.equals("ready");
          line = out.readLine()) {
        said.add(line);
      }
      assertEquals(
          List.of("decrypts true", "library file jar:" + NativeLibraryLoader.bundledResource()),
          said,
          () -> "the child said " + said + ", errors: " + read(errors));
      scan = Scan.of(child.pid(), keyNeedles, libraryPieces);
    } finally {
      child.destroyForcibly();
      child.waitFor(60, TimeUnit.SECONDS);
    }
    assumeTrue(scan.unreadable == null, () -> "skipped: " + scan.unreadable);

    System.out.println(
        "key-in-memory: "
            + scan.mappings
            + " writable mappings, "
            + scan.bytes / 1024
            + " KiB read, "
            + scan.skipped
            + " not readable");
    scan.found.forEach(
        (what, where) -> System.out.println("key-in-memory: " + what + ": " + where));
    scan.pieces.forEach(
        (where, n) ->
            System.out.println(
                "key-in-memory: "
                    + n
                    + " of "
                    + libraryPieces.size()
                    + " pieces of the library file in "
                    + where));
    assertTrue(scan.bytes > 64L << 20, "read only " + scan.bytes + " bytes: not the whole heap");
    assertEquals(Map.of(), scan.found, "key material in the child's writable memory");
    int pieces = scan.pieces.values().stream().mapToInt(Integer::intValue).sum();
    assertTrue(
        pieces <= LIBRARY_PIECES_LEFT,
        pieces + " pieces of the library file in writable memory: " + scan.pieces);
  }

  private static String read(Path file) {
    try {
      return Files.readString(file);
    } catch (IOException e) {
      return e.toString();
    }
  }

  /** Pieces of the library file at fixed strides, those with at least 12 distinct bytes. */
  static List<KeyNeedles.Needle> libraryPieces(Path library) throws IOException {
    byte[] bytes = Files.readAllBytes(library);
    List<KeyNeedles.Needle> pieces = new ArrayList<>();
    for (int at = 0; at + LIBRARY_PIECE_BYTES <= bytes.length; at += LIBRARY_PIECE_STRIDE) {
      byte[] piece = Arrays.copyOfRange(bytes, at, at + LIBRARY_PIECE_BYTES);
      boolean[] seen = new boolean[256];
      int distinct = 0;
      for (byte b : piece) {
        if (!seen[b & 0xFF]) {
          seen[b & 0xFF] = true;
          distinct++;
        }
      }
      if (distinct >= 12) {
        pieces.add(new KeyNeedles.Needle("library bytes at " + at, piece));
      }
    }
    return pieces;
  }

  /** What one pass over a process's writable mappings found. */
  static final class Scan {
    final Map<String, List<String>> found = new TreeMap<>();
    final Map<String, Integer> pieces = new TreeMap<>();
    String unreadable;
    int mappings;
    int skipped;
    long bytes;

    private static final int CHUNK = 1 << 20;
    private static final int OVERLAP = 128;

    static Scan of(long pid, List<KeyNeedles.Needle> keys, List<KeyNeedles.Needle> pieces)
        throws IOException {
      Scan scan = new Scan();
      List<String> maps = Files.readAllLines(Path.of("/proc/" + pid + "/maps"));
      FileChannel memory;
      try {
        memory = FileChannel.open(Path.of("/proc/" + pid + "/mem"));
      } catch (IOException | SecurityException e) {
        scan.unreadable =
            "cannot open /proc/" + pid + "/mem (" + e + "): reading it needs ptrace access";
        return scan;
      }
      try (memory) {
        ByteBuffer buffer = ByteBuffer.allocate(CHUNK + OVERLAP);
        for (String line : maps) {
          String[] fields = line.split("\\s+", 6);
          if (fields[1].charAt(1) != 'w') {
            continue;
          }
          String[] range = fields[0].split("-");
          long start = Long.parseUnsignedLong(range[0], 16);
          long end = Long.parseUnsignedLong(range[1], 16);
          String name = fields.length > 5 && !fields[5].isBlank() ? fields[5] : "anonymous";
          String where =
              fields[1] + " " + name + " at " + range[0] + " (" + (end - start) / 1024 + " KiB)";
          scan.mappings++;
          if (!scan.scanMapping(memory, buffer, start, end, where, keys, pieces)) {
            scan.skipped++;
          }
        }
      }
      if (scan.bytes == 0) {
        scan.unreadable = "no writable mapping of process " + pid + " could be read";
      }
      return scan;
    }

    private boolean scanMapping(
        FileChannel memory,
        ByteBuffer buffer,
        long start,
        long end,
        String where,
        List<KeyNeedles.Needle> keys,
        List<KeyNeedles.Needle> libraryPieces)
        throws IOException {
      for (long at = start; at < end; at += CHUNK) {
        int length = (int) Math.min(CHUNK + OVERLAP, end - at);
        buffer.clear().limit(length);
        try {
          while (buffer.hasRemaining()) {
            if (memory.read(buffer, at + buffer.position()) <= 0) {
              return false;
            }
          }
        } catch (IOException e) {
          return false;
        }
        int counted = Math.min(CHUNK, length);
        bytes += counted;
        buffer.flip();
        // A match that starts in the overlap is counted with the next chunk.
        KeyNeedles.count(buffer, counted, keys)
            .forEach(
                (what, n) ->
                    found.computeIfAbsent(what, k -> new ArrayList<>()).add(n + " in " + where));
        int hits = KeyNeedles.count(buffer, counted, libraryPieces).size();
        if (hits > 0) {
          pieces.merge(where, hits, Integer::sum);
        }
      }
      return true;
    }
  }

  /**
   * The child: decrypts the ciphertext of the file {@code args[0]} through the jar's library,
   * says whether it gave the plaintext of {@code args[1]}, drops what it can, collects, says
   * {@code ready} and waits to be killed.
   */
  static final class Decryption {
    private Decryption() {}

    public static void main(String[] args) throws Exception {
      byte[] ciphertext = Files.readAllBytes(Path.of(args[0]));
      byte[] expected = Files.readAllBytes(Path.of(args[1]));
      byte[] out = new byte[ciphertext.length];
      MyLong count = new MyLong();
      SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);
      System.out.println(
          "decrypts " + (count.value == expected.length && Arrays.equals(expected, out)));
      System.out.println("library file " + SDF.libraryFile());
      System.gc();
      System.out.println("ready");
      System.out.flush();
      Thread.sleep(Long.MAX_VALUE);
    }
  }
}
