package com.zun.korbelin.pentaq.sdf.integration;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import com.zun.korbelin.pentaq.sdf.kit.DecryptAppRun;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.function.Function;
import java.util.function.UnaryOperator;
import java.util.jar.Attributes;
import java.util.jar.JarFile;
import java.util.jar.Manifest;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * tests/forms' DecryptApp in the jars users ship, as setup.sh built them with Maven: a Spring Boot
 * executable jar (pentaq-sdf nested in BOOT-INF/lib, loaded through Boot's own class loader) and
 * three shaded jars (pentaq-sdf's classes and library merged in, its manifest merged away; one
 * relocates nothing, one everything under com but com.zun.korbelin, one com.zun.korbelin too).
 * Each runs with {@code java -jar} under -Xcheck:jni on this test's JDK and must decrypt, or for
 * the last fail at its first use saying how to fix the relocation, without a single JVM warning.
 */
class ShippedJarsTest {
  private static final String KEY_CHECK_VALUE_RESOURCE =
      "com/zun/korbelin/pentaq/sdf/key-check-value.txt";
  private static final String ENABLE_NATIVE_ACCESS = "Enable-Native-Access";
  /** Warnings on restricted methods came with JDK 24 (JEP 472). */
  private static final int FIRST_WARNING_RELEASE = 24;

  private static final BouncyCastleSm4 REFERENCE =
      new BouncyCastleSm4(BuildSettings.fromProperty("sdf.test.settings"));

  /** The manifest's Enable-Native-Access is the grant on JDK 24 and later: no flag is given. */
  @Test
  void bootJarDecryptsWithJavaJar(@TempDir Path scratch) throws Exception {
    Path boot = formsJar("boot");
    assertEquals("ALL-UNNAMED", mainAttributes(boot).getValue(ENABLE_NATIVE_ACCESS));

    DecryptAppRun.Result run = runJar(boot, scratch);

    assertDecryptedCleanly(run, jarCopy());
    assertEquals(jarKeyCheckValue(), run.value("key check value"));
  }

  /** What the manifest attribute does: without it, JDK 24 and later warn at the load. */
  @Test
  void bootJarWithoutTheManifestAttributeWarnsFromJdk24(@TempDir Path scratch) throws Exception {
    Path bare = scratch.resolve("boot-without-grant.jar");
    copyJar(
        formsJar("boot"),
        bare,
        entry -> null,
        manifest -> {
          manifest.getMainAttributes().remove(new Attributes.Name(ENABLE_NATIVE_ACCESS));
          return manifest;
        });

    DecryptAppRun.Result run = runJar(bare, scratch);

    assertTrue(run.decrypted(), run.toString());
    boolean warned =
        run.jvmProblems().stream().anyMatch(line -> line.contains("--enable-native-access"));
    assertEquals(
        Runtime.version().feature() >= FIRST_WARNING_RELEASE,
        warned,
        run.toString().replace("WARNING", "(warning)"));
  }

  /**
   * Shading merges pentaq-sdf's manifest away, and its key check value with it; the resource
   * beside SDF.class keeps it. The second jar relocates everything under com but
   * com.zun.korbelin, as the docs say to.
   */
  @ParameterizedTest
  @ValueSource(strings = {"shaded", "relocated-but-sdf"})
  void shadedJarDecryptsAndKeepsTheKeyCheckValueInItsResource(String form, @TempDir Path scratch)
      throws Exception {
    Path shaded = formsJar(form);
    assertNull(mainAttributes(shaded).getValue("Pentaq-Key-Check-Value"));
    assertEquals(jarKeyCheckValue() + "\n", resource(shaded, KEY_CHECK_VALUE_RESOURCE));

    DecryptAppRun.Result run = runJar(shaded, scratch);

    assertDecryptedCleanly(run, jarCopy());
    assertEquals(jarKeyCheckValue(), run.value("key check value"));
  }

  /**
   * With the library pinned (a setting whose name a relocation that took com.zun.korbelin would
   * have renamed), the shaded jar checks it against the resource's value: the build's own library
   * passes in silence, and a resource that names another value gets the warning.
   */
  @ParameterizedTest
  @ValueSource(strings = {"shaded", "relocated-but-sdf"})
  void shadedJarChecksAPinnedLibraryAgainstItsResource(String form, @TempDir Path scratch)
      throws Exception {
    String library = Path.of(System.getProperty("sdf.test.library")).toRealPath().toString();
    String pin = "-Dcom.zun.korbelin.pentaq.sdf.library=" + library;
    Path shaded = formsJar(form);

    DecryptAppRun.Result own = runJar(shaded, scratch, pin);
    assertDecryptedCleanly(own, library);

    Path otherValue = scratch.resolve("shaded-other-value.jar");
    copyJar(
        shaded,
        otherValue,
        entry -> entry.equals(KEY_CHECK_VALUE_RESOURCE) ? "000000\n" : null,
        UnaryOperator.identity());
    DecryptAppRun.Result other = runJar(otherValue, scratch, pin);
    assertTrue(other.decrypted(), other.toString());
    assertEquals(List.of(), other.jvmProblems(), other.toString());
    String warning =
        "WARNING: pentaq-sdf: "
            + library
            + " has the key check value "
            + jarKeyCheckValue()
            + ", but this pentaq-sdf.jar was stamped with 000000";
    long warnings = other.errors().lines().filter(line -> line.startsWith(warning)).count();
    assertEquals(1, warnings, other.toString());
  }

  /**
   * A jar that relocates com.zun.korbelin too fails at the first use of SDF, before it reads a
   * setting: with no pin, with the pin under its own name (which the relocated copy no longer
   * reads) and under the relocated name. The error names the package's new place and the exclude
   * that fixes it; the JVM neither crashes nor warns.
   */
  @ParameterizedTest(name = "pin property \"{0}\"")
  @ValueSource(
      strings = {
        "",
        "com.zun.korbelin.pentaq.sdf.library",
        "shaded.com.zun.korbelin.pentaq.sdf.library"
      })
  void jarThatRelocatesThePackageFailsAtFirstUseNamingTheExclude(
      String pinProperty, @TempDir Path scratch) throws Exception {
    Path relocated = formsJar("relocated-sdf");
    try (JarFile file = new JarFile(relocated.toFile())) {
      assertNotNull(
          file.getEntry("shaded/com/zun/korbelin/pentaq/sdf/SDF.class"), relocated.toString());
      assertNull(file.getEntry("com/zun/korbelin/pentaq/sdf/SDF.class"), relocated.toString());
    }
    String library = Path.of(System.getProperty("sdf.test.library")).toRealPath().toString();
    String[] options =
        pinProperty.isEmpty() ? new String[0] : new String[] {"-D" + pinProperty + "=" + library};

    DecryptAppRun.Result run = runJar(relocated, scratch, options);

    // 1 is the exit of an uncaught exception; a crash of the JVM exits by its signal.
    assertEquals(1, run.exitCode(), run.toString());
    assertEquals("", run.output(), run.toString());
    List<String> lines = run.errors().lines().toList();
    String first = lines.isEmpty() ? "" : lines.get(0);
    String expected =
        "Exception in thread \"main\" java.lang.UnsatisfiedLinkError: cannot load"
            + " libPentaqSDFClient";
    assertTrue(first.startsWith(expected), run.toString());
    for (String fragment :
        List.of(
            ": the package com.zun.korbelin.pentaq.sdf was relocated to"
                + " shaded.com.zun.korbelin.pentaq.sdf (by a shading plugin)",
            "; to fix it, exclude com.zun.korbelin from the relocation (maven-shade-plugin:"
                + " <excludes><exclude>com.zun.korbelin.**</exclude></excludes>")) {
      assertTrue(first.contains(fragment), "'" + fragment + "' missing from: " + run);
    }
    // The rest is the stack of the first use, SDF's initialisation called from the application,
    // and nothing else: no warning, no cause.
    for (String frame :
        List.of(
            "shaded.com.zun.korbelin.pentaq.sdf.SDF.<clinit>(", "example.forms.DecryptApp.main(")) {
      assertTrue(lines.stream().anyMatch(line -> line.startsWith("\tat " + frame)), run.toString());
    }
    List<String> others =
        lines.subList(Math.min(1, lines.size()), lines.size()).stream()
            .filter(line -> !line.startsWith("\tat ") && !line.matches("\t\\.\\.\\. \\d+ more"))
            .toList();
    assertEquals(List.of(), others, run.toString());
  }

  /** Decrypted from the class path of the jar, {@code libraryFile} loaded, and nothing said. */
  private static void assertDecryptedCleanly(DecryptAppRun.Result run, String libraryFile) {
    assertTrue(run.decrypted(), run.toString());
    assertEquals(List.of(), run.jvmProblems(), run.toString());
    assertEquals("", run.errors(), run.toString());
    assertEquals(libraryFile, run.value("library file"), run.toString());
    assertEquals("unnamed", run.value("module"), run.toString());
  }

  /** What SDF.libraryFile() says for the copy the jar carries. */
  private static String jarCopy() {
    return "jar:native/" + System.getProperty("sdf.test.platform") + "/libPentaqSDFClient.so";
  }

  private static DecryptAppRun.Result runJar(Path jar, Path scratch, String... options)
      throws IOException, InterruptedException {
    Path temporary = scratch.resolve("tmp");
    Files.createDirectories(temporary);
    List<String> command = new ArrayList<>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    command.add("-Xcheck:jni");
    command.add("-Djava.io.tmpdir=" + temporary);
    command.addAll(List.of(options));
    command.addAll(List.of("-jar", jar.toString()));
    return DecryptAppRun.run(REFERENCE, command);
  }

  /** target/pentaq-sdf-forms-{@code form}.jar of setup.sh's build of tests/forms. */
  private static Path formsJar(String form) {
    Path jar =
        Path.of(System.getProperty("sdf.it.work"))
            .resolveSibling("forms/target/pentaq-sdf-forms-" + form + ".jar");
    assertTrue(Files.isRegularFile(jar), jar + " (built by integration_setup)");
    return jar;
  }

  private static String jarKeyCheckValue() throws IOException {
    return mainAttributes(Path.of(System.getProperty("sdf.test.jar")))
        .getValue("Pentaq-Key-Check-Value");
  }

  private static Attributes mainAttributes(Path jar) throws IOException {
    try (JarFile file = new JarFile(jar.toFile())) {
      return file.getManifest().getMainAttributes();
    }
  }

  private static String resource(Path jar, String name) throws IOException {
    try (JarFile file = new JarFile(jar.toFile())) {
      ZipEntry entry = file.getEntry(name);
      assertNotNull(entry, name + " in " + jar);
      try (InputStream in = file.getInputStream(entry)) {
        return new String(in.readAllBytes(), StandardCharsets.US_ASCII);
      }
    }
  }

  /**
   * Copies {@code from} to {@code to} entry by entry, each with its own compression method (Spring
   * Boot needs its nested jars stored), replacing the text of the entries for which {@code
   * replacement} gives one and the manifest by what {@code manifest} makes of it.
   */
  private static void copyJar(
      Path from,
      Path to,
      Function<String, String> replacement,
      UnaryOperator<Manifest> manifest)
      throws IOException {
    try (ZipFile in = new ZipFile(from.toFile());
        ZipOutputStream out = new ZipOutputStream(Files.newOutputStream(to))) {
      for (Enumeration<? extends ZipEntry> entries = in.entries(); entries.hasMoreElements(); ) {
        ZipEntry entry = entries.nextElement();
        byte[] content;
        try (InputStream data = in.getInputStream(entry)) {
          content = data.readAllBytes();
        }
        if (entry.getName().equals(JarFile.MANIFEST_NAME)) {
          Manifest parsed = new Manifest(new ByteArrayInputStream(content));
          ByteArrayOutputStream written = new ByteArrayOutputStream();
          manifest.apply(parsed).write(written);
          content = written.toByteArray();
        } else if (replacement.apply(entry.getName()) != null) {
          content = replacement.apply(entry.getName()).getBytes(StandardCharsets.US_ASCII);
        }
        ZipEntry copy = new ZipEntry(entry.getName());
        copy.setMethod(entry.getMethod());
        if (entry.getMethod() == ZipEntry.STORED) {
          CRC32 crc = new CRC32();
          crc.update(content);
          copy.setSize(content.length);
          copy.setCompressedSize(content.length);
          copy.setCrc(crc.getValue());
        }
        out.putNextEntry(copy);
        out.write(content);
        out.closeEntry();
      }
    }
  }
}
