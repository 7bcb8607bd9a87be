package com.zun.korbelin.pentaq.sdf;

import java.lang.ref.WeakReference;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;

/**
 * Entry point of the child JVMs of the loading tests. It reports what it saw on standard output,
 * one fact a line, and leaves the judging to the test:
 *
 * <ul>
 *   <li>{@code use}: uses SDF from the class path and decrypts a Bouncy Castle ciphertext;
 *   <li>{@code use-and-wait}: the same, then prints {@code ready} and waits to be killed;
 *   <li>{@code use-unprivileged}: the same, but SDF is first touched, and called, by code that
 *       holds no permission, as a web application under a security manager may be;
 *   <li>{@code redeploy <jar> <times>}: loads SDF from the jar through a new URLClassLoader each
 *       time, decrypts, closes the loader and drops it; then waits for the loaders to be collected;
 *   <li>{@code two-loaders <jar>}: two URLClassLoaders over the jar at once, each decrypting;
 *   <li>{@code churn <jar>}: loads SDF from the jar in a new URLClassLoader again and again,
 *       decrypting in each, printing {@code ready} after the first, until it is killed.
 * </ul>
 *
 * <p>A loading failure prints {@code error: <message>} and exits with 3.
 */
final class LoadingProbe {
  private static final String SDF_CLASS = "com.zun.korbelin.pentaq.sdf.SDF";
  private static final String MY_LONG_CLASS = "com.zun.korbelin.pentaq.sdf.MyLong";
  private static final int GC_ATTEMPTS = 60;

  private LoadingProbe() {}

  public static void main(String[] args) throws Exception {
    try {
      switch (args[0]) {
        case "use" -> use();
        case "use-and-wait" -> {
          use();
          System.out.println("ready");
          System.out.flush();
          Thread.sleep(Long.MAX_VALUE);
        }
        case "use-unprivileged" -> useUnprivileged();
        case "redeploy" -> redeploy(Path.of(args[1]), Integer.parseInt(args[2]));
        case "two-loaders" -> twoLoaders(Path.of(args[1]));
        case "churn" -> churn(Path.of(args[1]));
        default -> throw new IllegalArgumentException(args[0]);
      }
    } catch (UnsatisfiedLinkError e) {
      System.out.println("error: " + e.getMessage());
      System.exit(3);
    }
  }

