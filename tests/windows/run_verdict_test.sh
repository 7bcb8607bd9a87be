#!/usr/bin/env bash
# run_verdict_test.sh RUNNER: how run_under_wine.sh judges a run from its status and its output,
# without wine: a table of outputs of JUnit's console launcher and of other programs, with the
# checks asked for and the exit status the test must get (0 passed, 77 skipped, else failed).
set -uo pipefail
runner=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# junit_summary CONTAINERS_SKIPPED FOUND SKIPPED SUCCESSFUL FAILED: the launcher's summary lines.
junit_summary() {
  printf '[ %9d containers skipped    ]\n[ %9d tests found           ]\n' "$1" "$2"
  printf '[ %9d tests skipped         ]\n[ %9d tests aborted         ]\n' "$3" 0
  printf '[ %9d tests successful      ]\n[ %9d tests failed          ]\n' "$4" "$5"
}
disabled="'-- SettingsTest [S] Disabled on operating system: Windows 10 ==> reads /proc/self/maps"

failures=0 cases=0
# case NAME EXPECTED STATUS STDOUT STDERR [CHECK...]
case_() {
  local name=$1 expected=$2 status=$3 out=$4 err=$5 got
  shift 5
  cases=$((cases + 1))
  mkdir -p "$scratch/$cases"
  printf '%s' "$out" >"$scratch/$cases/stdout.txt"
  printf '%s' "$err" >"$scratch/$cases/stderr.txt"
  "$runner" verdict "$@" "$scratch/$cases" "$status" >"$scratch/$cases/verdict.txt" 2>&1
  got=$?
  if ((got != expected)); then
    echo "FAIL $name: status $got, not $expected; it said: $(cat "$scratch/$cases/verdict.txt")"
    failures=$((failures + 1))
  fi
}

case_ "a class disabled on Windows" 77 2 "$disabled"$'\n'"$(junit_summary 2 0 0 0 0)" "" --junit
case_ "every test skipped by an assumption" 77 0 "$(junit_summary 0 3 3 0 0)" "" --junit
case_ "tests that pass" 0 0 "$(junit_summary 0 5 0 5 0)" "" --junit
case_ "some skipped, the others pass" 0 0 "$(junit_summary 0 5 2 3 0)" "" --junit
case_ "a failing test" 1 1 "$(junit_summary 0 3 0 2 1)" "" --junit
case_ "a failing test beside skipped ones" 1 1 "$(junit_summary 0 3 2 0 1)" "" --junit
case_ "no test found, none disabled" 2 2 "$(junit_summary 0 0 0 0 0)" "" --junit
case_ "the skip rule is JUnit's alone" 2 2 "$(junit_summary 2 0 0 0 0)" ""
case_ "a crash without a summary" 1 1 "" "# A fatal error has been detected by the JVM" --jvm --junit
case_ "tests that pass, with a JVM warning" 1 0 "$(junit_summary 0 5 0 5 0)" \
  "WARNING in native method: JNI call made without checking exceptions" --jvm --junit
case_ "a disabled class, with a JVM warning" 1 2 "$(junit_summary 2 0 0 0 0)" \
  "OpenJDK 64-Bit Server VM warning: Archived non-system classes are disabled" --jvm --junit
case_ "a program's skip, with an exempted JVM text" 77 77 "skipped: no GFNI" \
  "OpenJDK 64-Bit Server VM warning: Attempt to get process group affinity failed: Call not implemented" \
  --jvm
case_ "the expected lines, with Windows line ends" 0 0 $'count -1\r\nuntouched true\r\n' "" \
  --expect "count -1" --expect "untouched true"
case_ "an expected line that is only a part of one" 1 0 $'count -10\nuntouched true\n' "" \
  --expect "count -1" --expect "untouched true"
case_ "an expected line missing" 1 0 $'count -1\n' "" --expect "count -1" --expect "untouched true"
case_ "a failure's own status, whatever it printed" 3 3 $'count -1\n' "" --expect "count -1"
echo "$cases cases, $failures failures"
((failures == 0))
