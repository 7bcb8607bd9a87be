package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.PrintWriter;
import java.io.StringWriter;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.spi.ToolProvider;
import org.junit.jupiter.api.Test;

/**
 * SDF's static initializer calls the native method (the key check of a library from outside the
 * jar) as its last statement. Were it earlier, the native method, and keyCheckValue, would run
 * while static fields of SDF are still unset: the JVM lets the initialising thread call back into
 * the class. Read from the class file that the jar carries, with the JDK's javap.
 */
class InitialisationOrderTest {
  private static final Pattern INSTRUCTION = Pattern.compile("^\\s*\\d+: (\\w+)\\s*(.*)$");

  /** javap's comment names a field of the class itself without the class. */
  private static final Pattern PUT_STATIC_OF_SDF =
      Pattern.compile(
          "putstatic\\s+#\\d+\\s+// Field (?:com/zun/korbelin/pentaq/sdf/SDF\\.)?(\\w+):.*");

  @Test
  void keyCheckIsTheLastStatementAfterEveryStaticField() throws Exception {
    List<String> code = staticInitializer();
    int check = -1;
    for (int i = 0; i < code.size(); i++) {
      if (code.get(i).startsWith("invokestatic ")
          && code.get(i).contains("NativeLibraryLoader.warnOnAnotherKey:")) {
        check = i;
      }
    }
    assertTrue(check >= 0, "no call of warnOnAnotherKey in SDF's static initializer: " + code);
    assertEquals(List.of("return"), code.subList(check + 1, code.size()), code.toString());

    // Every static field that the initializer sets is set before the check.
    List<String> setBefore = new ArrayList<>();
    for (String instruction : code.subList(0, check)) {
      Matcher field = PUT_STATIC_OF_SDF.matcher(instruction);
      if (field.matches()) {
        setBefore.add(field.group(1));
      }
    }
    for (Field field : SDF.class.getDeclaredFields()) {
      int modifiers = field.getModifiers();
      // A final primitive or String may be a compile-time constant, which no code sets.
      boolean constant =
          Modifier.isFinal(modifiers)
              && (field.getType().isPrimitive() || field.getType() == String.class);
      if (Modifier.isStatic(modifiers) && !constant && !field.isSynthetic()) {
        assertTrue(setBefore.contains(field.getName()), field + " not set before: " + code);
      }
    }
  }

  /** The instructions of SDF's static initializer, as "opcode operands // comment". */
  private static List<String> staticInitializer() {
    ToolProvider javap = ToolProvider.findFirst("javap").orElseThrow();
    StringWriter out = new StringWriter();
    int status =
        javap.run(
            new PrintWriter(out, true),
            new PrintWriter(out, true),
            "-c",
            "-p",
            "-classpath",
            BuildFacts.property("classes.jar"),
            SDF.class.getName());
    assertEquals(0, status, out.toString());
    List<String> instructions = new ArrayList<>();
    boolean inside = false;
    for (String line : out.toString().lines().toList()) {
      if (line.strip().equals("static {};")) {
        inside = true;
      } else if (inside && line.isBlank()) {
        break;
      } else if (inside) {
        Matcher instruction = INSTRUCTION.matcher(line);
        if (instruction.matches()) {
          instructions.add((instruction.group(1) + " " + instruction.group(2)).strip());
        }
      }
    }
    assertTrue(!instructions.isEmpty(), "no static initializer in:\n" + out);
    return instructions;
  }
}
