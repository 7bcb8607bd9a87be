package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.io.PrintStream;
import java.net.URISyntaxException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * The stamp tool, the jar's main class: writes the key and IV into the settings block of the
 * libraries of a key-less pentaq-sdf jar, where the jar is deployed (docs/deploying.md). It never
 * loads a library.
 *
 * <pre>
 * java -jar pentaq-sdf.jar stamp --out FILE                   a stamped copy of the jar
 * java -jar pentaq-sdf.jar stamp --platform NAME --out FILE   its library for NAME, stamped
 * java -jar pentaq-sdf.jar stamp --library IN --out FILE      any file with one settings block
 * </pre>
 *
 * <p>The key and IV come from {@code SDF_DECRYPT_KEY_HEX} and {@code SDF_DECRYPT_IV_HEX}, or from
 * the files of {@code --key-file} and {@code --iv-file}. {@code --group} lets the key files and the
 * output be read by their group; {@code --force} stamps again what is stamped. The tool prints the
 * SHA-256 of what it read and the key check value, and exits with 0, 2 for a usage error, or 1.
 * The digits read from a file, their bytes and the stamped libraries' buffers are wiped once used;
 * a variable's value stays in the strings the JDK keeps of the environment, which nothing wipes,
 * and the libraries pass through the JDK's zip and stream buffers, masked.
 */
public final class Stamp {
  /** A failure the tool reports as a message and exit status 1, or 2 for a usage error. */
  static final class Failure extends Exception {
    private static final long serialVersionUID = 1L;
    final int status;

    Failure(String message) {
      this(message, 1);
    }

    private Failure(String message, int status) {
      super(message);
      this.status = status;
    }
  }

  private static final String USAGE =
      "usage: java -jar pentaq-sdf.jar stamp [--platform NAME | --library FILE] --out FILE"
          + " [--key-file FILE] [--iv-file FILE] [--group] [--force]";

  private Stamp() {}

  /**
   * Runs the tool.
   *
   * @param args the command line, as above
   */
  public static void main(String[] args) {
    System.exit(run(args, System.out, System.err));
  }

  static Failure usage(String message) {
    return new Failure(message, 2);
  }

  /** The options of one run. */
  private static final class Options {
    Path out;
    Path library;
    String platform;
    Path keyFile;
    Path ivFile;
    boolean group;
    boolean force;

    Options(String[] args) throws Failure {
      if (args.length == 0 || !args[0].equals("stamp")) {
        throw usage("the one command is stamp");
      }
      for (int i = 1; i < args.length; i++) {
        String option = args[i];
        switch (option) {
          case "--group" -> group = true;
          case "--force" -> force = true;
          case "--out", "--library", "--platform", "--key-file", "--iv-file" -> {
            if (i + 1 == args.length) {
              throw usage(option + " needs a value");
            }
            set(option, args[++i]);
          }
          default -> throw usage("unknown option " + option);
        }
      }
      if (out == null) {
        throw usage("--out FILE is required");
      }
      if (library != null && platform != null) {
        throw usage("give --platform or --library, not both");
      }
      if (group && Platform.isWindows()) {
        throw usage(
            "--group has no form on Windows: the files are their owner's alone; grant a group"
                + " read access with icacls once the output is written");
      }
    }

    private void set(String option, String value) throws Failure {
      switch (option) {
        case "--out" -> out = Path.of(value);
        case "--library" -> library = Path.of(value);
        case "--platform" -> platform = value;
        case "--key-file" -> keyFile = Path.of(value);
        default -> ivFile = Path.of(value);
      }
    }
  }

  static int run(String[] args, PrintStream out, PrintStream err) {
    try {
      Options options = new Options(args);
      try (StampSettings settings =
          StampSettings.read(options.keyFile, options.ivFile, options.group)) {
        String keyCheckValue = settings.keyCheckValue();
        if (options.library != null) {
          stampFile(options, settings, out);
        } else {
          stampJar(options, settings, keyCheckValue, out);
        }
        out.println("key check value " + keyCheckValue);
      }
      return 0;
    } catch (Failure e) {
      err.println("stamp: " + e.getMessage());
      if (e.status == 2) {
        err.println(USAGE);
      }
      return e.status;
    }
  }

