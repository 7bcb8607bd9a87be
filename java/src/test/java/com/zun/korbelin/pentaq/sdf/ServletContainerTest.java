package com.zun.korbelin.pentaq.sdf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import com.zun.korbelin.pentaq.sdf.kit.BouncyCastleSm4;
import com.zun.korbelin.pentaq.sdf.kit.BuildSettings;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.HttpURLConnection;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import java.util.logging.Handler;
import java.util.logging.LogRecord;
import java.util.logging.Logger;
import org.apache.catalina.Context;
import org.apache.catalina.Lifecycle;
import org.apache.catalina.LifecycleException;
import org.apache.catalina.core.StandardContext;
import org.apache.catalina.core.StandardHost;
import org.apache.catalina.startup.Tomcat;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Two web applications in one embedded Tomcat, each with its own pentaq-sdf.jar in WEB-INF/lib,
 * built under different keys, as two teams deploy into one shared container. Requests go over
 * loopback; every answer is checked against Bouncy Castle.
 */
class ServletContainerTest {
  private static final int CLIENTS_PER_APPLICATION = 8;
  private static final int REQUESTS_PER_CLIENT = 2_000;
  private static final int RELOADS = 3;
  private static final int GC_ATTEMPTS = 60;
  private static final String PACKAGE_DIR = "com/zun/korbelin/pentaq/sdf/";

  /** One build of the jar and library, and Bouncy Castle under the key and IV it decrypts under. */
  private record Build(Path jar, Path library, BouncyCastleSm4 reference, String keyCheckValue) {}

  private static Build ownBuild() throws IOException {
    return new Build(
        BuildFacts.path("jar"),
        BuildFacts.path("library").toRealPath(),
        BuildFacts.reference(),
        KeyCheckValueTest.manifestValue());
  }

