package com.zun.korbelin.pentaq.sdf.bench;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HexFormat;
import java.util.Properties;

/**
 * The library's key and IV, from the file named by the system property {@code sdf.bench.settings},
 * which the build writes readable by its owner only.
 */
record BenchSettings(byte[] key, byte[] iv) {
  static BenchSettings load() {
    String path = System.getProperty("sdf.bench.settings");
    if (path == null) {
      throw new IllegalStateException("run with -Dsdf.bench.settings=<file written by the build>");
    }
    Properties properties = new Properties();
    try (InputStream in = Files.newInputStream(Path.of(path))) {
      properties.load(in);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
    return new BenchSettings(
        HexFormat.of().parseHex(properties.getProperty("key")),
        HexFormat.of().parseHex(properties.getProperty("iv")));
  }
}
