package com.zun.korbelin.pentaq.sdf.kit;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * One run of tests/forms' DecryptApp in a JVM of its own, in whichever form a test built it (an
 * executable or shaded jar, a module, a jlink image): the command gets a ciphertext of the build's
 * key and IV as its last argument, and the result says what the application printed.
 */
public final class DecryptAppRun {
  /** What every run decrypts: more than two blocks, so that the chaining counts. */
  private static final byte[] PLAINTEXT =
      "pentaq-sdf in the forms its users ship".getBytes(StandardCharsets.US_ASCII);

  private DecryptAppRun() {}

  /** Runs {@code command} with the ciphertext of {@link #PLAINTEXT} under {@code reference}. */
  public static Result run(BouncyCastleSm4 reference, List<String> command)
      throws IOException, InterruptedException {
    byte[] ciphertext = reference.encryptPadded(PLAINTEXT);
    List<String> withCiphertext = new ArrayList<>(command);
    withCiphertext.add(HexFormat.of().formatHex(ciphertext));
    Path errors = Files.createTempFile("decrypt-app-stderr", ".txt");
    try {
      Process child = new ProcessBuilder(withCiphertext).redirectError(errors.toFile()).start();
      String output = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
      if (!child.waitFor(120, TimeUnit.SECONDS)) {
        child.destroyForcibly();
        throw new AssertionError("DecryptApp did not exit: " + withCiphertext + "\n" + output);
      }
      // The library returns the padding with the plaintext; the reference's decryption keeps it.
      String expected = HexFormat.of().formatHex(reference.decrypt(ciphertext));
      return new Result(
          withCiphertext, child.exitValue(), output, Files.readString(errors), expected);
    } finally {
      Files.delete(errors);
    }
  }

  /** What DecryptApp printed and how it ended; {@code expectedPlaintext} in hexadecimal. */
  public record Result(
      List<String> command, int exitCode, String output, String errors, String expectedPlaintext) {
    /** The value of the one line of standard output that begins with {@code name} and a space. */
    public String value(String name) {
      List<String> found =
          output.lines()
              .filter(line -> line.startsWith(name + " "))
              .map(line -> line.substring(name.length() + 1))
              .toList();
      if (found.size() != 1) {
        throw new AssertionError(found.size() + " lines '" + name + " ...' in\n" + this);
      }
      return found.get(0);
    }

    /** Whether the application printed the plaintext of the ciphertext it was given. */
    public boolean decrypted() {
      return exitCode == 0 && value("plaintext").equals(expectedPlaintext);
    }

    /**
     * The lines of either stream that the suites' output filter rejects (tests/run_clean_jvm.sh):
     * a JVM warning or a fatal error; the library's own warnings are not among them.
     */
    public List<String> jvmProblems() {
      return (output + errors)
          .lines()
          .filter(
              line ->
                  (line.startsWith("WARNING") && !line.startsWith("WARNING: pentaq-sdf: "))
                      || line.contains("FATAL ERROR"))
          .toList();
    }

    @Override
    public String toString() {
      return String.join(" ", command)
          + "\nexit "
          + exitCode
          + "\n--- stdout\n"
          + output
          + "--- stderr\n"
          + errors;
    }
  }
}
