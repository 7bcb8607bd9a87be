package com.zun.korbelin.pentaq.sdf;

import java.nio.file.Path;
import org.junit.jupiter.api.extension.AnnotatedElementContext;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.io.TempDirFactory;

/**
 * JUnit's temporary directories, named without SecureRandom ({@link ChildJvm#scratch}), for the
 * suites that also run in the Windows JVM: the default factory's random names kill JDK 21 and
 * later under wine 8. JUnit removes them after the test as it removes its own.
 */
final class ScratchDirectories implements TempDirFactory {
  @Override
  public Path createTempDirectory(AnnotatedElementContext element, ExtensionContext context)
      throws Exception {
    return ChildJvm.scratch("junit");
  }
}
