package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.security.AccessController;
import java.security.PrivilegedActionException;
import java.security.PrivilegedExceptionAction;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * The platform as the jar names it, from the table {@value #TABLE} that the jar carries beside
 * this class and that the build and scripts/package read as well: which directory under {@code
 * native/} and which file the library of a platform has, and how {@code os.name} and {@code
 * os.arch} name the operating system and the architecture.
 *
 * <p>Contract: {@link #of} is a pure function of its three arguments and the table; {@link
 * #current()} applies it to this JVM's {@code os.name}, {@code os.arch} and {@link CLibrary}. A
 * jar whose table is missing or malformed is broken: the first use throws {@link
 * UnsatisfiedLinkError} saying so.
 *
 * @param os the operating system: {@code linux}, {@code macos}, ...
 * @param cLibrary the C library, {@link CLibrary#GLIBC}, {@link CLibrary#MUSL} or {@link
 *     CLibrary#MSVCRT}
 * @param arch the architecture: {@code x86_64}, {@code aarch64}, ...
 * @param directory the directory under {@code native/}: {@code linux-x86_64}, ...
 * @param file the library's file name in that directory
 */
record Platform(String os, String cLibrary, String arch, String directory, String file) {
  static final String TABLE = "platforms.txt";

  private static final Table ROWS = Table.read();

  /** This JVM's platform. */
  static Platform current() {
    return of(
        System.getProperty("os.name", ""),
        System.getProperty("os.arch", ""),
        CLibrary.ofThisProcess());
  }

  /** Whether this JVM runs on Windows, by its {@code os.name} and the table. */
  static boolean isWindows() {
    return osName(System.getProperty("os.name", "")).equals("windows");
  }

  /** The platform of {@code osName}, {@code osArch} and {@code cLibrary}, by the table. */
  static Platform of(String osName, String osArch, String cLibrary) {
    String os = osName(osName);
    String arch = archName(osArch);
    for (Platform row : ROWS.libraries) {
      if (row.os.equals(os) && row.cLibrary.equals(cLibrary) && row.arch.equals(arch)) {
        return row;
      }
    }
    // musl names a directory of its own on Linux only, where it is an alternative to glibc.
    boolean musl = os.equals("linux") && cLibrary.equals(CLibrary.MUSL);
    String directory = musl ? os + "-" + CLibrary.MUSL + "-" + arch : os + "-" + arch;
    return new Platform(
        os, cLibrary, arch, directory, System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME));
  }

  /** The platforms that the table has a row for, in its order. */
  static List<Platform> libraries() {
    return ROWS.libraries;
  }

  /** The operating system of {@code os.name}: the first prefix of the table that it starts with. */
  static String osName(String osName) {
    String name = osName.toLowerCase(Locale.ROOT);
    for (Map.Entry<String, String> prefix : ROWS.osPrefixes.entrySet()) {
      if (name.startsWith(prefix.getKey())) {
        return prefix.getValue();
      }
    }
    return name.replaceAll("[^a-z0-9]", "");
  }

  /** The architecture of {@code os.arch}, by the table's names. */
  static String archName(String osArch) {
    String arch = osArch.toLowerCase(Locale.ROOT);
    String named = ROWS.archNames.get(arch);
    return named != null ? named : arch.replaceAll("[^a-z0-9_]", "");
  }

  /** The resource path of this platform's library in the jar. */
  String resource() {
    return "native/" + directory + "/" + file;
  }

  /** The rows of the table, by kind. */
  private record Table(
      Map<String, String> osPrefixes, Map<String, String> archNames, List<Platform> libraries) {
    static Table read() {
      String text;
      try {
        text = readResource();
      } catch (IOException e) {
        throw broken(e.toString());
      }
      Map<String, String> osPrefixes = new LinkedHashMap<>();
      Map<String, String> archNames = new LinkedHashMap<>();
      List<Platform> libraries = new ArrayList<>();
      for (String line : text.split("\n")) {
        String row = line.replaceFirst("#.*", "").strip();
        if (row.isEmpty()) {
          continue;
        }
        String[] fields = row.split("\\s+");
        switch (fields[0] + "/" + fields.length) {
          case "os/3" -> osPrefixes.put(fields[1], fields[2]);
          case "arch/3" -> archNames.put(fields[1], fields[2]);
          case "library/6" ->
              libraries.add(new Platform(fields[1], fields[2], fields[3], fields[4], fields[5]));
          case "no-form/3" -> {} // for the static checks of the libraries, not for loading
          default -> throw broken("malformed row '" + row + "'");
        }
      }
      return new Table(osPrefixes, archNames, List.copyOf(libraries));
    }

    // Read in a privileged block, as under a security manager the caller may not read the jar.
    @SuppressWarnings("removal")
    private static String readResource() throws IOException {
      try {
        return AccessController.doPrivileged(
            (PrivilegedExceptionAction<String>)
                () -> {
                  try (InputStream in = Platform.class.getResourceAsStream(TABLE)) {
                    if (in == null) {
                      throw new IOException("no such resource");
                    }
                    return new String(in.readAllBytes(), StandardCharsets.UTF_8);
                  }
                });
      } catch (PrivilegedActionException e) {
        throw (IOException) e.getException();
      }
    }

    private static UnsatisfiedLinkError broken(String why) {
      return new UnsatisfiedLinkError(
          "cannot load lib"
              + NativeLibraryLoader.LIBRARY_NAME
              + ": the table "
              + TABLE
              + " beside "
              + Platform.class.getName()
              + " in the jar cannot be read ("
              + why
              + "); to fix it, use a pentaq-sdf.jar as the build made it.");
    }
  }
}
