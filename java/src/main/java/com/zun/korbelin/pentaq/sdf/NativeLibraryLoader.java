package com.zun.korbelin.pentaq.sdf;

import java.io.InputStream;
import java.nio.file.Path;
import java.security.AccessController;
import java.security.PrivilegedAction;
import java.util.function.Supplier;

/**
 * Loads {@code libPentaqSDFClient} for the class loader that loaded this class, in the order that
 * docs/deploying.md describes: a pinned file, else the jar's own copy (under {@code
 * native/<directory>/} of the platform: {@link Platform}), else {@code java.library.path}. A copy
 * is extracted into a directory of its own, loaded and removed at once ({@link Extraction}). The
 * parts: {@link LoaderSettings} (what is pinned, where copies go), {@link Platform} (which copy of
 * the jar), {@link LoadSources} (the pinned file and {@code java.library.path}), {@link Extraction}
 * and {@link LeftoverSweep}, {@link ProcessIdentity} (who made an extraction directory), {@link
 * KeyCheckValue} and {@link LoadMessages}.
 *
 * <p>Contract: the loading happens in the static initializer, which the JVM runs once per class
 * loader and lets no other thread past until it has finished; {@link #ensureLoaded()} only
 * triggers it, and it calls nothing of {@link SDF}. It runs in a privileged block, so that under a
 * security manager the permissions granted to this jar suffice whatever code first touches {@link
 * SDF}. The check of a library loaded from outside the jar against the jar's key check value needs
 * the native method, so {@link SDF} makes it itself, last in its own initializer, through {@link
 * #warnOnAnotherKey(Supplier)}.
 */
final class NativeLibraryLoader {
  static final String LIBRARY_NAME = "PentaqSDFClient";

  /** The setting that pins the library file to load. */
  static final String LIBRARY_PROPERTY = "com.zun.korbelin.pentaq.sdf.library";

  /** The setting that names the directory copies are extracted into. */
  static final String TMPDIR_PROPERTY = "com.zun.korbelin.pentaq.sdf.tmpdir";

  /**
   * The resource, at the root of the class path that loads this class, whose settings apply to
   * that class loader alone and win over the system properties of the same names.
   */
  static final String SETTINGS_RESOURCE = "pentaq-sdf.properties";

  /** The resource beside this class that holds the key check value of the jar's build. */
  static final String KEY_CHECK_VALUE_RESOURCE = "key-check-value.txt";

  /** What {@link SDF#libraryFile()} puts before the entry name of the jar's own copy. */
  static final String JAR_PREFIX = "jar:";

  /**
   * What was loaded; {@code outsideTheJar} is the file to check the key of, or null, and {@code
   * pinRemedy} the remedy for it.
   */
  private record Loaded(String libraryFile, String outsideTheJar, String pinRemedy) {}

  private static final Loaded LOADED;

  static {
    LOADED = loadPrivileged();
  }

  private NativeLibraryLoader() {}

  /** Returns once the library is loaded; throws {@link UnsatisfiedLinkError} if it cannot be. */
  static void ensureLoaded() {}

  /** What {@link SDF#libraryFile()} returns. */
  static String libraryFile() {
    return LOADED.libraryFile();
  }

  /**
   * The platform as the jar names its native directories: {@code linux-x86_64}, {@code
   * linux-aarch64}, and so on; on Linux with musl as the C library {@code linux-musl-x86_64} and
   * {@code linux-musl-aarch64}.
   */
  static String platform() {
    return Platform.current().directory();
  }

  /** The resource path of the bundled library for this platform. */
  static String bundledResource() {
    return Platform.current().resource();
  }

  /**
   * Logs one warning if the library was loaded from outside the jar and {@code keyCheckValue},
   * which calls it, gives another value than the jar's build; throws {@link UnsatisfiedLinkError}
   * if that library has no decrypt method. For {@link SDF}'s initializer, once its fields are set.
   */
  // The security manager is gone from JDK 24 on, but JDK 17 to 23 can still run under one; its
  // AccessController is how a library lets its own grant decide, whoever calls it.
  @SuppressWarnings("removal")
  static void warnOnAnotherKey(Supplier<String> keyCheckValue) {
    if (LOADED.outsideTheJar() == null) {
      return;
    }
    AccessController.doPrivileged(
        (PrivilegedAction<Void>)
            () -> {
              warnOnAnotherKey(LOADED.outsideTheJar(), LOADED.pinRemedy(), keyCheckValue);
              return null;
            });
  }

  // The warning is logged here, so that the log names this class and method as its source.
  private static void warnOnAnotherKey(
      String file, String pinRemedy, Supplier<String> keyCheckValue) {
    String warning = KeyCheckValue.anotherKeyWarning(file, pinRemedy, keyCheckValue);
    if (warning != null) {
      System.getLogger(NativeLibraryLoader.class.getPackageName())
          .log(System.Logger.Level.WARNING, warning);
    }
  }

  @SuppressWarnings("removal")
  private static Loaded loadPrivileged() {
    return AccessController.doPrivileged((PrivilegedAction<Loaded>) NativeLibraryLoader::load);
  }

  private static Loaded load() {
    // First: a relocated copy has the settings' names relocated too.
    Relocation.check(NativeLibraryLoader.class);
    LoaderSettings settings = LoaderSettings.read();
    String pinRemedy = settings.extraction().pinRemedy();
    try {
      if (settings.pinsAFile()) {
        String library = LoadSources.pinned(settings.pinned(), settings.extraction()).toString();
        return new Loaded(library, library, pinRemedy);
      }
      String resourceName = bundledResource();
      InputStream bundled = NativeLibraryLoader.class.getResourceAsStream("/" + resourceName);
      if (bundled != null) {
        Extraction.load(
            LibraryCopy.fromStream(bundled), resourceName + " of the jar", settings.extraction());
        return new Loaded(JAR_PREFIX + resourceName, null, pinRemedy);
      }
      String library = LoadSources.libraryPath(resourceName, settings.extraction()).toString();
      return new Loaded(library, library, pinRemedy);
    } catch (IllegalCallerException e) {
      // System.load under --illegal-native-access=deny, without a grant to this module.
      throw LoadMessages.nativeAccessDenied(e);
    }
  }
}
