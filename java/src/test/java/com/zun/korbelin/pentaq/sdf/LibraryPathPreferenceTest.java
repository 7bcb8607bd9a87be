package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Path;
import java.util.Random;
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
    byte[] plaintext = SDFTest.randomBytes(new Random(5), 256);
    byte[] ciphertext = SDFTest.encrypt(plaintext, false);
    byte[] out = new byte[plaintext.length];
    MyLong count = new MyLong();

    SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);

    assertEquals(plaintext.length, count.value);
    assertArrayEquals(plaintext, out);
    assertEquals(Set.of(expected), BuildFacts.mappedLibraries());
  }
}