  private static void stampFile(Options options, StampSettings settings, PrintStream out)
      throws Failure {
    byte[] file;
    boolean executable;
    try {
      file = Files.readAllBytes(options.library);
      executable = Files.isExecutable(options.library);
    } catch (IOException e) {
      throw new Failure("cannot read --library " + options.library + ": " + e);
    }
    out.println("sha256 " + sha256(file) + "  " + options.library);
    try {
      stampLibrary(file, options.library.toString(), settings, options.force);
      StampOutput.write(options.out, options.group, executable, stream -> stream.write(file));
      out.println("stamped " + options.out);
    } finally {
      Arrays.fill(file, (byte) 0);
    }
  }

  private static void stampJar(
      Options options, StampSettings settings, String keyCheckValue, PrintStream out)
      throws Failure {
    Path jarFile = ownJar();
    out.println("sha256 " + sha256(jarFile) + "  " + jarFile);
    try (ZipFile jar = new ZipFile(jarFile.toFile())) {
      if (options.platform == null) {
        int[] count = {0};
        StampOutput.write(
            options.out,
            options.group,
            false,
            stream ->
                count[0] =
                    JarStamping.write(jar, stream, settings, keyCheckValue, options.force));
        out.println("stamped " + count[0] + " libraries into " + options.out);
        return;
      }
      ZipEntry entry = platformEntry(jar, options.platform);
      byte[] file = JarStamping.read(jar, entry);
      try {
        stampLibrary(file, entry.getName(), settings, options.force);
        StampOutput.write(options.out, options.group, false, stream -> stream.write(file));
        out.println("stamped " + entry.getName() + " into " + options.out);
      } finally {
        Arrays.fill(file, (byte) 0);
      }
    } catch (IOException e) {
      throw new Failure("cannot read " + jarFile + ": " + e);
    }
  }

  private static ZipEntry platformEntry(ZipFile jar, String platform) throws Failure {
    String prefix = JarStamping.NATIVE_PREFIX + platform + "/";
    StringBuilder platforms = new StringBuilder();
    ZipEntry found = null;
    for (ZipEntry library : JarStamping.libraries(jar)) {
      String name = library.getName();
      if (name.startsWith(prefix) && name.indexOf('/', prefix.length()) < 0) {
        found = library;
      }
      platforms.append(platforms.length() == 0 ? "" : ", ").append(name.split("/")[1]);
    }
    if (found == null) {
      throw usage("the jar holds no library for --platform " + platform + "; it has " + platforms);
    }
    return found;
  }

  /**
   * Stamps the one settings block of {@code file}, which {@code name} names in messages, and the
   * checksum of a PE image ({@link PeChecksum}).
   */
  static void stampLibrary(byte[] file, String name, StampSettings settings, boolean force)
      throws Failure {
    List<Integer> markers = SettingsBlock.markers(file);
    if (markers.isEmpty()) {
      throw new Failure(name + " has no settings block: not a key-less libPentaqSDFClient");
    }
    if (markers.size() > 1) {
      throw new Failure(
          name + " holds the settings block's marker " + markers.size() + " times, not once");
    }
    int at = markers.get(0);
    switch (SettingsBlock.state(file, at)) {
      case STAMPED -> {
        if (!force) {
          throw new Failure(name + " is stamped already: give --force to stamp it again");
        }
      }
      case DAMAGED ->
          throw new Failure(name + " has a settings block that is neither blank nor stamped");
      default -> {}
    }
    SettingsBlock.write(file, at, settings.keyDigits, settings.ivDigits);
    PeChecksum.update(file);
  }

  /** The jar this class was loaded from. */
  private static Path ownJar() throws Failure {
    try {
      Path jar = Path.of(Stamp.class.getProtectionDomain().getCodeSource().getLocation().toURI());
      if (Files.isRegularFile(jar)) {
        return jar;
      }
    } catch (URISyntaxException | RuntimeException e) {
      // Said below.
    }
    throw usage("not run from a pentaq-sdf jar: give --library FILE");
  }

  private static String sha256(byte[] bytes) {
    return HexFormat.of().formatHex(sha256().digest(bytes));
  }

  private static String sha256(Path file) throws Failure {
    MessageDigest digest = sha256();
    ByteBuffer chunk = ByteBuffer.allocate(LibraryCopy.CHUNK_BYTES);
    try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ)) {
      while (in.read(chunk) >= 0) {
        chunk.flip();
        digest.update(chunk);
        chunk.clear();
      }
    } catch (IOException e) {
      throw new Failure("cannot read " + file + ": " + e);
    }
    return HexFormat.of().formatHex(digest.digest());
  }

  private static MessageDigest sha256() {
    try {
      return MessageDigest.getInstance("SHA-256");
    } catch (NoSuchAlgorithmException e) {
      throw new IllegalStateException("every JDK has SHA-256", e);
    }
  }
}
