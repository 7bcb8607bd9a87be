package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.extension.AnnotatedElementContext;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.io.TempDirFactory;

/**
 * JUnit's {@code @TempDir} directories named by this process's pid and a counter, for the runs
 * under wine (tests/windows/CMakeLists.txt sets it as {@code junit.jupiter.tempdir.factory.default}).
 * JUnit's own factory calls Files.createTempDirectory, whose random name seeds SecureRandom, and
 * the JDK's seeding lists the network adapters, which kills JDK 21 and later under wine 8 (its
 * iphlpapi lacks GetAnycastIpAddressTable). A directory that a test itself makes that way still
 * fails its run.
 */
public final class SequentialTempDirFactory implements TempDirFactory {
  private static final AtomicLong NEXT = new AtomicLong();

  @Override
  public Path createTempDirectory(
      AnnotatedElementContext elementContext, ExtensionContext extensionContext)
      throws IOException {
    Path root = Path.of(System.getProperty("java.io.tmpdir"));
    String prefix = "junit-" + ProcessHandle.current().pid() + "-";
    while (true) {
      try {
        return Files.createDirectory(root.resolve(prefix + NEXT.incrementAndGet()));
      } catch (FileAlreadyExistsException e) {
        // Left by an earlier JVM with the same pid: the next number.
      }
    }
  }
}