  /**
   * The stray build of LoadOrderTest, packed as its own build's jar would be: its library under
   * native/, and its own key check value in the manifest and the resource.
   */
  private static Build strayBuild(Path directory) throws IOException {
    Path library = LoadOrderTest.StrayBuild.create(directory);
    BuildSettings settings = LoadOrderTest.StrayBuild.settings(library);
    String value = KeyCheckValueTest.expected(settings);
    Path jar = directory.resolve("pentaq-sdf.jar");
    String libraryEntry = "native/" + BuildFacts.property("platform") + "/libPentaqSDFClient.so";
    String valueEntry = PACKAGE_DIR + NativeLibraryLoader.KEY_CHECK_VALUE_RESOURCE;
    try (JarFile original = new JarFile(BuildFacts.path("jar").toFile())) {
      Manifest manifest = new Manifest(original.getManifest());
      manifest.getMainAttributes().put(new Attributes.Name("Pentaq-Key-Check-Value"), value);
      try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar), manifest)) {
        for (JarEntry entry : original.stream().toList()) {
          String name = entry.getName();
          if (name.equals(JarFile.MANIFEST_NAME)) {
            continue;
          }
          out.putNextEntry(new JarEntry(name));
          if (name.equals(libraryEntry)) {
            out.write(Files.readAllBytes(library));
          } else if (name.equals(valueEntry)) {
            out.write((value + "\n").getBytes(StandardCharsets.US_ASCII));
          } else {
            try (InputStream in = original.getInputStream(entry)) {
              in.transferTo(out);
            }
          }
          out.closeEntry();
        }
      }
    }
    return new Build(jar, library, new BouncyCastleSm4(settings), value);
  }

  /**
   * A web application directory: the build's jar in WEB-INF/lib, the servlet in WEB-INF/classes,
   * and there too the application's own pentaq-sdf.properties when {@code settings} is not null.
   */
  private static Path webapp(Path directory, Build build, String settings) throws IOException {
    Path lib = Files.createDirectories(directory.resolve("WEB-INF/lib"));
    Files.copy(build.jar(), lib.resolve("pentaq-sdf.jar"));
    Path classes = directory.resolve("WEB-INF/classes");
    Path servlet = classes.resolve(PACKAGE_DIR + "DecryptServlet.class");
    Files.createDirectories(servlet.getParent());
    try (InputStream in = DecryptServlet.class.getResourceAsStream("DecryptServlet.class")) {
      Files.write(servlet, in.readAllBytes());
    }
    if (settings != null) {
      Files.writeString(classes.resolve(NativeLibraryLoader.SETTINGS_RESOURCE), settings);
    }
    return directory;
  }

  private record Response(int status, byte[] body) {}

  /** An embedded Tomcat on a free loopback port, with the applications added before start. */
  private static final class Container implements AutoCloseable {
    final Tomcat tomcat = new Tomcat();

    Container(Path base) {
      tomcat.setBaseDir(base.toString());
      tomcat.setPort(0);
      tomcat.getConnector().setProperty("address", "127.0.0.1");
      // Tomcat closes a connection after 100 requests by default, and a POST the client sends
      // on it meanwhile fails in the client: keep connections open, as a load balancer would.
      tomcat.getConnector().setProperty("maxKeepAliveRequests", "-1");
      // The applications' parent is the loader that has Tomcat and the servlet API: the launcher's,
      // not the system class loader. Each application still finds its own jar first.
      tomcat.getServer().setParentClassLoader(ServletContainerTest.class.getClassLoader());
    }

    StandardContext deploy(String path, Path docBase) {
      Context context = tomcat.addContext(path, docBase.toString());
      // Added at each start, as a web.xml would be read: a reload forgets what start added.
      context.addLifecycleListener(
          event -> {
            if (Lifecycle.CONFIGURE_START_EVENT.equals(event.getType())) {
              Tomcat.addServlet(context, "decrypt", DecryptServlet.class.getName());
              context.addServletMapping("/*", "decrypt");
            }
          });
      return (StandardContext) context;
    }

    void start() throws Exception {
      tomcat.start();
    }

    URI uri(StandardContext context) {
      return URI.create(
          "http://127.0.0.1:" + tomcat.getConnector().getLocalPort() + context.getPath() + "/");
    }

    /** The key check value and the library file, as the application sees them. */
    List<String> libraryOf(StandardContext context) throws IOException {
      Response response = exchange(context, null);
      String body = new String(response.body(), StandardCharsets.UTF_8);
      assertEquals(200, response.status(), body);
      return body.lines().toList();
    }

    /** Sends one ciphertext and returns the status and the body. */
    Response decrypt(StandardContext context, byte[] ciphertext) throws IOException {
      return exchange(context, ciphertext);
    }

    /** A GET, or a POST of {@code body}, on a kept-alive connection of the JDK's pool. */
    private Response exchange(StandardContext context, byte[] body) throws IOException {
      HttpURLConnection connection = (HttpURLConnection) uri(context).toURL().openConnection();
      connection.setConnectTimeout(10_000);
      connection.setReadTimeout(60_000);
      if (body != null) {
        connection.setRequestMethod("POST");
        connection.setDoOutput(true);
        connection.setFixedLengthStreamingMode(body.length);
        try (OutputStream out = connection.getOutputStream()) {
          out.write(body);
        }
      }
      int status = connection.getResponseCode();
      InputStream answer = status < 400 ? connection.getInputStream() : connection.getErrorStream();
      try (InputStream in = answer) {
        return new Response(status, in == null ? new byte[0] : in.readAllBytes());
      }
    }

    @Override
    public void close() throws LifecycleException {
      tomcat.stop();
      tomcat.destroy();
    }
  }

  /** {@code requests} random ciphertexts under the application's key, each answer checked. */
  private static void assertDecrypts(
      Container container, StandardContext context, Build build, long seed, int requests)
      throws Exception {
    Random random = new Random(seed);
    for (int i = 0; i < requests; i++) {
      byte[] plaintext = SDFTest.randomBytes(random, 16 * (1 + random.nextInt(64)));
      Response response = container.decrypt(context, build.reference().encrypt(plaintext));
      assertEquals(200, response.status(), context.getPath() + " request " + i);
      assertArrayEquals(plaintext, response.body(), context.getPath() + " request " + i);
    }
  }

  /**
   * Application A pins the library by its own resource, B takes its jar's copy: both answer under
   * their own key, under load and across reloads, and a reloaded application leaves neither a
   * class loader nor a mapped copy behind.
   */
  @Test
  void eachApplicationDecryptsUnderItsOwnKey(@TempDir Path scratch) throws Exception {
    Build own = ownBuild();
    Build stray = strayBuild(scratch.resolve("stray"));
    assertNotEquals(own.keyCheckValue(), stray.keyCheckValue());
    String pin = NativeLibraryLoader.LIBRARY_PROPERTY + "=" + own.library() + "\n";
    try (Container container = new Container(scratch.resolve("tomcat"))) {
      StandardContext a = container.deploy("/a", webapp(scratch.resolve("a"), own, pin));
      StandardContext b = container.deploy("/b", webapp(scratch.resolve("b"), stray, null));
      container.start();

      assertEquals(
          List.of(own.keyCheckValue(), own.library().toString()), container.libraryOf(a));
      String jarCopy = "jar:native/" + BuildFacts.property("platform") + "/libPentaqSDFClient.so";
      assertEquals(List.of(stray.keyCheckValue(), jarCopy), container.libraryOf(b));

      ExecutorService clients = Executors.newFixedThreadPool(2 * CLIENTS_PER_APPLICATION);
      try {
        List<Future<?>> running = new ArrayList<>();
        for (int i = 0; i < CLIENTS_PER_APPLICATION; i++) {
          long seed = i;
          running.add(
              clients.submit(
                  () -> {
                    assertDecrypts(container, a, own, seed, REQUESTS_PER_CLIENT);
                    return null;
                  }));
          running.add(
              clients.submit(
                  () -> {
                    assertDecrypts(container, b, stray, 1000 + seed, REQUESTS_PER_CLIENT);
                    return null;
                  }));
        }
        for (Future<?> client : running) {
          client.get(10, TimeUnit.MINUTES);
        }
      } finally {
        clients.shutdownNow();
      }

      for (int round = 0; round < RELOADS; round++) {
        a.reload();
        b.reload();
        // A pin names the same file after a reload, even while the old loader still holds it.
        assertEquals(
            List.of(own.keyCheckValue(), own.library().toString()), container.libraryOf(a));
        assertEquals(List.of(stray.keyCheckValue(), jarCopy), container.libraryOf(b));
        assertDecrypts(container, a, own, 100 + round, 20);
        assertDecrypts(container, b, stray, 200 + round, 20);
      }

      // Each call collects garbage once; a loaded machine may need a few before the stopped
      // applications' loaders go, while a real leak stays however often it is asked.
      StandardHost host = (StandardHost) container.tomcat.getHost();
      List<String> leaking = List.of(host.findReloadedContextMemoryLeaks());
      for (int attempt = 0; !leaking.isEmpty() && attempt < GC_ATTEMPTS; attempt++) {
        Thread.sleep(100);
        leaking = List.of(host.findReloadedContextMemoryLeaks());
      }
      assertEquals(List.of(), leaking);
      // Only the two running applications' copies stay mapped once the stopped ones are gone.
      int attempts = 0;
      while (BuildFacts.mappedLibraries().size() > 2 && attempts++ < GC_ATTEMPTS) {
        System.gc();
        Thread.sleep(100);
      }
      assertEquals(2, BuildFacts.mappedLibraries().size(), BuildFacts.mappedLibraries().toString());
    }
  }

  /** Collects what the library logs. */
  private static final class Captured extends Handler {
    final List<String> messages = new ArrayList<>();

    @Override
    public synchronized void publish(LogRecord record) {
      messages.add(record.getLevel() + " " + record.getMessage());
    }

    @Override
    public void flush() {}

    @Override
    public void close() {}
  }

  /**
   * The system property, meant for application A, reaches B too, which then decrypts under A's
   * key: B's loader says so in one warning that names both key check values and the file.
   */
  @Test
  void pinMeantForOneApplicationMakesTheOtherWarn(@TempDir Path scratch) throws Exception {
    Build own = ownBuild();
    Build stray = strayBuild(scratch.resolve("stray"));
    Logger logger = Logger.getLogger(NativeLibraryLoader.class.getPackageName());
    Captured captured = new Captured();
    logger.addHandler(captured);
    System.setProperty(NativeLibraryLoader.LIBRARY_PROPERTY, own.library().toString());
    try (Container container = new Container(scratch.resolve("tomcat"))) {
      StandardContext a = container.deploy("/a", webapp(scratch.resolve("a"), own, null));
      StandardContext b = container.deploy("/b", webapp(scratch.resolve("b"), stray, null));
      container.start();

      assertEquals(
          List.of(own.keyCheckValue(), own.library().toString()), container.libraryOf(a));
      assertEquals(
          List.of(own.keyCheckValue(), own.library().toString()), container.libraryOf(b));
      assertDecrypts(container, a, own, 1, 20);
      byte[] plaintext = SDFTest.randomBytes(new Random(2), 64);
      Response wrong = container.decrypt(b, stray.reference().encrypt(plaintext));
      assertEquals(200, wrong.status());
      assertFalse(Arrays.equals(plaintext, wrong.body()), "B decrypts under A's key");

      assertEquals(
          List.of(
              "WARNING pentaq-sdf: "
                  + own.library()
                  + " has the key check value "
                  + own.keyCheckValue()
                  + ", but this pentaq-sdf.jar was stamped with "
                  + stray.keyCheckValue()
                  + ": it decrypts under another key or IV than the jar's"),
          captured.messages);
    } finally {
      System.clearProperty(NativeLibraryLoader.LIBRARY_PROPERTY);
      logger.removeHandler(captured);
    }
  }
}
