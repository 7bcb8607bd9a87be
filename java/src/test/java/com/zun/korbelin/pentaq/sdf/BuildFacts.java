package com.zun.korbelin.pentaq.sdf;

import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Stream;

/** What the build tells a test through system properties, and what this process has mapped. */
final class BuildFacts {
  private BuildFacts() {}

  /** The system property {@code sdf.test.<name>}, set by the build for the suites that use it. */
  static String property(String name) {
    String value = System.getProperty("sdf.test." + name);
    if (value == null) {
      throw new IllegalStateException("run with -Dsdf.test." + name + "=... as the build does");
    }
    return value;
  }

  static Path path(String name) {
    return Path.of(property(name));
  }

  /** The key and IV of the library under test, from the file of {@code sdf.test.settings}. */
  static BuildSettings settings() {
    return Settings.OF_BUILD;
  }

  /** Bouncy Castle under the key and IV of the library under test. */
  static BouncyCastleSm4 reference() {
    return Settings.REFERENCE;
  }

  /** Read once, on first use. */
  private static final class Settings {
    static final BuildSettings OF_BUILD = BuildSettings.read(path("settings"));
    static final BouncyCastleSm4 REFERENCE = new BouncyCastleSm4(OF_BUILD);
  }

  /**
   * The files named libPentaqSDFClient.so that this process has mapped, from /proc/self/maps: the
   * kernel's account of which copy the JVM actually loaded.
   */
  static Set<Path> mappedLibraries() {
    Set<Path> mapped = new TreeSet<>();
    for (Mapping mapping : libraryMappings()) {
      mapped.add(mapping.file());
    }
    return mapped;
  }

  /**
   * One mapping of a file named libPentaqSDFClient.so: the file's path, whether it has been
   * removed since, and the address range, which names the file's entry in /proc/self/map_files.
   */
  record Mapping(Path file, boolean deleted, String range) {}

  /** The first mapping of each libPentaqSDFClient.so file, from /proc/self/maps. */
  static List<Mapping> libraryMappings() {
    String fileName = System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);
    Map<Path, Mapping> mappings = new LinkedHashMap<>();
    try (Stream<String> lines = Files.lines(Path.of("/proc/self/maps"))) {
      lines.forEach(
          line -> {
            int slash = line.indexOf('/');
            if (slash < 0) {
              return;
            }
            String file = line.substring(slash);
            boolean deleted = file.endsWith(" (deleted)");
            file = file.replaceFirst(" \\(deleted\\)$", "");
            if (file.endsWith("/" + fileName)) {
              String range = line.substring(0, line.indexOf(' '));
              mappings.putIfAbsent(Path.of(file), new Mapping(Path.of(file), deleted, range));
            }
          });
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
    return List.copyOf(mappings.values());
  }
}
