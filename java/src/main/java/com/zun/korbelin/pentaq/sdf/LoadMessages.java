package com.zun.korbelin.pentaq.sdf;

/**
 * The loader's messages: every failure has the same frame, "cannot load libPentaqSDFClient (C
 * library ...) for platform ...: <what>; to fix it, <remedy>.", and the remedies and the key
 * warning are written here once.
 *
 * <p>Contract: pure functions of their arguments, the system properties they name, {@link
 * Platform#current()} and the file of this jar; they build text and throw nothing.
 */
final class LoadMessages {
  private LoadMessages() {}

  /** The error for a load that failed: {@code what} went wrong and {@code remedy} fixes it. */
  static UnsatisfiedLinkError failure(String what, String remedy, Throwable cause) {
    UnsatisfiedLinkError error =
        new UnsatisfiedLinkError(
            "cannot load lib"
                + NativeLibraryLoader.LIBRARY_NAME
                + cLibrary()
                + " for platform "
                + NativeLibraryLoader.platform()
                + ": "
                + what
                + "; to fix it, "
                + remedy
                + ".");
    if (cause != null) {
      error.initCause(cause);
    }
    return error;
  }

  /**
   * The error for a key-less library, whose settings block was never stamped: {@code origin} names
   * it, and the remedy is the stamp tool of this jar.
   */
  static UnsatisfiedLinkError unstamped(String origin, String pinRemedy) {
    String jar = ownJar();
    return failure(
        origin
            + " is key-less: its settings block was never stamped with a key and IV, so it would"
            + " decrypt nothing",
        "stamp the jar where it is deployed, with the key and IV in SDF_DECRYPT_KEY_HEX and"
            + " SDF_DECRYPT_IV_HEX or in the files of --key-file and --iv-file: `java -jar "
            + jar
            + " stamp --out <stamped jar>`, and deploy the stamped jar; or stamp a library file,"
            + " `java -jar "
            + jar
            + " stamp --platform "
            + NativeLibraryLoader.platform()
            + " --out <file>`, and "
            + pinRemedy
            + " (docs/deploying.md)",
        null);
  }

  /** The file of this jar, for a command to run on it. */
  private static String ownJar() {
    try {
      java.security.CodeSource source = LoadMessages.class.getProtectionDomain().getCodeSource();
      if (source != null && "file".equals(source.getLocation().getProtocol())) {
        return java.nio.file.Path.of(source.getLocation().toURI()).toString();
      }
    } catch (java.net.URISyntaxException | RuntimeException e) {
      // Named generically below.
    }
    return "pentaq-sdf.jar";
  }

  /**
   * How to pin a library file, for the class loader or for the whole JVM, where {@code pinned}
   * says how it is set now: only in the resource, if the resource set it (even to nothing), since
   * the resource wins over the system property.
   */
  static String pinRemedy(LoaderSettings.Setting pinned) {
    String remedy =
        "pin a library with "
            + NativeLibraryLoader.LIBRARY_PROPERTY
            + "=<absolute path of a "
            + System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME)
            + " built for "
            + NativeLibraryLoader.platform()
            + "> in ";
    if (pinned.fromResource()) {
      return remedy + pinned.resource();
    }
    return remedy
        + NativeLibraryLoader.SETTINGS_RESOURCE
        + " at the root of the application's class path, or with -D"
        + NativeLibraryLoader.LIBRARY_PROPERTY
        + "=<...> for the whole JVM";
  }

  /**
   * How to name another extraction directory where {@code tmpdir} says how it is set now, or to
   * do without one ({@code pinRemedy}): only the settings that would take effect.
   */
  static String temporaryDirectoryRemedy(LoaderSettings.Setting tmpdir, String pinRemedy) {
    String setting =
        "set "
            + NativeLibraryLoader.TMPDIR_PROPERTY
            + "=<an absolute directory that only this user may change, on a file system that"
            + " allows executable mappings> in ";
    boolean set = tmpdir.value() != null && !tmpdir.value().isEmpty();
    if (tmpdir.fromResource()) {
      setting += tmpdir.resource();
    } else {
      setting +=
          NativeLibraryLoader.SETTINGS_RESOURCE
              + " or with -D"
              + NativeLibraryLoader.TMPDIR_PROPERTY
              + "=<...>";
    }
    if (!set) {
      setting +=
          ", or start the JVM with -Djava.io.tmpdir=<such a directory> (in a servlet container"
              + " the start script sets java.io.tmpdir: CATALINA_TMPDIR for Tomcat, TMPDIR for"
              + " Jetty)";
    }
    return setting + ", or " + pinRemedy;
  }

  /**
   * The error for a JVM that denies this module native access: {@code --illegal-native-access=deny}
   * from JDK 24 on.
   */
  static UnsatisfiedLinkError nativeAccessDenied(IllegalCallerException e) {
    Module module = NativeLibraryLoader.class.getModule();
    String name = module.isNamed() ? module.getName() : "ALL-UNNAMED";
    return failure(
        "this JVM denies native access to "
            + (module.isNamed() ? "the module " + name : "the class path")
            + " (" + e.getMessage() + ")",
        "start the JVM with --enable-native-access=" + name
            + (module.isNamed() ? "" : " (an executable jar: Enable-Native-Access: ALL-UNNAMED"
                + " in its manifest)"),
        e);
  }

  /** The warning for {@code file}, whose key check value {@code actual} is not the jar's. */
  static String anotherKey(String file, String actual, String expected) {
    return "pentaq-sdf: "
        + file
        + " has the key check value "
        + actual
        + ", but this pentaq-sdf.jar was stamped with "
        + expected
        + ": it decrypts under another key or IV than the jar's";
  }

  /** On Linux, which C library this process runs on, as " (C library glibc)". */
  private static String cLibrary() {
    if (!Platform.osName(System.getProperty("os.name", "")).equals("linux")) {
      return "";
    }
    return " (" + CLibrary.description() + ")";
  }
}
