package com.zun.korbelin.pentaq.sdf.kit;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.EnumSet;
import java.util.HexFormat;
import java.util.List;
import java.util.Properties;
import java.util.regex.Pattern;

/**
 * The key and IV that a build of the library decrypts under, as the build hands them to the Java
 * tests, the integration tests and the benchmarks: a file of {@code key=} and {@code iv=}, 32
 * hexadecimal digits each, readable by its owner only, so that no command line or log carries
 * them. The key's digits are kept as written, since the library holds them in that form.
 */
public final class BuildSettings {
  private static final Pattern BLOCK_HEX = Pattern.compile("[0-9A-Fa-f]{32}");

  private final String keyHex;
  private final String ivHex;

  /** Throws IllegalArgumentException unless each is 32 hexadecimal digits. */
  public BuildSettings(String keyHex, String ivHex) {
    this.keyHex = checked("key", keyHex);
    this.ivHex = checked("iv", ivHex);
  }

  private static String checked(String name, String hex) {
    if (hex == null || !BLOCK_HEX.matcher(hex).matches()) {
      throw new IllegalArgumentException(name + " is not 32 hexadecimal digits");
    }
    return hex;
  }

  /** The settings in {@code file}, as the build writes it. */
  public static BuildSettings read(Path file) {
    Properties properties = new Properties();
    try (InputStream in = Files.newInputStream(file)) {
      properties.load(in);
    } catch (IOException e) {
      throw new UncheckedIOException("cannot read the settings " + file, e);
    }
    try {
      return new BuildSettings(properties.getProperty("key"), properties.getProperty("iv"));
    } catch (IllegalArgumentException e) {
      throw new IllegalArgumentException(file + ": " + e.getMessage(), e);
    }
  }

  /** The settings in the file that the system property {@code property} names. */
  public static BuildSettings fromProperty(String property) {
    String path = System.getProperty(property);
    if (path == null) {
      throw new IllegalStateException("run with -D" + property + "=<file written by the build>");
    }
    return read(Path.of(path));
  }

  /** The key's digits as written, which is how the library holds them. */
  public String keyHex() {
    return keyHex;
  }

  /** The IV's digits as written. */
  public String ivHex() {
    return ivHex;
  }

  public byte[] key() {
    return HexFormat.of().parseHex(keyHex);
  }

  public byte[] iv() {
    return HexFormat.of().parseHex(ivHex);
  }

  /** The same IV under another key, in upper-case digits. */
  public BuildSettings withKey(byte[] key) {
    return new BuildSettings(HexFormat.of().withUpperCase().formatHex(key), ivHex);
  }

  /**
   * Writes the settings into {@code file}, readable and writable by its owner only: by its mode,
   * or on Windows by an ACL of the owner's alone.
   */
  public void write(Path file) throws IOException {
    Files.deleteIfExists(file);
    if (file.getFileSystem().supportedFileAttributeViews().contains("posix")) {
      Files.createFile(
          file, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
    } else {
      Files.createFile(file);
      AclFileAttributeView acl = Files.getFileAttributeView(file, AclFileAttributeView.class);
      acl.setAcl(
          List.of(
              AclEntry.newBuilder()
                  .setType(AclEntryType.ALLOW)
                  .setPrincipal(acl.getOwner())
                  .setPermissions(EnumSet.allOf(AclEntryPermission.class))
                  .build()));
    }
    Files.writeString(file, "key=" + keyHex + "\niv=" + ivHex + "\n", StandardCharsets.US_ASCII);
  }

  /** Names no digit of either, so that an assertion message or a log cannot carry them. */
  @Override
  public String toString() {
    return "BuildSettings[key and IV not shown]";
  }
}
