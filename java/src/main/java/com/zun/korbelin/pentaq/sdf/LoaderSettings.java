package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.util.Properties;

/**
 * The loader's two settings, the pinned library file and the extraction directory, as they apply
 * to the class loader that loaded this class: from the resource {@link
 * NativeLibraryLoader#SETTINGS_RESOURCE} at the root of its class path, else from the system
 * properties of the same names.
 *
 * <p>Contract: {@link #read()} reads the resource once and throws {@link UnsatisfiedLinkError}
 * only when the resource exists but cannot be read as a properties file. An empty value means
 * the default (the jar's own copy, {@code java.io.tmpdir}), and one in the resource means it
 * whatever the system property says. The remedies of the messages name only the settings that
 * would take effect: none that the resource overrides.
 */
record LoaderSettings(Setting pinned, ExtractionDirectory extraction) {
  /** The settings of this class loader. */
  static LoaderSettings read() {
    URL url = settingsResource();
    Properties resource = resourceSettings(url);
    Setting pinned = Setting.of(resource, url, NativeLibraryLoader.LIBRARY_PROPERTY);
    return new LoaderSettings(
        pinned,
        ExtractionDirectory.of(
            Setting.of(resource, url, NativeLibraryLoader.TMPDIR_PROPERTY), pinned));
  }

  /** Whether a file is pinned: the jar's copy is not to be looked for. */
  boolean pinsAFile() {
    return pinned.value() != null && !pinned.value().isEmpty();
  }

  /**
   * One setting as it applies to this class loader: from the resource at {@code resource}, else
   * from the system property ({@code resource} null); {@code value} is null when neither has it.
   */
  record Setting(String key, String value, URL resource) {
    static Setting of(Properties fromResource, URL resource, String key) {
      String value = fromResource.getProperty(key);
      if (value != null) {
        return new Setting(key, value.strip(), resource);
      }
      return new Setting(key, System.getProperty(key), null);
    }

    boolean fromResource() {
      return resource != null;
    }

    /** Where the setting came from, as the messages name it. */
    String origin() {
      return fromResource() ? key + " of " + resource : "-D" + key;
    }

    /** The setting with its value, as the messages name it. */
    String assignment() {
      return fromResource() ? key + "=" + value + " of " + resource : "-D" + key + "=" + value;
    }
  }

  /**
   * Where copies go: the tmpdir setting, else java.io.tmpdir; {@code name} is for messages, and
   * {@code remedy} and {@code pinRemedy} name the settings that can change it or do without it.
   */
  record ExtractionDirectory(String path, String name, String remedy, String pinRemedy) {
    static ExtractionDirectory of(Setting tmpdir, Setting pinned) {
      String pinRemedy = LoadMessages.pinRemedy(pinned);
      String remedy = LoadMessages.temporaryDirectoryRemedy(tmpdir, pinRemedy);
      if (tmpdir.value() != null && !tmpdir.value().isEmpty()) {
        return new ExtractionDirectory(tmpdir.value(), tmpdir.origin(), remedy, pinRemedy);
      }
      return new ExtractionDirectory(
          System.getProperty("java.io.tmpdir", ""), "java.io.tmpdir", remedy, pinRemedy);
    }

    /** The directory as the messages name it: {@code java.io.tmpdir (/tmp)}. */
    String described() {
      return name + " (" + path + ")";
    }
  }

  /** The settings of the resource, found through this class's loader; none if there is none. */
  private static Properties resourceSettings(URL url) {
    Properties settings = new Properties();
    if (url == null) {
      return settings;
    }
    try (InputStream in = url.openStream()) {
      settings.load(in);
    } catch (IOException | IllegalArgumentException e) {
      throw LoadMessages.failure(
          "cannot read " + url + ": " + e, "make it a readable properties file", e);
    }
    return settings;
  }

  private static URL settingsResource() {
    ClassLoader loader = LoaderSettings.class.getClassLoader();
    return loader == null
        ? ClassLoader.getSystemResource(NativeLibraryLoader.SETTINGS_RESOURCE)
        : loader.getResource(NativeLibraryLoader.SETTINGS_RESOURCE);
  }
}
