package com.zun.korbelin.pentaq.sdf;

/** A mutable holder through which native methods return a {@link String}. */
public class MyString {
  /** The value that the native side stores; null until it does. */
  public String value;

  /** Creates a holder of null. */
  public MyString() {}

  /**
   * Creates a holder of {@code value}.
   *
   * @param value the initial value
   */
  public MyString(String value) {
    this.value = value;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
