package com.zun.korbelin.pentaq.sdf;

/** A mutable holder through which native methods return a {@code long}. */
public class MyLong {
  /** The value that the native side stores. */
  public long value;

  /** Creates a holder of 0. */
  public MyLong() {}

  /**
   * Creates a holder of {@code value}.
   *
   * @param value the initial value
   */
  public MyLong(long value) {
    this.value = value;
  }

  @Override
  public String toString() {
    return Long.toString(value);
  }
}
