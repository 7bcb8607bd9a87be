package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Enumeration;
import java.util.List;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

/**
 * A stamped copy of a pentaq-sdf jar: every library under {@code native/} stamped, and the key
 * check value in the manifest ({@value #MANIFEST_ATTRIBUTE}) and in the resource beside the loader.
 *
 * <p>Contract: the copy has the entries of the jar in their order, with their names, times and
 * methods, the libraries stored uncompressed as before; the resource, if the jar had none, comes
 * where the jar's sorted order puts it. The same jar and settings give the same bytes. It throws
 * {@link Stamp.Failure} naming the entry when a library has no block, more than one, or one that is
 * stamped already (unless {@code force}) or damaged.
 */
final class JarStamping {
  static final String MANIFEST_ATTRIBUTE = "Pentaq-Key-Check-Value";
  static final String NATIVE_PREFIX = "native/";
  private static final String MANIFEST = "META-INF/MANIFEST.MF";

  private JarStamping() {}

  /** The resource that holds the key check value, beside this class. */
  static String resource() {
    return JarStamping.class.getPackageName().replace('.', '/')
        + "/"
        + NativeLibraryLoader.KEY_CHECK_VALUE_RESOURCE;
  }

  /** The library entries of {@code jar}: files under {@code native/}. */
  static List<ZipEntry> libraries(ZipFile jar) {
    List<ZipEntry> libraries = new ArrayList<>();
    for (Enumeration<? extends ZipEntry> e = jar.entries(); e.hasMoreElements(); ) {
      ZipEntry entry = e.nextElement();
      if (entry.getName().startsWith(NATIVE_PREFIX) && !entry.isDirectory()) {
        libraries.add(entry);
      }
    }
    return libraries;
  }

  /** Writes the stamped copy of {@code jar} to {@code out}; returns the libraries stamped. */
  static int write(
      ZipFile jar, OutputStream out, StampSettings settings, String keyCheckValue, boolean force)
      throws IOException, Stamp.Failure {
    String resource = resource();
    byte[] resourceText = (keyCheckValue + "\n").getBytes(StandardCharsets.US_ASCII);
    ZipEntry manifest = jar.getEntry(MANIFEST);
    if (manifest == null) {
      throw new Stamp.Failure(jar.getName() + " has no " + MANIFEST + ": not a pentaq-sdf jar");
    }
    int stamped = 0;
    boolean resourceWritten = false;
    ZipOutputStream zip = new ZipOutputStream(out);
    for (Enumeration<? extends ZipEntry> e = jar.entries(); e.hasMoreElements(); ) {
      ZipEntry entry = e.nextElement();
      String name = entry.getName();
      boolean library = name.startsWith(NATIVE_PREFIX) && !entry.isDirectory();
      if (!resourceWritten && (library || name.compareTo(resource) >= 0)) {
        writeDeflated(zip, like(manifest, resource), resourceText);
        resourceWritten = true;
        if (name.equals(resource)) {
          continue;
        }
      }
      byte[] content = read(jar, entry);
      try {
        if (library) {
          Stamp.stampLibrary(content, name, settings, force);
          stamped++;
          writeStored(zip, new ZipEntry(entry), content);
        } else if (name.equals(MANIFEST)) {
          ZipEntry copy = new ZipEntry(entry);
          writeDeflated(zip, copy, withCheckValue(content, keyCheckValue));
        } else {
          ZipEntry copy = new ZipEntry(entry);
          if (entry.getMethod() == ZipEntry.STORED) {
            writeStored(zip, copy, content);
          } else {
            writeDeflated(zip, copy, content);
          }
        }
      } finally {
        Arrays.fill(content, (byte) 0);
      }
    }
    if (!resourceWritten) {
      writeDeflated(zip, like(manifest, resource), resourceText);
    }
    if (stamped == 0) {
      throw new Stamp.Failure(jar.getName() + " holds no library under " + NATIVE_PREFIX);
    }
    zip.finish();
    return stamped;
  }

  /** The bytes of {@code entry}. */
  static byte[] read(ZipFile jar, ZipEntry entry) throws IOException {
    try (InputStream in = jar.getInputStream(entry)) {
      return in.readAllBytes();
    }
  }

  /** A new entry named {@code name} with the time of {@code template}, as the jar's are dated. */
  private static ZipEntry like(ZipEntry template, String name) {
    ZipEntry entry = new ZipEntry(name);
    entry.setTimeLocal(template.getTimeLocal());
    return entry;
  }

  /** The manifest with the main section's key check value replaced or added, last in it. */
  static byte[] withCheckValue(byte[] manifest, String keyCheckValue) {
    String text = new String(manifest, StandardCharsets.UTF_8);
    String newline = text.contains("\r\n") ? "\r\n" : "\n";
    int end = text.indexOf(newline + newline);
    String main = end < 0 ? text : text.substring(0, end + newline.length());
    String rest = end < 0 ? "" : text.substring(end + newline.length());
    StringBuilder kept = new StringBuilder();
    for (String line : main.split(newline, -1)) {
      if (!line.isEmpty() && !line.startsWith(MANIFEST_ATTRIBUTE + ":")) {
        kept.append(line).append(newline);
      }
    }
    kept.append(MANIFEST_ATTRIBUTE).append(": ").append(keyCheckValue).append(newline);
    return (kept + (rest.isEmpty() ? newline : rest)).getBytes(StandardCharsets.UTF_8);
  }

  private static void writeStored(ZipOutputStream zip, ZipEntry entry, byte[] content)
      throws IOException {
    CRC32 crc = new CRC32();
    crc.update(content);
    entry.setMethod(ZipEntry.STORED);
    entry.setSize(content.length);
    entry.setCompressedSize(content.length);
    entry.setCrc(crc.getValue());
    zip.putNextEntry(entry);
    zip.write(content);
    zip.closeEntry();
  }

  /** Deflated as the jar tool does it; the sizes and CRC follow in a data descriptor. */
  private static void writeDeflated(ZipOutputStream zip, ZipEntry entry, byte[] content)
      throws IOException {
    entry.setMethod(ZipEntry.DEFLATED);
    entry.setCompressedSize(-1);
    zip.putNextEntry(entry);
    zip.write(content);
    zip.closeEntry();
  }
}
