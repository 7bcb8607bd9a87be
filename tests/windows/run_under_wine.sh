#!/usr/bin/env bash
# The Windows build's suites under wine (tests/windows/CMakeLists.txt), in the build's one prefix:
#   run_under_wine.sh start PREFIX   makes the prefix if needed and starts its wineserver
#   run_under_wine.sh stop PREFIX    stops it
#   run_under_wine.sh run [CHECK]... PREFIX TIMEOUT DIRECTORY PROGRAM [ARG...]
#       runs PROGRAM in DIRECTORY (made if missing; a JVM's crash report lands there), its output
#       in stdout.txt and stderr.txt there, each printed once it has ended; exits with its status
#       (77: skipped) as the CHECKs judge it:
#         --jvm          the output must also pass jvm_warnings.sh;
#         --junit        a run of JUnit's console launcher in which no test ran, as every one found
#                        was disabled or skipped here, is a skip, not a pass or a run without tests;
#         --expect LINE  the standard output must hold LINE, whole.
#   run_under_wine.sh verdict [CHECK]... DIRECTORY STATUS
#       the exit status of a run that ended with STATUS and left its output in DIRECTORY.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/wine.sh"

usage() {
  echo "usage: $0 start|stop PREFIX | run [CHECK]... PREFIX TIMEOUT DIRECTORY PROGRAM [ARG...]" \
    "| verdict [CHECK]... DIRECTORY STATUS" >&2
  exit 2
}

command=${1:-}
case $command in
  start)
    wine_prefix_ready "$2"
    exit
    ;;
  stop)
    wine_prefix_stop "$2"
    exit
    ;;
  run | verdict) shift ;;
  *) usage ;;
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

# summary WHAT: the count of the console launcher's summary line "[ N WHAT ]".
summary() {
  tr -d '\r' <stdout.txt | sed -n "s/^\[ *\([0-9]*\) $1 *\]\$/\1/p"
}

# verdict STATUS: the exit status of the run, from its status and its output in this directory.
verdict() {
  local status=$1 problems line
  if ((jvm)) && ! problems=$("$here/jvm_warnings.sh" stdout.txt stderr.txt); then
    echo "run_under_wine: the JVM reported a problem:"
    echo "$problems" | head -n 20
    ((status == 0 || status == 2 || status == 77)) && status=1
    return "$status"
  fi
  if ((status == 0)); then
    for line in "${expected[@]}"; do
      if ! tr -d '\r' <stdout.txt | grep -qxF -- "$line"; then
        echo "run_under_wine: no line '$line' in the standard output"
        return 1
      fi
    done
  fi
  if ((junit && (status == 0 || status == 2))) && [[ $(summary "tests successful") == 0 &&
    $(summary "tests failed") == 0 && $(summary "tests aborted") == 0 ]] &&
    (($(summary "tests skipped") + $(summary "containers skipped") > 0)); then
    echo "skipped: no test ran here; the reasons:"
    tr -d '\r' <stdout.txt | grep -E 'Disabled|Assumption|skipped:' | head -n 20
    return 77
  fi
  return "$status"
}

if [[ $command == verdict ]]; then
  (($# == 2)) || usage
  cd "$1" || exit 1
  verdict "$2"
  exit
fi

(($# >= 4)) || usage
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
verdict "$status"