  private static void use() throws Exception {
    // First, so that a loading failure shows before the key is read.
    SDF.version();
    byte[] plaintext = SDFTest.randomBytes(new Random(7), 4096);
    byte[] ciphertext = BuildFacts.reference().encrypt(plaintext);
    byte[] out = new byte[plaintext.length];
    MyLong count = new MyLong();
    SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);
    System.out.println(
        "decrypts " + (count.value == plaintext.length && Arrays.equals(plaintext, out)));
    System.out.println("library file " + SDF.libraryFile());
    System.out.println("key check value " + SDF.keyCheckValue());
    printMappings();
  }

  // The security manager's own API: what an application under one is run with.
  @SuppressWarnings("removal")
  private static void useUnprivileged() throws Exception {
    byte[] plaintext = SDFTest.randomBytes(new Random(7), 4096);
    byte[] ciphertext = BuildFacts.reference().encrypt(plaintext);
    java.security.AccessControlContext noPermissions =
        new java.security.AccessControlContext(
            new java.security.ProtectionDomain[] {
              new java.security.ProtectionDomain(null, new java.security.Permissions())
            });
    List<String> lines =
        java.security.AccessController.doPrivileged(
            (java.security.PrivilegedAction<List<String>>)
                () -> {
                  byte[] out = new byte[plaintext.length];
                  MyLong count = new MyLong();
                  SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, out, count);
                  boolean decrypts =
                      count.value == plaintext.length && Arrays.equals(plaintext, out);
                  return List.of(
                      "decrypts " + decrypts,
                      "library file " + SDF.libraryFile(),
                      "key check value " + SDF.keyCheckValue());
                },
            noPermissions);
    lines.forEach(System.out::println);
    printMappings();
  }

  /**
   * One line per mapped copy: its path, whether it is removed, and its permissions. Windows has no
   * /proc; its tests read the copy left in the extraction directory instead.
   */
  private static void printMappings() {
    if (ChildJvm.onWindows()) {
      return;
    }
    for (BuildFacts.Mapping mapping : BuildFacts.libraryMappings()) {
      String mode;
      try {
        mode =
            PosixFilePermissions.toString(
                Files.getPosixFilePermissions(Path.of("/proc/self/map_files", mapping.range())));
      } catch (Exception e) {
        mode = "unknown";
      }
      System.out.println(
          "mapped " + mapping.file() + " deleted=" + mapping.deleted() + " mode=" + mode);
    }
  }

  private static void redeploy(Path jar, int times) throws Exception {
    List<WeakReference<ClassLoader>> loaders = new ArrayList<>();
    for (int round = 0; round < times; round++) {
      loaders.add(useOnce(jar, round));
      System.out.println("mapped during round " + round + ": " + BuildFacts.mappedLibraries());
    }
    int attempts = 0;
    while (attempts < GC_ATTEMPTS
        && (loaders.stream().anyMatch(loader -> loader.get() != null)
            || !BuildFacts.mappedLibraries().isEmpty())) {
      System.gc();
      Thread.sleep(100);
      attempts++;
    }
    long collected = loaders.stream().filter(loader -> loader.get() == null).count();
    System.out.println("collected " + collected + " of " + times);
    System.out.println("mapped after: " + BuildFacts.mappedLibraries());
  }

  /** Loads SDF from the jar in a loader of its own, decrypts, closes the loader and drops it. */
  private static WeakReference<ClassLoader> useOnce(Path jar, int round) throws Exception {
    try (URLClassLoader loader = newLoader(jar)) {
      System.out.println("round " + round + " decrypts " + decryptsIn(loader, 1000 + round));
      return new WeakReference<>(loader);
    }
  }

  private static void churn(Path jar) throws Exception {
    for (long round = 0; ; round++) {
      try (URLClassLoader loader = newLoader(jar)) {
        if (!decryptsIn(loader, round)) {
          System.out.println("round " + round + " decrypts false");
        }
      }
      if (round == 0) {
        System.out.println("ready");
        System.out.flush();
      }
      // Lets the dropped loaders, and so their libraries, go.
      if (round % 16 == 15) {
        System.gc();
      }
    }
  }

  private static void twoLoaders(Path jar) throws Exception {
    try (URLClassLoader first = newLoader(jar);
        URLClassLoader second = newLoader(jar)) {
      System.out.println("first decrypts " + decryptsIn(first, 1));
      System.out.println("second decrypts " + decryptsIn(second, 2));
      for (URLClassLoader loader : List.of(first, second)) {
        Object file = Class.forName(SDF_CLASS, true, loader).getMethod("libraryFile").invoke(null);
        System.out.println("library file " + file);
      }
      // Both loaders are alive here, so both copies are mapped.
      printMappings();
      System.out.println("first again decrypts " + decryptsIn(first, 3));
    }
  }

  /** A loader that sees the jar and the JDK only, as a web container gives each application. */
  private static URLClassLoader newLoader(Path jar) throws Exception {
    return new URLClassLoader(
        new URL[] {jar.toUri().toURL()}, ClassLoader.getPlatformClassLoader());
  }

  /** Whether SDF as {@code loader} loads it decrypts a Bouncy Castle ciphertext correctly. */
  private static boolean decryptsIn(ClassLoader loader, long seed) throws Exception {
    byte[] plaintext = SDFTest.randomBytes(new Random(seed), 16 * (int) (1 + seed % 64));
    byte[] ciphertext = BuildFacts.reference().encrypt(plaintext);
    byte[] out = new byte[plaintext.length];
    Class<?> myLong = Class.forName(MY_LONG_CLASS, true, loader);
    Object count = myLong.getConstructor().newInstance();
    try {
      Class.forName(SDF_CLASS, true, loader)
          .getMethod("MUROX_Simple_Decrypt", byte[].class, int.class, byte[].class, myLong)
          .invoke(null, ciphertext, ciphertext.length, out, count);
    } catch (InvocationTargetException e) {
      if (e.getCause() instanceof Error error) {
        throw error;
      }
      throw e;
    }
    return myLong.getField("value").getLong(count) == plaintext.length
        && Arrays.equals(plaintext, out);
  }
}
