package com.zun.korbelin.pentaq.sdf;

import jakarta.servlet.http.HttpServlet;
import jakarta.servlet.http.HttpServletRequest;
import jakarta.servlet.http.HttpServletResponse;
import java.io.IOException;
import java.nio.charset.StandardCharsets;

/**
 * The web application of the container suite, deployed from WEB-INF/classes beside its own
 * pentaq-sdf.jar in WEB-INF/lib: POST decrypts the body and answers the plaintext; GET answers the
 * key check value and the file of the library that the application's class loader loaded.
 */
public final class DecryptServlet extends HttpServlet {
  private static final long serialVersionUID = 1L;

  @Override
  protected void doPost(HttpServletRequest request, HttpServletResponse response)
      throws IOException {
    byte[] ciphertext = request.getInputStream().readAllBytes();
    byte[] plaintext = new byte[ciphertext.length];
    MyLong count = new MyLong();
    SDF.MUROX_Simple_Decrypt(ciphertext, ciphertext.length, plaintext, count);
    if (count.value != ciphertext.length) {
      response.sendError(HttpServletResponse.SC_BAD_REQUEST, "count " + count.value);
      return;
    }
    response.setContentType("application/octet-stream");
    response.setContentLength(plaintext.length);
    response.getOutputStream().write(plaintext);
  }

  @Override
  protected void doGet(HttpServletRequest request, HttpServletResponse response)
      throws IOException {
    response.setContentType("text/plain");
    response
        .getOutputStream()
        .write(
            (SDF.keyCheckValue() + "\n" + SDF.libraryFile() + "\n")
                .getBytes(StandardCharsets.UTF_8));
  }
}
