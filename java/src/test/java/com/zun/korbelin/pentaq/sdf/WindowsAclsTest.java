package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.UserPrincipal;
import java.nio.file.attribute.UserPrincipalLookupService;
import java.util.EnumSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The Windows form of the check that no other user can change a place: the ACL may let nobody but
 * the owner, SYSTEM and Administrators add, remove or rename entries, write, or change the owner
 * or the ACL. The rule is a function of the entries, run here on both systems with principals of
 * each; in the Windows JVM the check also reads real ACLs: wine's %TEMP% passes and a directory
 * that lets Everyone write is refused. Wine 8 keeps an ACL as the Unix mode of the file, so what
 * it reads back is the entries that the mode can say (the owner, Everyone, and SYSTEM always).
 */
class WindowsAclsTest {
  private static final UserPrincipalLookupService LOOKUP =
      Path.of("").getFileSystem().getUserPrincipalLookupService();

  private static UserPrincipal owner() throws IOException {
    return Files.getOwner(Path.of(System.getProperty("java.io.tmpdir")));
  }

  /** Someone else: Everyone on Windows, nobody on Linux. */
  private static UserPrincipal other() throws IOException {
    return LOOKUP.lookupPrincipalByName(ChildJvm.onWindows() ? "Everyone" : "nobody");
  }

  private static AclEntry entry(
      AclEntryType type, UserPrincipal who, Set<AclEntryPermission> rights, AclEntryFlag... flags) {
    return AclEntry.newBuilder()
        .setType(type)
        .setPrincipal(who)
        .setPermissions(rights)
        .setFlags(flags)
        .build();
  }

  /** Gives {@code path} an ACL that lets its owner do anything, and Everyone read and write. */
  private static UserPrincipal letEveryone(Path path, AclEntryPermission write) throws IOException {
    UserPrincipal everyone = LOOKUP.lookupPrincipalByName("Everyone");
    Files.getFileAttributeView(path, AclFileAttributeView.class)
        .setAcl(
            List.of(
                entry(AclEntryType.ALLOW, owner(), EnumSet.allOf(AclEntryPermission.class)),
                entry(
                    AclEntryType.ALLOW,
                    everyone,
                    EnumSet.of(AclEntryPermission.READ_DATA, write))));
    return everyone;
  }

  static Stream<Arguments> refusedRights() {
    return WindowsAcls.WRITE_RIGHTS.stream().map(Arguments::of);
  }

  /** Each right that can swap what is loaded, allowed to another principal, is refused. */
  @ParameterizedTest
  @MethodSource("refusedRights")
  void anyWriteRightOfAnotherPrincipalIsRefused(AclEntryPermission right) throws Exception {
    AclEntry writer =
        entry(AclEntryType.ALLOW, other(), EnumSet.of(right, AclEntryPermission.READ_DATA));
    List<AclEntry> acl =
        List.of(
            entry(AclEntryType.ALLOW, owner(), EnumSet.allOf(AclEntryPermission.class)), writer);

    assertEquals(writer, WindowsAcls.foreignWriter(acl, List.of(owner())));
  }

  enum Passing {
    READ_AND_EXECUTE,
    ATTRIBUTES_ONLY,
    DENIED,
    INHERIT_ONLY,
    TRUSTED_PRINCIPAL
  }

  /**
   * Entries that change nothing a load depends on: reading, the attributes, a denial, an entry
   * for what is created inside, and anything of a trusted principal.
   */
  @ParameterizedTest
  @org.junit.jupiter.params.provider.EnumSource(Passing.class)
  void entriesThatCannotSwapTheLibraryPass(Passing passing) throws Exception {
    EnumSet<AclEntryPermission> write = EnumSet.copyOf(WindowsAcls.WRITE_RIGHTS);
    AclEntry entry =
        switch (passing) {
          case READ_AND_EXECUTE ->
              entry(
                  AclEntryType.ALLOW,
                  other(),
                  EnumSet.of(
                      AclEntryPermission.READ_DATA,
                      AclEntryPermission.EXECUTE,
                      AclEntryPermission.READ_ACL,
                      AclEntryPermission.SYNCHRONIZE));
          case ATTRIBUTES_ONLY ->
              entry(
                  AclEntryType.ALLOW,
                  other(),
                  EnumSet.of(
                      AclEntryPermission.WRITE_ATTRIBUTES, AclEntryPermission.WRITE_NAMED_ATTRS));
          case DENIED -> entry(AclEntryType.DENY, other(), write);
          case INHERIT_ONLY ->
              entry(
                  AclEntryType.ALLOW,
                  other(),
                  write,
                  AclEntryFlag.INHERIT_ONLY,
                  AclEntryFlag.FILE_INHERIT);
          case TRUSTED_PRINCIPAL -> entry(AclEntryType.ALLOW, other(), write);
        };
    List<UserPrincipal> trusted =
        passing == Passing.TRUSTED_PRINCIPAL ? List.of(owner(), other()) : List.of(owner());

    assertNull(WindowsAcls.foreignWriter(List.of(entry), trusted), entry.toString());
    // The same rights without the flag or the denial that made them harmless are refused.
    if (passing == Passing.DENIED || passing == Passing.INHERIT_ONLY) {
      AclEntry applying = entry(AclEntryType.ALLOW, other(), write, AclEntryFlag.FILE_INHERIT);
      assertEquals(applying, WindowsAcls.foreignWriter(List.of(entry, applying), trusted));
    }
  }

