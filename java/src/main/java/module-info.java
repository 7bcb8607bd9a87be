/**
 * pentaq-sdf as a named module: {@code SDF} and the holder and record classes of its package, for
 * the module path and jlink. It needs nothing beyond java.base; the library it loads and the
 * resources the loader reads (the platform table, the key check value) are its own.
 */
module com.zun.korbelin.pentaq.sdf {
  exports com.zun.korbelin.pentaq.sdf;
}
