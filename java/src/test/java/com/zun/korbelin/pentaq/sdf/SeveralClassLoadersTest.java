package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * Two applications of one container, each with its own class loader over the jar, use SDF at the
 * same time. The JDK gives a library file to one class loader only, so the second must get a
 * private copy of the same file.
 */
class SeveralClassLoadersTest {
  enum Source {
    /** The build's library pinned by the property; the jar has its own copy too. */
    PINNED_BY_PROPERTY,
    /** A jar without a copy for this platform, and the build's library on java.library.path. */
    LIBRARY_PATH
  }

  @ParameterizedTest
  @EnumSource(Source.class)
  void bothLoadersDecryptWithTheSameFile(
      Source source, @TempDir Path scratch) throws Exception {
    assumeTrue(
        source == Source.PINNED_BY_PROPERTY || !ChildJvm.onWindows(),
        "skipped on Windows: its build makes no jar without the library");
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));
    Path library = BuildFacts.path("library").toRealPath();
    ChildJvm child = new ChildJvm(temporary);
    String jar;
    if (source == Source.PINNED_BY_PROPERTY) {
      child.withOptions("-D" + NativeLibraryLoader.LIBRARY_PROPERTY + "=" + library);
      jar = BuildFacts.property("jar");
    } else {
      child.withLibraryPath(library.getParent().toString());
      jar = BuildFacts.property("classes.jar");
    }

    ChildJvm.Result result = child.run(LoadingProbe.class, "two-loaders", jar);

    result.assertClean();
    assertEquals("true", result.line("first decrypts "), result.toString());
    assertEquals("true", result.line("second decrypts "), result.toString());
    assertEquals("true", result.line("first again decrypts "), result.toString());
    // Both name the one file, though the second loaded a private copy of it.
    assertEquals(
        List.of(library.toString(), library.toString()), result.lines("library file "));
    if (ChildJvm.onWindows()) {
      // Windows keeps the second loader's copy, and nothing else, under java.io.tmpdir.
      result.assertCopyIn(temporary);
      return;
    }
    // The first loader holds the file itself, the second a removed copy under java.io.tmpdir.
    String privateCopy = temporary.toRealPath().resolve("pentaq-sdf-").toString();
    List<String> mapped = result.lines("mapped ");
    assertEquals(2, mapped.size(), result.toString());
    assertEquals(
        1,
        mapped.stream().filter(line -> line.startsWith(library + " deleted=false")).count(),
        result.toString());
    assertEquals(
        1,
        mapped.stream()
            .filter(line -> line.startsWith(privateCopy) && line.contains(" deleted=true"))
            .count(),
        result.toString());
    assertEquals(List.of(), ChildJvm.entries(temporary));
  }
}
