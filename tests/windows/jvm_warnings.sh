#!/usr/bin/env bash
# jvm_warnings.sh FILE...: prints every line of a Windows JVM's output (FILE: its standard output
# and error, as written under wine) that reports a problem, and fails if there is one: a line that
# begins with "WARNING" (-Xcheck:jni's "WARNING in native method", the JDK's own warnings), a "VM
# warning", and a fatal error. Two texts that wine 8 makes the JDK print are let through, each
# only in its exact wording:
#   JDK 17 under -Xcheck:jni: "WARNING: JNI local refs: N, exceeds capacity: M", when the frame
#     below it is java.net.NetworkInterface (the JDK's own listing of the network adapters);
#   JDK 25: "OpenJDK 64-Bit Server VM warning: Attempt to get process group affinity failed: Call
#     not implemented" (wine lacks the call).
# The library's own warnings ("WARNING: pentaq-sdf: ...") are not the JVM's: the tests that cause
# them assert them, as on Linux (tests/run_clean_jvm.sh).
set -euo pipefail
awk '
  function report(where, line) {
    print where ": " line
    bad = 1
  }
  FNR == 1 && held != "" {
    report(held_where, held)
    held = ""
  }
  {
    sub(/\r$/, "")
    where = FILENAME ":" FNR
  }
  held != "" {
    if ($0 !~ /^\tat java\.net\.NetworkInterface\./) {
      report(held_where, held)
    }
    held = ""
  }
  /^WARNING: JNI local refs: [0-9]+, exceeds capacity: [0-9]+$/ {
    held = $0
    held_where = where
    next
  }
  $0 == "OpenJDK 64-Bit Server VM warning: Attempt to get process group affinity failed: Call not implemented" {
    next
  }
  /^WARNING: pentaq-sdf: / { next }
  /^WARNING|VM warning|FATAL ERROR|A fatal error has been detected/ { report(where, $0) }
  END {
    if (held != "") {
      report(held_where, held)
    }
    exit bad
  }
' "$@"
