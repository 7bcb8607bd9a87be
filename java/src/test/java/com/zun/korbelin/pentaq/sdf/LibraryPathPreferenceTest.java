package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Path;
import java.util.Set;
import org.junit.jupiter.api.Test;

/**
 * Runs with the build's library directory on java.library.path and pentaq-sdf.jar, which carries
 * its own copy, on the class path: the copy on the path must be the one loaded.
 */
class LibraryPathPreferenceTest {
  @Test
  void loadsTheCopyOnTheLibraryPath() throws Exception {
    Path expected =
        BuildFacts.path("library.dir")
            .resolve(System.mapLibraryName(NativeLibraryLoader.LIBRARY_NAME))
            .toRealPath();
    SDFTest.assertDecryptsBouncyCastleCiphertext(256, 5);
    assertEquals(Set.of(expected), BuildFacts.mappedLibraries());
  }
}
