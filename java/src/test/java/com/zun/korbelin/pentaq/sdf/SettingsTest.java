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

  /** The directories of one case: the resource's, the property's and java.io.tmpdir. */
  private record Directories(Path resource, Path property, Path javaTmpdir, Path classes) {}

  enum Case {
    /** The resource pins the build's own file; the property's stray build is not used. */
    RESOURCE_PIN_WINS_OVER_THE_PROPERTY {
      @Override
      String expectedLibraryFile(Path library) {
        return library.toString();
      }

      @Override
      void set(ChildJvm child, Directories directories, Path library, Path stray)
          throws Exception {
        child
            .withOptions("-D" + LIBRARY + "=" + stray)
            .withSettingsResource(directories.classes(), LIBRARY + "=" + library + "\n");
      }
    },
    /** An empty pin in the resource means the jar's own copy, whatever the property says. */
    EMPTY_RESOURCE_PIN_MEANS_THE_JAR_COPY {
      @Override
      void set(ChildJvm child, Directories directories, Path library, Path stray)
          throws Exception {
        child
            .withOptions("-D" + LIBRARY + "=" + stray)
            .withSettingsResource(directories.classes(), LIBRARY + "=\n");
      }
    },
    RESOURCE_TMPDIR_WINS_OVER_THE_PROPERTY {
      @Override
      Path expectedDirectory(Directories directories) {
        return directories.resource();
      }

      @Override
      void set(ChildJvm child, Directories directories, Path library, Path stray)
          throws Exception {
        child
            .withOptions("-D" + TMPDIR + "=" + directories.property())
            .withSettingsResource(
                directories.classes(), TMPDIR + "=" + directories.resource() + "\n");
      }
    },
    PROPERTY_TMPDIR_WINS_OVER_JAVA_IO_TMPDIR {
      @Override
      Path expectedDirectory(Directories directories) {
        return directories.property();
      }

      @Override
      void set(ChildJvm child, Directories directories, Path library, Path stray) {
        child.withOptions("-D" + TMPDIR + "=" + directories.property());
      }
    },
    /** An empty directory in the resource means java.io.tmpdir, as an empty pin means the jar. */
    EMPTY_RESOURCE_TMPDIR_MEANS_JAVA_IO_TMPDIR {
      @Override
      void set(ChildJvm child, Directories directories, Path library, Path stray)
          throws Exception {
        child
            .withOptions("-D" + TMPDIR + "=" + directories.property())
            .withSettingsResource(directories.classes(), TMPDIR + "=\n");
      }
    };

    abstract void set(ChildJvm child, Directories directories, Path library, Path stray)
        throws Exception;

    /** The jar's own copy unless a case pins. */
    String expectedLibraryFile(Path library) {
      return "jar:native/" + BuildFacts.property("platform") + "/libPentaqSDFClient.so";
    }

    /** Where the jar's copy must have been extracted: java.io.tmpdir unless a case says. */
    Path expectedDirectory(Directories directories) {
      return directories.javaTmpdir();
    }
  }

  @ParameterizedTest
  @EnumSource(Case.class)
  void settingComesFromTheResourceThenThePropertyThenTheDefault(
      Case setting, @TempDir Path scratch) throws Exception {
    Directories directories =
        new Directories(
            Files.createDirectory(scratch.resolve("from-resource")),
            Files.createDirectory(scratch.resolve("from-property")),
            Files.createDirectory(scratch.resolve("java-io-tmpdir")),
            scratch.resolve("classes"));
    Path library = BuildFacts.path("library").toRealPath();
    Path stray = LoadOrderTest.StrayBuild.create(scratch.resolve("stray"));
    ChildJvm child = new ChildJvm(directories.javaTmpdir()).withJar(BuildFacts.path("jar"));
    setting.set(child, directories, library, stray);

    ChildJvm.Result result = child.run(LoadingProbe.class, "use");

    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    String expectedFile = setting.expectedLibraryFile(library);
    assertEquals(expectedFile, result.line("library file "), result.toString());
    String mapped = result.line("mapped ");
    if (expectedFile.startsWith("jar:")) {
      Path extractedInto = setting.expectedDirectory(directories).toRealPath();
      assertTrue(mapped.startsWith(extractedInto + "/pentaq-sdf-"), mapped);
      assertTrue(mapped.contains(" deleted=true"), mapped);
    } else {
      assertTrue(mapped.startsWith(library + " deleted=false"), mapped);
    }
    for (Path directory :
        List.of(directories.resource(), directories.property(), directories.javaTmpdir())) {
      assertEquals(List.of(), ChildJvm.entries(directory), directory.toString());
    }
  }
}
