#!/usr/bin/env bash
# jvm_warnings_test.sh FILTER FIXTURE: the warning filter of the Windows JVM runs
# (jvm_warnings.sh) lets FIXTURE through, a log with each text it exempts, also with the line
# ends Java writes on Windows; and fails on each near miss added to it, naming its line.
set -uo pipefail
filter=$1 fixture=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! report=$("$filter" "$fixture"); then
  fail "the exempted texts of $fixture are reported: $report"
fi
sed 's/$/\r/' "$fixture" >"$scratch/crlf.log"
if ! report=$("$filter" "$scratch/crlf.log"); then
  fail "the exempted texts with CRLF line ends are reported: $report"
fi

# Each near miss: the text added at the end of the fixture, then the line that must be reported.
near_misses=(
  $'WARNING: JNI local refs: 33, exceeds capacity: 32\n\tat java.net.InetAddress.getAllByName(java.base@17.0.9/Unknown Source)'
  'WARNING: JNI local refs: 33, exceeds capacity: 32'
  $'WARNING: JNI local refs: 33, exceeds capacity: 32\n\n\tat java.net.NetworkInterface.getAll(java.base@17.0.9/Native Method)'
  $'WARNING: JNI local refs: 33, exceeds capacity: 32 (frame)\n\tat java.net.NetworkInterface.getAll(java.base@17.0.9/Native Method)'
  $'WARNING: JNI local refs: 33, exceeds capacity: 32\n\tat com.zun.korbelin.pentaq.sdf.SDF.MUROX_Simple_Decrypt(Native Method)'
  'OpenJDK 64-Bit Server VM warning: Attempt to set process group affinity failed: Call not implemented'
  'OpenJDK 64-Bit Server VM warning: Attempt to get process group affinity failed: Access denied'
  'OpenJDK 64-Bit Server VM warning: Sharing is only supported for boot loader classes because bootstrap classpath has been appended'
  'WARNING in native method: JNI call made without checking exceptions when required to from CallStaticObjectMethod'
  'WARNING: A restricted method in java.lang.System has been called'
  '# A fatal error has been detected by the Java Runtime Environment:'
  'FATAL ERROR in native method: Bad global or local ref passed to JNI'
)
for near_miss in "${near_misses[@]}"; do
  first_line=${near_miss%%$'\n'*}
  { cat "$fixture"; printf '%s\n' "$near_miss"; } >"$scratch/near-miss.log"
  if report=$("$filter" "$scratch/near-miss.log"); then
    fail "not reported: $first_line"
  elif [[ $report != *": $first_line" ]]; then
    fail "for '$first_line' the filter reported instead: $report"
  fi
done
echo "${#near_misses[@]} near misses, $failures failures"
((failures == 0))
