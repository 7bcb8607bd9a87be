package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.zip.ZipEntry;
import org.junit.jupiter.api.Test;

/**
 * The library holds its key and IV masked: neither their texts (in any case, whole or in aligned
 * pieces) nor the key's bytes appear in the library file, in the jar, or in any entry of the jar.
 * The search itself finds each of them once planted.
 */
class KeyInFilesTest {
  private static final List<KeyNeedles.Needle> NEEDLES = needles();

  private static List<KeyNeedles.Needle> needles() {
    List<KeyNeedles.Needle> needles = new ArrayList<>(KeyNeedles.settings(BuildFacts.settings()));
    needles.addAll(KeyNeedles.textPieces(BuildFacts.settings()));
    return needles;
  }

  @Test
  void theLibraryFileHoldsNeitherTheTextsNorTheBytes() throws Exception {
    byte[] library = Files.readAllBytes(BuildFacts.path("library"));
    assertEquals(Map.of(), found(library), "in " + BuildFacts.path("library"));
    // Where they are: each once, masked, with its mask before it.
    for (String text : List.of(BuildFacts.settings().keyHex(), BuildFacts.settings().ivHex())) {
      byte[] digits = text.getBytes(StandardCharsets.US_ASCII);
      assertEquals(1, LoadOrderTest.StrayBuild.maskedAt(library, digits).size());
    }
  }

  @Test
  void theJarAndEachOfItsEntriesHoldNeitherTheTextsNorTheBytes() throws Exception {
    Path jarFile = BuildFacts.path("jar");
    assertEquals(Map.of(), found(Files.readAllBytes(jarFile)), "in " + jarFile);
    int natives = 0;
    try (JarFile jar = new JarFile(jarFile.toFile())) {
      for (JarEntry entry : jar.stream().toList()) {
        byte[] contents;
        try (var in = jar.getInputStream(entry)) {
          contents = in.readAllBytes();
        }
        assertEquals(Map.of(), found(contents), "in " + entry.getName() + " of " + jarFile);
        if (entry.getName().startsWith("native/") && !entry.isDirectory()) {
          natives++;
          // The loader copies it out without an inflater, whose window would keep its bytes.
          assertEquals(ZipEntry.STORED, entry.getMethod(), entry.getName() + " is compressed");
        }
      }
    }
    assertTrue(natives > 0, "no library in " + jarFile);
  }

  @Test
  void theSearchFindsEachFormOncePlantedInTheLibrary() throws Exception {
    byte[] library = Files.readAllBytes(BuildFacts.path("library"));
    List<String> missed = new ArrayList<>();
    for (KeyNeedles.Needle needle : NEEDLES) {
      byte[] planted = library.clone();
      int at = library.length / 3;
      System.arraycopy(needle.bytes(), 0, planted, at, needle.bytes().length);
      Integer count = found(planted).get(needle.name());
      if (count == null || count < 1) {
        missed.add(needle.name());
      }
    }
    assertEquals(List.of(), missed, "planted but not found");
    assertFalse(NEEDLES.isEmpty());
  }

  private static Map<String, Integer> found(byte[] haystack) {
    return KeyNeedles.count(ByteBuffer.wrap(haystack), NEEDLES);
  }
}
