#!/usr/bin/env bash
# The Windows build's suites under wine (tests/windows/CMakeLists.txt), in the build's one prefix:
#   run_under_wine.sh start PREFIX   makes the prefix if needed and starts its wineserver
#   run_under_wine.sh stop PREFIX    stops it
#   run_under_wine.sh run [--jvm] [--junit] [--expect LINE]... PREFIX TIMEOUT DIRECTORY PROGRAM
#                     [ARG...]
#       runs PROGRAM in DIRECTORY (made if missing; a JVM's crash report lands there), its output
#       in stdout.txt and stderr.txt there, each printed once it has ended; exits with its status
#       (77: skipped). With --jvm the output must also pass jvm_warnings.sh, and with --expect it
#       must hold each LINE, whole. With --junit, a run of JUnit's console launcher in which no
#       test ran, as every one found was disabled or skipped here, is a skip, not a pass or a run
#       without tests.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/wine.sh"

case ${1:-} in
  start)
    wine_prefix_ready "$2"
    exit
    ;;
  stop)
    wine_prefix_stop "$2"
    exit
    ;;
  run) shift ;;
  *)
    echo "usage: $0 start|stop PREFIX | run [--jvm] [--expect LINE]... PREFIX TIMEOUT DIRECTORY" \
      "PROGRAM [ARG...]" >&2
    exit 2
    ;;
esac

jvm=0 junit=0
expected=()
while (($#)); do
  case $1 in
    --jvm) jvm=1 ;;
    --junit) junit=1 ;;
    --expect)
      expected+=("$2")
      shift
      ;;
    *) break ;;
  esac
  shift
done
prefix=$1 seconds=$2 directory=$3
shift 3
mkdir -p "$directory"
cd "$directory" || exit 1
rm -f stdout.txt stderr.txt
wine_run "$prefix" "$seconds" stdout.txt stderr.txt "$@"
status=$?
echo "== standard output of $1"
cat stdout.txt
echo "== standard error"
cat stderr.txt
echo "== exit status $status"
if ((jvm)) && ! problems=$("$here/jvm_warnings.sh" stdout.txt stderr.txt); then
  echo "run_under_wine: the JVM reported a problem:"
  echo "$problems" | head -n 20
  ((status == 0 || status == 77)) && status=1
fi
if ((status == 0)); then
  for line in "${expected[@]}"; do
    if ! tr -d '\r' <stdout.txt | grep -qxF -- "$line"; then
      echo "run_under_wine: no line '$line' in the standard output"
      exit 1
    fi
  done
fi
# summary WHAT: the count of the console launcher's summary line "[ N WHAT ]".
summary() {
  tr -d '\r' <stdout.txt | sed -n "s/^\[ *\([0-9]*\) $1 *\]\$/\1/p"
}
if ((junit && (status == 0 || status == 2))) && [[ $(summary "tests successful") == 0 &&
  $(summary "tests failed") == 0 && $(summary "tests aborted") == 0 ]] &&
  (($(summary "tests skipped") + $(summary "containers skipped") > 0)); then
  echo "skipped: no test ran here; the reasons:"
  tr -d '\r' <stdout.txt | grep -E 'Disabled|Assumption|skipped:' | head -n 20
  exit 77
fi
exit "$status"
