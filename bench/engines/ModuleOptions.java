package com.zun.korbelin.pentaq.sdf.bench.engines;

import org.apache.spark.launcher.JavaModuleOptions;

/** Prints the JVM options that Spark's launcher adds on JDK 17 and later, one per line. */
public final class ModuleOptions {
  private ModuleOptions() {}

  public static void main(String[] args) {
    for (String option : JavaModuleOptions.defaultModuleOptionArray()) {
      System.out.println(option);
    }
  }
}
