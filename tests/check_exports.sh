#!/usr/bin/env bash
# check_exports.sh LIBRARY MAP HEADER_DIR: the shared library exports exactly the functions that
# its version script MAP names as global, those are exactly the native methods that javac declared
# in the headers of HEADER_DIR, and the library carries no test code.
set -euo pipefail
library=$1 map=$2 header_dir=$3

# The names between "global:" and "local:", one per line, sorted.
expected=$(awk '/^[ \t]*global:/ { inside = 1; next }
                /^[ \t]*local:/ { inside = 0 }
                inside { gsub(/[ \t;]/, ""); if ($0 != "") print }' "$map" | sort)
if [[ -z $expected ]]; then
  echo "check_exports: $map names no global symbol" >&2
  exit 1
fi
declared=$(cat "$header_dir"/*.h | awk '$1 == "JNIEXPORT" { print $NF }' | sort)
if [[ $expected != "$declared" ]]; then
  echo "check_exports: $map exports ${expected//$'\n'/ }; javac declared ${declared//$'\n'/ }" >&2
  exit 1
fi

defined=$(nm -D --defined-only "$library" | awk '{print $2 " " $3}')
echo "$defined"
functions=$(awk '$1 == "T" || $1 == "W" || $1 == "i" {print $2}' <<<"$defined" | sort)
others=$(awk '$1 != "T" && $1 != "W" && $1 != "i" {print $2}' <<<"$defined")
if [[ "$functions" != "$expected" || -n "$others" ]]; then
  echo "check_exports: expected only ${expected//$'\n'/ } in the dynamic symbol table" >&2
  exit 1
fi

# Nor does it carry test-only code, exported or not: the test kit and its hooks stay in the tests.
if test_only=$(nm -C "$library" | grep -E 'sm4kit|acceleratedSbox|sboxBytes|force_flavour|sbox_bytes'); then
  echo "check_exports: test-only code in the library:" >&2
  echo "$test_only" >&2
  exit 1
fi
