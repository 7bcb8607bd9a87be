package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/**
 * Runs with the classes alone, without the library inside the jar, and nothing on
 * java.library.path.
 */
class MissingLibraryTest {
  @Test
  void firstUseNamesThePlatformAndWhereItLooked() {
    String platform = BuildFacts.property("platform");

    UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class, SDF::version);

    String message = error.getMessage();
    assertTrue(message.contains("platform " + platform), message);
    assertTrue(message.contains("native/" + platform + "/libPentaqSDFClient.so"), message);
    assertTrue(message.contains("java.library.path"), message);
  }
}
