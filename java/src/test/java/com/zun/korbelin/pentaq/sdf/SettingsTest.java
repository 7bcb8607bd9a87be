package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * Where each setting comes from: pentaq-sdf.properties of the class path first, then the system
 * property of the same name, then the default (the jar's own copy; java.io.tmpdir). Each case runs
 * in a child JVM with the build's jar, whose own copy would decrypt correctly too: the mapped file
 * tells which copy was loaded.
 */
class SettingsTest {
  private static final String LIBRARY = NativeLibraryLoader.LIBRARY_PROPERTY;
  private static final String TMPDIR = NativeLibraryLoader.TMPDIR_PROPERTY;
  private static final String LIBRARY_FILE =
      System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME);

  /** The files and directories of one case. */
  private record Places(
      Path resourceDirectory,
      Path propertyDirectory,
      Path javaTmpdir,
      Path classes,
      Path library,
      Path stray) {}

  /** What a setting's value names, or where the library must be loaded from. */
  enum Value {
    /** The stray build of LoadOrderTest, which would decrypt wrong here. */
    STRAY,
    /** The build's own library file, not a copy. */
    OWN_LIBRARY,
    /** An empty value: the default. */
    EMPTY,
    RESOURCE_DIRECTORY,
    PROPERTY_DIRECTORY,
    JAVA_IO_TMPDIR;

    /** The value as pentaq-sdf.properties holds it: a backslash of a Windows path escaped. */
    String inResource(Places places) {
      return in(places).replace("\\", "\\\\");
    }

    String in(Places places) {
      return switch (this) {
        case STRAY -> places.stray().toString();
        case OWN_LIBRARY -> places.library().toString();
        case EMPTY -> "";
        case RESOURCE_DIRECTORY -> places.resourceDirectory().toString();
        case PROPERTY_DIRECTORY -> places.propertyDirectory().toString();
        case JAVA_IO_TMPDIR -> places.javaTmpdir().toString();
      };
    }
  }

  /**
   * One setting with a value in the system property and one in the resource (none if null), and
   * where the library must then come from: the build's own file, or the jar's copy extracted into
   * a directory.
   */
  enum Case {
    /** The resource pins the build's own file; the property's stray build is not used. */
    RESOURCE_PIN_WINS_OVER_THE_PROPERTY(LIBRARY, Value.STRAY, Value.OWN_LIBRARY, Value.OWN_LIBRARY),
    /** An empty pin in the resource means the jar's own copy, whatever the property says. */
    EMPTY_RESOURCE_PIN_MEANS_THE_JAR_COPY(LIBRARY, Value.STRAY, Value.EMPTY, Value.JAVA_IO_TMPDIR),
    RESOURCE_TMPDIR_WINS_OVER_THE_PROPERTY(
        TMPDIR, Value.PROPERTY_DIRECTORY, Value.RESOURCE_DIRECTORY, Value.RESOURCE_DIRECTORY),
    PROPERTY_TMPDIR_WINS_OVER_JAVA_IO_TMPDIR(
        TMPDIR, Value.PROPERTY_DIRECTORY, null, Value.PROPERTY_DIRECTORY),
    /** An empty directory in the resource means java.io.tmpdir, as an empty pin means the jar. */
    EMPTY_RESOURCE_TMPDIR_MEANS_JAVA_IO_TMPDIR(
        TMPDIR, Value.PROPERTY_DIRECTORY, Value.EMPTY, Value.JAVA_IO_TMPDIR),
    /** An empty system property means the default too, for either setting. */
    EMPTY_PROPERTY_PIN_MEANS_THE_JAR_COPY(LIBRARY, Value.EMPTY, null, Value.JAVA_IO_TMPDIR),
    EMPTY_PROPERTY_TMPDIR_MEANS_JAVA_IO_TMPDIR(TMPDIR, Value.EMPTY, null, Value.JAVA_IO_TMPDIR);

    final String setting;
    final Value property;
    final Value resource;
    final Value loadedFrom;

    Case(String setting, Value property, Value resource, Value loadedFrom) {
      this.setting = setting;
      this.property = property;
      this.resource = resource;
      this.loadedFrom = loadedFrom;
    }
  }

  @ParameterizedTest
  @EnumSource(Case.class)
  void settingComesFromTheResourceThenThePropertyThenTheDefault(
      Case setting, @TempDir Path scratch) throws Exception {
    Places places =
        new Places(
            Files.createDirectory(scratch.resolve("from-resource")),
            Files.createDirectory(scratch.resolve("from-property")),
            Files.createDirectory(scratch.resolve("java-io-tmpdir")),
            scratch.resolve("classes"),
            BuildFacts.path("library").toRealPath(),
            LoadOrderTest.StrayBuild.create(scratch.resolve("stray")));
    ChildJvm child =
        new ChildJvm(places.javaTmpdir())
            .withJar(BuildFacts.path("jar"))
            .withOptions("-D" + setting.setting + "=" + setting.property.in(places));
    if (setting.resource != null) {
      child.withSettingsResource(
          places.classes(), setting.setting + "=" + setting.resource.inResource(places) + "\n");
    }

    ChildJvm.Result result = child.run(LoadingProbe.class, "use");

    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    if (setting.loadedFrom == Value.OWN_LIBRARY) {
      assertEquals(places.library().toString(), result.line("library file "), result.toString());
      if (!ChildJvm.onWindows()) {
        String mapped = result.line("mapped ");
        assertTrue(mapped.startsWith(places.library() + " deleted=false"), mapped);
      }
    } else {
      assertEquals(
          "jar:native/" + BuildFacts.property("platform") + "/" + LIBRARY_FILE,
          result.line("library file "),
          result.toString());
      result.assertCopyIn(Path.of(setting.loadedFrom.in(places)));
    }
    for (Path directory :
        List.of(places.resourceDirectory(), places.propertyDirectory(), places.javaTmpdir())) {
      // On Windows the copy stays where it was loaded from, which assertCopyIn has checked.
      if (ChildJvm.onWindows() && directory.toString().equals(setting.loadedFrom.in(places))) {
        continue;
      }
      assertEquals(List.of(), ChildJvm.entries(directory), directory.toString());
    }
  }
}
