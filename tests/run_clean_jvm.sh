#!/usr/bin/env bash
# Runs a JVM command and fails when it fails or when the JVM reports a JNI problem: any line that
# begins with "WARNING" (-Xcheck:jni prints "WARNING in native method" and "WARNING: JNI local
# refs: N, exceeds capacity") or that contains "FATAL ERROR". The library's own warnings, logged
# as "WARNING: pentaq-sdf: ...", are not the JVM's: the tests that cause them assert them.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" >"$log" 2>&1
status=$?
cat "$log"
problems() {
  grep -E '^WARNING|FATAL ERROR' "$log" | grep -vE '^WARNING: pentaq-sdf: '
}
if problems >/dev/null; then
  echo "run_clean_jvm: the JVM reported a problem:" >&2
  problems | head -n 20 >&2
  exit 1
fi
exit "$status"