  /**
   * Wine's %TEMP%, java.io.tmpdir of a Windows JVM that is not told otherwise, passes, and a JVM
   * extracts its copy there.
   */
  @Test
  @EnabledOnOs(OS.WINDOWS)
  void temporaryDirectoryOfWinePasses() throws Exception {
    Path temp = Path.of(System.getenv("TEMP"));
    assertTrue(Files.isDirectory(temp), temp.toString());

    assertNull(WindowsAcls.problem(temp));
    ChildJvm.Result result =
        new ChildJvm(temp).withJar(BuildFacts.path("jar")).run(LoadingProbe.class, "use");
    result.assertClean();
    assertEquals("true", result.line("decrypts "), result.toString());
    assertTrue(
        ChildJvm.entries(temp).stream()
            .anyMatch(p -> p.getFileName().toString().startsWith(ProcessIdentity.DIRECTORY_PREFIX)),
        "no copy in " + temp);
    // SYSTEM and Administrators are known by their names here, and trusted.
    assertEquals(
        "NT AUTHORITY\\SYSTEM", LOOKUP.lookupPrincipalByName(WindowsAcls.SYSTEM).getName());
    assertEquals(
        "BUILTIN\\Administrators",
        LOOKUP.lookupPrincipalByName(WindowsAcls.ADMINISTRATORS).getName());
  }

  /** A pinned file whose ACL lets Everyone write is refused by the same rule, before it loads. */
  @Test
  @EnabledOnOs(OS.WINDOWS)
  void pinnedFileThatEveryoneMayWriteIsRefused(
      @TempDir Path scratch) throws Exception {
    Path library = Files.copy(BuildFacts.path("library"), scratch.resolve("PentaqSDFClient.dll"));
    UserPrincipal everyone = letEveryone(library, AclEntryPermission.WRITE_DATA);

    ChildJvm.Result result =
        new ChildJvm(Files.createDirectory(scratch.resolve("tmp")))
            .withJar(BuildFacts.path("jar"))
            .withOptions("-D" + NativeLibraryLoader.LIBRARY_PROPERTY + "=" + library)
            .run(LoadingProbe.class, "use");

    assertEquals(3, result.exitCode(), result.toString());
    assertEquals(List.of(), result.lines("decrypts "), result.toString());
    String expected =
        library + " is refused, which another user may change: the ACL of the file " + library
            + " lets " + everyone.getName() + " ";
    assertTrue(result.line("error: ").contains(expected), expected + " missing: " + result);
  }

  /** A root whose ACL lets Everyone write is refused in the JVM's first use, and stays empty. */
  @Test
  @EnabledOnOs(OS.WINDOWS)
  void rootThatLetsEveryoneWriteIsRefused(
      @TempDir Path root) throws Exception {
    UserPrincipal everyone = letEveryone(root, AclEntryPermission.ADD_FILE);
    AclFileAttributeView view = Files.getFileAttributeView(root, AclFileAttributeView.class);
    // What the check reads: the entry is there, as wine keeps it.
    assertTrue(
        view.getAcl().stream()
            .anyMatch(
                e ->
                    e.principal().equals(everyone)
                        && e.permissions().contains(AclEntryPermission.ADD_FILE)),
        view.getAcl().toString());

    ChildJvm.Result result =
        new ChildJvm(root).withJar(BuildFacts.path("jar")).run(LoadingProbe.class, "use");

    assertEquals(3, result.exitCode(), result.toString());
    String message = result.line("error: ");
    for (String fragment :
        List.of(
            "cannot extract native/windows-x86_64/PentaqSDFClient.dll of the jar into"
                + " java.io.tmpdir (" + root + "), which another user may change: the ACL of the"
                + " directory " + root + " lets " + everyone.getName() + " ",
            "WRITE_DATA",
            "(only its owner, SYSTEM and Administrators may write there); to fix it, remove that"
                + " entry (icacls \"" + root + "\" /inheritance:d /remove:g \"" + everyone.getName()
                + "\")")) {
      assertTrue(message.contains(fragment), "'" + fragment + "' missing from: " + message);
    }
    assertEquals(List.of(), ChildJvm.entries(root));
  }
}
