package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.UserPrincipal;
import java.nio.file.attribute.UserPrincipalLookupService;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Collectors;

/**
 * The loader's two rules on Windows, where files have access control lists instead of modes: the
 * ACL that an extraction directory and its copy get, which lets this user alone in, and the check
 * of a place that no other user may change, in the form {@link TrustedPaths} gives it on Linux.
 *
 * <p>Contract: {@link #problem} reads the owner and the ACL of the path itself (following a link
 * to what a write would reach; no directory above it is read) and returns null when the owner is
 * this user, SYSTEM or Administrators and no entry that applies to the path allows any of {@link
 * #WRITE_RIGHTS} to a principal other than its owner, SYSTEM and Administrators; otherwise what is
 * wrong and the command that fixes it. Principals compare by their security identifiers; SYSTEM
 * and Administrators are found by their names, {@value #SYSTEM} and {@value #ADMINISTRATORS}
 * (S-1-5-18 and S-1-5-32-544), and where a localized Windows calls them otherwise the check fails
 * closed, naming the entry. It writes nothing.
 */
final class WindowsAcls {
  static final String SYSTEM = "NT AUTHORITY\\SYSTEM";
  static final String ADMINISTRATORS = "BUILTIN\\Administrators";

  /**
   * The rights that add, remove or rename entries, write a file's bytes, or change the owner or
   * the ACL: whoever holds one can swap what is loaded. On a directory, WRITE_DATA is the right to
   * add a file and APPEND_DATA the right to add a directory.
   */
  static final Set<AclEntryPermission> WRITE_RIGHTS =
      EnumSet.of(
          AclEntryPermission.WRITE_DATA,
          AclEntryPermission.APPEND_DATA,
          AclEntryPermission.DELETE_CHILD,
          AclEntryPermission.DELETE,
          AclEntryPermission.WRITE_ACL,
          AclEntryPermission.WRITE_OWNER);

  private WindowsAcls() {}

  /**
   * This process's user: the account of its token as the JDK names it ({@code DOMAIN\name}), or
   * by {@code user.name} where that is unknown.
   */
  static UserPrincipal currentUser(UserPrincipalLookupService lookup) throws IOException {
    String account =
        ProcessHandle.current().info().user().orElse(System.getProperty("user.name", ""));
    return lookup.lookupPrincipalByName(account);
  }

  /** One entry that grants {@code user} every right, inherited by nothing. */
  static List<AclEntry> ownerOnly(UserPrincipal user) {
    return List.of(
        AclEntry.newBuilder()
            .setType(AclEntryType.ALLOW)
            .setPrincipal(user)
            .setPermissions(EnumSet.allOf(AclEntryPermission.class))
            .build());
  }

  /** {@link #ownerOnly} as the attribute a file or directory is created with. */
  static FileAttribute<List<AclEntry>> ownerOnlyAttribute(UserPrincipal user) {
    List<AclEntry> acl = ownerOnly(user);
    return new FileAttribute<>() {
      @Override
      public String name() {
        return "acl:acl";
      }

      @Override
      public List<AclEntry> value() {
        return acl;
      }
    };
  }

  /**
   * Gives {@code path}, just created with {@link #ownerOnlyAttribute}, that ACL alone: Windows
   * adds the parent's inheritable entries to the ACL an object is created with, and writing the
   * ACL replaces them.
   */
  static void restrictToOwner(Path path, UserPrincipal user) throws IOException {
    Files.getFileAttributeView(path, AclFileAttributeView.class).setAcl(ownerOnly(user));
  }

