package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A web container redeploys an application by dropping its class loader: SDF must not keep that
 * loader alive, and the library must go with it.
 */
class RedeployTest {
  @Test
  void threeClosedLoadersAreCollectedAndTheirCopiesUnmapped(@TempDir Path scratch)
      throws Exception {
    Path temporary = Files.createDirectory(scratch.resolve("tmp"));

    ChildJvm.Result result =
        new ChildJvm(temporary)
            .run(LoadingProbe.class, "redeploy", BuildFacts.property("jar"), "3");

    result.assertClean();
    for (int round = 0; round < 3; round++) {
      assertEquals("true", result.line("round " + round + " decrypts "), result.toString());
    }
    assertEquals("3 of 3", result.line("collected "), result.toString());
    assertEquals("[]", result.line("mapped after: "), result.toString());
    assertEquals(List.of(), ChildJvm.entries(temporary));
  }
}
