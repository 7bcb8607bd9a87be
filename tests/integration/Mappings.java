package com.zun.korbelin.pentaq.sdf.integration;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Stream;

/** The copies of libPentaqSDFClient.so that this process has mapped, from /proc/self/maps. */
final class Mappings {
  private Mappings() {}

  static Set<Path> mapped() {
    Set<Path> files = new TreeSet<>();
    try (Stream<String> lines = Files.lines(Path.of("/proc/self/maps"))) {
      lines.forEach(
          line -> {
            int slash = line.indexOf('/');
            if (slash >= 0) {
              String file = line.substring(slash).replaceFirst(" \\(deleted\\)$", "");
              if (file.endsWith("/libPentaqSDFClient.so")) {
                files.add(Path.of(file));
              }
            }
          });
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
    return files;
  }

  /**
   * The mapped copies once garbage collections have unloaded what they can: collects until at
   * most {@code expected} remain, or for 30 seconds.
   */
  static Set<Path> afterCollection(int expected) throws InterruptedException {
    long deadline = System.nanoTime() + 30_000_000_000L;
    Set<Path> files = mapped();
    while (files.size() > expected && System.nanoTime() < deadline) {
      System.gc();
      Thread.sleep(200);
      files = mapped();
    }
    return files;
  }
}