  /** What makes {@code path} one that another user could change; null if nothing. */
  static TrustedPaths.Problem problem(Path path) {
    UserPrincipal owner;
    List<AclEntry> acl;
    List<UserPrincipal> trusted = new ArrayList<>();
    UserPrincipal user;
    String what = (Files.isDirectory(path) ? "the directory " : "the file ") + path;
    try {
      AclFileAttributeView view = Files.getFileAttributeView(path, AclFileAttributeView.class);
      if (view == null) {
        return new TrustedPaths.Problem("cannot be checked, as its file system has no ACLs", null);
      }
      owner = view.getOwner();
      acl = view.getAcl();
      UserPrincipalLookupService lookup = path.getFileSystem().getUserPrincipalLookupService();
      user = currentUser(lookup);
      trusted.addAll(systemAndAdministrators(lookup));
    } catch (java.nio.file.NoSuchFileException e) {
      return new TrustedPaths.Problem("does not exist", null);
    } catch (IOException | RuntimeException e) {
      return new TrustedPaths.Problem(
          "cannot be checked, as the owner and ACL of " + path + " cannot be read: " + e, null);
    }
    if (!owner.equals(user) && !trusted.contains(owner)) {
      return new TrustedPaths.Problem(
          "another user may change: "
              + what
              + " belongs to "
              + owner.getName()
              + ", neither this user ("
              + user.getName()
              + ") nor SYSTEM or Administrators",
          "check what it holds and make it this user's (icacls \""
              + path
              + "\" /setowner \""
              + user.getName()
              + "\")");
    }
    trusted.add(owner);
    AclEntry writer = foreignWriter(acl, trusted);
    if (writer == null) {
      return null;
    }
    return new TrustedPaths.Problem(
        "another user may change: the ACL of "
            + what
            + " lets "
            + writer.principal().getName()
            + " "
            + rights(writer, WRITE_RIGHTS)
            + " (only its owner, SYSTEM and Administrators may write there)",
        "remove that entry (icacls \""
            + path
            + "\" /inheritance:d /remove:g \""
            + writer.principal().getName()
            + "\")");
  }

  /**
   * The first entry of {@code acl} that applies to the object itself and allows one of {@link
   * #WRITE_RIGHTS} to a principal not in {@code trusted}; null if there is none. A denying entry
   * only takes rights away, and an inherit-only one applies to what is created inside.
   */
  static AclEntry foreignWriter(List<AclEntry> acl, List<UserPrincipal> trusted) {
    return foreignEntry(acl, trusted, WRITE_RIGHTS);
  }

  /**
   * The first entry of {@code file}'s ACL that lets anyone but its owner, SYSTEM and
   * Administrators read or change it, as "NAME READ_DATA/..."; null if there is none.
   */
  static String foreignReader(Path file) throws IOException {
    AclFileAttributeView view = Files.getFileAttributeView(file, AclFileAttributeView.class);
    if (view == null) {
      throw new IOException("its file system has no ACLs");
    }
    List<UserPrincipal> trusted = new ArrayList<>(List.of(view.getOwner()));
    trusted.addAll(systemAndAdministrators(file.getFileSystem().getUserPrincipalLookupService()));
    Set<AclEntryPermission> rights = EnumSet.copyOf(WRITE_RIGHTS);
    rights.add(AclEntryPermission.READ_DATA);
    AclEntry reader = foreignEntry(view.getAcl(), trusted, rights);
    if (reader == null) {
      return null;
    }
    return reader.principal().getName() + " " + rights(reader, rights);
  }

  /** SYSTEM and Administrators, those of them this system knows by their names. */
  private static List<UserPrincipal> systemAndAdministrators(UserPrincipalLookupService lookup) {
    List<UserPrincipal> found = new ArrayList<>();
    for (String name : List.of(SYSTEM, ADMINISTRATORS)) {
      try {
        found.add(lookup.lookupPrincipalByName(name));
      } catch (IOException e) {
        // Not known by this name here: its entries are judged as anyone's.
      }
    }
    return found;
  }

  /** {@link #foreignWriter} for any of {@code rights}. */
  private static AclEntry foreignEntry(
      List<AclEntry> acl, List<UserPrincipal> trusted, Set<AclEntryPermission> rights) {
    for (AclEntry entry : acl) {
      if (entry.type() != AclEntryType.ALLOW
          || entry.flags().contains(AclEntryFlag.INHERIT_ONLY)
          || trusted.contains(entry.principal())) {
        continue;
      }
      if (entry.permissions().stream().anyMatch(rights::contains)) {
        return entry;
      }
    }
    return null;
  }

  /** Those of {@code rights} that {@code entry} allows, as the ACL names them. */
  private static String rights(AclEntry entry, Set<AclEntryPermission> rights) {
    return entry.permissions().stream()
        .filter(rights::contains)
        .sorted()
        .map(Enum::name)
        .collect(Collectors.joining("/"));
  }
}
