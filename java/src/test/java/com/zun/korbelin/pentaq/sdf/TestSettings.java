package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HexFormat;
import java.util.Properties;

/** The key and IV that the library under test was built with, from a file the build writes. */
final class TestSettings {
  static final byte[] KEY;
  static final byte[] IV;

  static {
    String path = System.getProperty("sdf.test.settings");
    if (path == null) {
      throw new IllegalStateException("run with -Dsdf.test.settings=<file written by the build>");
    }
    Properties properties = new Properties();
    try (InputStream in = Files.newInputStream(Path.of(path))) {
      properties.load(in);
    } catch (IOException e) {
      throw new IllegalStateException("cannot read " + path, e);
    }
    KEY = HexFormat.of().parseHex(properties.getProperty("key"));
    IV = HexFormat.of().parseHex(properties.getProperty("iv"));
  }

  private TestSettings() {}
}
