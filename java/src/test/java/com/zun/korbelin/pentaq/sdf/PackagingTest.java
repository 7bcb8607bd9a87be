package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.module.ModuleDescriptor;
import java.lang.module.ModuleFinder;
import java.lang.module.ModuleReference;
import java.lang.reflect.Modifier;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Collectors;
import javax.xml.parsers.DocumentBuilderFactory;
import org.junit.jupiter.api.Test;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;

/** The jars and pom that the build makes for publication. */
class PackagingTest {
  private static final String PACKAGE_DIR = "com/zun/korbelin/pentaq/sdf/";

  @Test
  void jarIsTheNamedModuleAndNamesTheBuildVersion() throws Exception {
    String version = BuildFacts.property("version");
    try (JarFile jar = new JarFile(BuildFacts.path("jar").toFile())) {
      Attributes main = jar.getManifest().getMainAttributes();
      assertEquals("pentaq-sdf", main.getValue("Implementation-Title"));
      assertEquals(version, main.getValue("Implementation-Version"));
    }
    List<ModuleDescriptor> modules =
        ModuleFinder.of(BuildFacts.path("jar")).findAll().stream()
            .map(ModuleReference::descriptor)
            .toList();
    assertEquals(1, modules.size(), modules.toString());
    ModuleDescriptor module = modules.get(0);
    String name = SDF.class.getPackageName();
    // A descriptor of its own, not one the JDK derives (jlink takes no automatic module): its one
    // package exported to everyone, nothing opened, nothing required beyond java.base.
    assertAll(
        () -> assertEquals(name, module.name()),
        () -> assertFalse(module.isAutomatic() || module.isOpen(), module.toString()),
        () -> assertEquals(Set.of(name), module.packages()),
        () ->
            assertEquals(
                List.of(name + " to everyone"),
                module.exports().stream()
                    .map(e -> e.source() + " to " + (e.isQualified() ? e.targets() : "everyone"))
                    .toList()),
        () -> assertEquals(Set.of(), module.opens()),
        () ->
            assertEquals(
                Set.of("java.base"),
                module.requires().stream()
                    .map(ModuleDescriptor.Requires::name)
                    .collect(Collectors.toSet())));
    assertEquals(version, SDF.version());
    // As a user's application sees it with the jar alone (SDF is not initialised here).
    try (URLClassLoader alone =
        new URLClassLoader(new URL[] {BuildFacts.path("jar").toUri().toURL()}, null)) {
      Class<?> sdf = Class.forName(SDF.class.getName(), false, alone);
      assertEquals(version, sdf.getPackage().getImplementationVersion());
    }
  }

  @Test
  void jarCarriesTheBuiltLibraryForItsPlatform() throws Exception {
    String entryName = "native/" + BuildFacts.property("platform") + "/libPentaqSDFClient.so";
    try (JarFile jar = new JarFile(BuildFacts.path("jar").toFile())) {
      JarEntry entry = jar.getJarEntry(entryName);
      assertNotNull(entry, entryName);
      assertArrayEquals(
          Files.readAllBytes(BuildFacts.path("library")),
          jar.getInputStream(entry).readAllBytes());
    }
  }

  @Test
  void sourcesAndJavadocCoverEveryPublicClass() throws Exception {
    Set<String> classes = new TreeSet<>();
    Set<String> publicClasses = new TreeSet<>();
    try (JarFile jar = new JarFile(BuildFacts.path("jar").toFile())) {
      for (JarEntry entry : jar.stream().toList()) {
        String name = entry.getName();
        if (name.startsWith(PACKAGE_DIR) && name.endsWith(".class") && !name.contains("$")) {
          String simpleName = name.substring(PACKAGE_DIR.length(), name.length() - 6);
          classes.add(simpleName);
          Class<?> type =
              Class.forName(
                  "com.zun.korbelin.pentaq.sdf." + simpleName,
                  false,
                  PackagingTest.class.getClassLoader());
          if (Modifier.isPublic(type.getModifiers())) {
            publicClasses.add(simpleName);
          }
        }
      }
    }
    assertTrue(publicClasses.contains("SDF"), publicClasses.toString());
    assertEquals(classes, entries("sources.jar", ".java"));
    Set<String> documented = entries("javadoc.jar", ".html");
    assertTrue(documented.containsAll(publicClasses), documented.toString());
  }

  @Test
  void pomGivesTheCoordinates() throws Exception {
    Document pom =
        DocumentBuilderFactory.newDefaultInstance()
            .newDocumentBuilder()
            .parse(BuildFacts.path("pom").toFile());
    Element project = pom.getDocumentElement();
    assertAll(
        () -> assertEquals("com.zun.korbelin.pentaq", child(project, "groupId")),
        () -> assertEquals("pentaq-sdf", child(project, "artifactId")),
        () -> assertEquals(BuildFacts.property("version"), child(project, "version")),
        () -> assertEquals("jar", child(project, "packaging")));
  }

  /** Simple names of the files in the package directory of {@code sdf.test.<jarName>}. */
  private static Set<String> entries(String jarName, String suffix) throws Exception {
    Path path = BuildFacts.path(jarName);
    try (JarFile jar = new JarFile(path.toFile())) {
      return jar.stream()
          .map(JarEntry::getName)
          .filter(name -> name.startsWith(PACKAGE_DIR) && name.endsWith(suffix))
          .map(name -> name.substring(PACKAGE_DIR.length(), name.length() - suffix.length()))
          // package-info and the like have no class of their own
          .filter(name -> !name.contains("/") && !name.contains("-"))
          .collect(Collectors.toCollection(TreeSet::new));
    }
  }

  private static String child(Element parent, String name) {
    for (Node node = parent.getFirstChild(); node != null; node = node.getNextSibling()) {
      if (node instanceof Element element && element.getTagName().equals(name)) {
        return element.getTextContent().trim();
      }
    }
    return null;
  }
}
