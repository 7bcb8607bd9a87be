/** DecryptApp as a module of its own, for the module path and jlink. */
module example.forms {
  requires com.zun.korbelin.pentaq.sdf;
}
