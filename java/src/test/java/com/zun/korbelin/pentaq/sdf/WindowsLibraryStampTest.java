package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.SecureRandom;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.jar.JarFile;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The stamp tool on the Windows DLL, a PE file, which it must stamp as it stamps an ELF library:
 * by its marker alone. The DLL is a key-less one that a Windows build made, named by the build's
 * SDF_WINDOWS_LIBRARY (./scripts/package leaves one in build-package/windows-x86_64/); without
 * that file the tests are skipped. Running the stamped DLL is for the suites under wine.
 */
class WindowsLibraryStampTest {
  private static final String ENTRY = "native/windows-x86_64/PentaqSDFClient.dll";

  private static Path dll;
  private static byte[] keyless;

  @BeforeAll
  static void keylessDll() throws IOException {
    String named = System.getProperty("sdf.test.windows.library", "");
    assumeTrue(
        !named.isEmpty() && Files.isRegularFile(Path.of(named)),
        "no Windows DLL '"
            + named
            + "': configure with -DSDF_WINDOWS_LIBRARY=<a key-less PentaqSDFClient.dll>, such as"
            + " build-package/windows-x86_64/PentaqSDFClient.dll after ./scripts/package");
    dll = Path.of(named);
    keyless = Files.readAllBytes(dll);
  }

  /** Random settings, and the DLL as stamping them must leave it: its block and checksum written. */
  private record Stamping(
      BuildSettings settings, Map<String, String> environment, byte[] stampedDll) {
    static Stamping random() {
      SecureRandom random = new SecureRandom();
      byte[] key = new byte[16];
      byte[] iv = new byte[16];
      random.nextBytes(key);
      random.nextBytes(iv);
      BuildSettings settings =
          new BuildSettings(HexFormat.of().formatHex(key), HexFormat.of().formatHex(iv));
      List<Integer> markers = SettingsBlock.markers(keyless);
      assertEquals(1, markers.size(), "settings blocks in " + dll);
      assertEquals(SettingsBlock.State.BLANK, SettingsBlock.state(keyless, markers.get(0)));
      byte[] stamped = keyless.clone();
      SettingsBlock.write(
          stamped,
          markers.get(0),
          settings.keyHex().getBytes(StandardCharsets.US_ASCII),
          settings.ivHex().getBytes(StandardCharsets.US_ASCII));
      PeChecksum.update(stamped);
      return new Stamping(
          settings,
          Map.of("SDF_DECRYPT_KEY_HEX", settings.keyHex(), "SDF_DECRYPT_IV_HEX", settings.ivHex()),
          stamped);
    }
  }

  /** The checksum as the stamp tool computes it is the one GNU ld wrote into the key-less DLL. */
  @Test
  void checksumIsTheLinkersForTheKeylessDll() {
    int field = PeChecksum.field(keyless);
    assertTrue(field > 0, "no checksum field found in " + dll);
    long linkers = 0;
    for (int i = 3; i >= 0; i--) {
      linkers = linkers << 8 | (keyless[field + i] & 0xff);
    }
    assertNotEquals(0, linkers, "the link wrote no checksum");
    assertEquals(linkers, PeChecksum.of(keyless, field));
    byte[] updated = keyless.clone();
    PeChecksum.update(updated);
    assertArrayEquals(keyless, updated);
  }

  @Test
  void dllNamedByItsFileIsStamped(@TempDir Path scratch) throws Exception {
    Stamping stamping = Stamping.random();
    Path out = scratch.resolve("PentaqSDFClient.dll");

    StampTest.Run run =
        StampTest.stamp(
            BuildFacts.path("keyless.jar"),
            stamping.environment(),
            "--library",
            dll.toString(),
            "--out",
            out.toString());

    assertEquals(0, run.status(), run.toString());
    assertEquals(KeyCheckValueTest.expected(stamping.settings()), run.line("key check value "));
    assertArrayEquals(stamping.stampedDll(), Files.readAllBytes(out));
  }

  /** A jar that carries the DLL as the package's does: by --platform, and the whole jar. */
  @Test
  void dllOfTheJarIsStampedByItsPlatformAndWithTheJar(@TempDir Path scratch) throws Exception {
    Stamping stamping = Stamping.random();
    String expected = KeyCheckValueTest.expected(stamping.settings());
    Path jar = withDll(BuildFacts.path("keyless.jar"), scratch.resolve("five-libraries.jar"));
    Path out = scratch.resolve("by-platform.dll");

    StampTest.Run byPlatform =
        StampTest.stamp(
            jar,
            stamping.environment(),
            "--platform",
            "windows-x86_64",
            "--out",
            out.toString());

    assertEquals(0, byPlatform.status(), byPlatform.toString());
    assertEquals(expected, byPlatform.line("key check value "));
    assertArrayEquals(stamping.stampedDll(), Files.readAllBytes(out));

    Path stampedJar = scratch.resolve("stamped.jar");
    StampTest.Run whole =
        StampTest.stamp(jar, stamping.environment(), "--out", stampedJar.toString());
    assertEquals(0, whole.status(), whole.toString());
    assertEquals(expected, whole.line("key check value "));
    try (JarFile stamped = new JarFile(stampedJar.toFile())) {
      assertArrayEquals(stamping.stampedDll(), JarStamping.read(stamped, stamped.getEntry(ENTRY)));
    }
  }

  /** {@code jar} with the key-less DLL added under its platform's directory, written to {@code to}. */
  private static Path withDll(Path jar, Path to) throws IOException {
    try (ZipFile in = new ZipFile(jar.toFile());
        ZipOutputStream out = new ZipOutputStream(Files.newOutputStream(to))) {
      for (ZipEntry entry : in.stream().toList()) {
        out.putNextEntry(new ZipEntry(entry.getName()));
        try (InputStream bytes = in.getInputStream(entry)) {
          bytes.transferTo(out);
        }
        out.closeEntry();
      }
      out.putNextEntry(new ZipEntry(ENTRY));
      out.write(keyless);
      out.closeEntry();
    }
    return to;
  }
}
