package com.zun.korbelin.pentaq.sdf;

/**
 * Finds a copy of these classes that a shading plugin moved into another package. The library's
 * native method is bound to {@code SDF} by its package (the JNI name of the method spells it), so
 * a relocated copy would load the library and then fail at the first call, and the settings'
 * names, which the plugin rewrites with every string that looks like the package, would be
 * renamed unseen.
 *
 * <p>Contract: {@link #check} returns when {@code type} is in the package these classes were
 * built in, and otherwise throws {@link UnsatisfiedLinkError} saying where the package went and
 * how to keep it out of the relocation. The names it compares against are spelled out at run
 * time, where no plugin rewrites them.
 */
final class Relocation {
  private Relocation() {}

  /** The group of packages to keep out of a relocation. */
  static String originalGroup() {
    return String.join(
        ".",
        spelled('c', 'o', 'm'),
        spelled('z', 'u', 'n'),
        spelled('k', 'o', 'r', 'b', 'e', 'l', 'i', 'n'));
  }

  /** The package these classes were built in. */
  static String originalPackage() {
    return String.join(
        ".", originalGroup(), spelled('p', 'e', 'n', 't', 'a', 'q'), spelled('s', 'd', 'f'));
  }

  /**
   * A name made of characters, not of a string constant: maven-shade-plugin rewrites every
   * constant that starts with a relocated pattern, so even {@code "com"} alone would read {@code
   * "relocated.com"} in a jar that relocates com but excludes com.zun.korbelin.
   */
  private static String spelled(char... letters) {
    return new String(letters);
  }

  static void check(Class<?> type) {
    String actual = type.getPackageName();
    String original = originalPackage();
    if (actual.equals(original)) {
      return;
    }
    String group = originalGroup();
    throw LoadMessages.failure(
        "the package "
            + original
            + " was relocated to "
            + actual
            + " (by a shading plugin), but the library's method is bound to "
            + original
            + ".SDF, and the settings were renamed with the package",
        "exclude "
            + group
            + " from the relocation (maven-shade-plugin: <excludes><exclude>"
            + group
            + ".**</exclude></excludes> in the <relocation> whose <pattern> takes it in; Gradle's"
            + " shadow plugin: exclude '"
            + group
            + ".**' in its relocate block)",
        null);
  }
}
