package com.zun.korbelin.pentaq.sdf;

/**
 * The loader's messages: every failure has the same frame, "cannot load libPentaqSDFClient (C
 * library ...) for platform ...: <what>; to fix it, <remedy>.", and the remedies and the key
 * warning are written here once.
 *
 * <p>Contract: pure functions of their arguments, the system properties they name and {@link
 * Platform#current()}; they build text and throw nothing.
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

  /** How to pin a library file, for the class loader or for the whole JVM. */
  static String pinRemedy() {
    return "pin a library with "
        + NativeLibraryLoader.LIBRARY_PROPERTY
        + "=<absolute path of a "
        + System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME)
        + " built for "
        + NativeLibraryLoader.platform()
        + "> in "
        + NativeLibraryLoader.SETTINGS_RESOURCE
        + " at the root of the application's class path, or with -D"
        + NativeLibraryLoader.LIBRARY_PROPERTY
        + "=<...> for the whole JVM";
  }

  /** How to name another extraction directory, or to do without one. */
  static String temporaryDirectoryRemedy() {
    return "set "
        + NativeLibraryLoader.TMPDIR_PROPERTY
        + "=<a directory this user may write, on a file system that allows executable mappings>"
        + " in "
        + NativeLibraryLoader.SETTINGS_RESOURCE
        + " or with -D"
        + NativeLibraryLoader.TMPDIR_PROPERTY
        + "=<...>, or start the JVM with -Djava.io.tmpdir=<such a directory> (in a servlet"
        + " container the start script sets java.io.tmpdir: CATALINA_TMPDIR for Tomcat, TMPDIR for"
        + " Jetty), or "
        + pinRemedy();
  }

  /** The warning for {@code file}, whose key check value {@code actual} is not the jar's. */
  static String anotherKey(String file, String actual, String expected) {
    return "pentaq-sdf: "
        + file
        + " has the key check value "
        + actual
        + ", but this pentaq-sdf.jar was built with "
        + expected
        + ": it decrypts under another key or IV than the jar's build";
  }

  /** On Linux, which C library this process runs on, as " (C library glibc)". */
  private static String cLibrary() {
    if (!Platform.osName(System.getProperty("os.name", "")).equals("linux")) {
      return "";
    }
    return " (" + CLibrary.description() + ")";
  }
}
