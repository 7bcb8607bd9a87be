package com.zun.korbelin.pentaq.sdf;

import java.io.IOException;
import java.nio.file.Path;
import org.junit.jupiter.api.extension.AnnotatedElementContext;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.io.TempDirFactory;

/**
 * JUnit's {@code @TempDir} directories named by a counter ({@link ChildJvm#scratch}), for the runs
 * under wine (tests/windows/CMakeLists.txt sets it as {@code junit.jupiter.tempdir.factory.default}).
 * JUnit's own factory calls Files.createTempDirectory, whose random name seeds SecureRandom, and
 * the JDK's seeding lists the network adapters, which kills JDK 21 and later under wine 8 (its
 * iphlpapi lacks GetAnycastIpAddressTable). A directory that a test itself makes that way still
 * fails its run.
 */
public final class SequentialTempDirFactory implements TempDirFactory {
  @Override
  public Path createTempDirectory(
      AnnotatedElementContext elementContext, ExtensionContext extensionContext)
      throws IOException {
    return ChildJvm.scratch("junit");
  }
}
