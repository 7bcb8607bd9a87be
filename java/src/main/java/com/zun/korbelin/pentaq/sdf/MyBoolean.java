package com.zun.korbelin.pentaq.sdf;

/** A mutable holder through which native methods return a {@code boolean}. */
public class MyBoolean {
  /** The value that the native side stores. */
  public boolean value;

  /** Creates a holder of false. */
  public MyBoolean() {}

  /**
   * Creates a holder of {@code value}.
   *
   * @param value the initial value
   */
  public MyBoolean(boolean value) {
    this.value = value;
  }

  @Override
  public String toString() {
    return Boolean.toString(value);
  }
}
