import java.time.LocalDateTime;
import java.time.ZoneOffset;
import java.util.jar.JarFile;
import java.util.zip.ZipEntry;

/**
 * JarDates EPOCH JAR...: every entry of each JAR carries the date EPOCH (seconds, UTC), to the
 * two seconds a zip entry's date resolves. Exits with 1 naming the first entry that does not.
 */
public final class JarDates {
  public static void main(String[] args) throws Exception {
    long epoch = Long.parseLong(args[0]) & ~1L;
    LocalDateTime expected = LocalDateTime.ofEpochSecond(epoch, 0, ZoneOffset.UTC);
    for (int i = 1; i < args.length; i++) {
      int entries = 0;
      try (JarFile jar = new JarFile(args[i])) {
        for (ZipEntry entry : jar.stream().toList()) {
          if (!expected.equals(entry.getTimeLocal())) {
            System.out.println(args[i] + ": " + entry.getName() + " is dated "
                + entry.getTimeLocal() + ", not " + expected);
            System.exit(1);
          }
          entries++;
        }
      }
      System.out.println(args[i] + ": " + entries + " entries, all dated " + expected + " UTC");
    }
  }

  private JarDates() {}
}
