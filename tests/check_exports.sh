#!/usr/bin/env bash
# The shared library exports exactly one function, the JNI entry point, and carries no test code.
set -euo pipefail
library=$1
expected=Java_com_zun_korbelin_pentaq_sdf_SDF_MUROX_1Simple_1Decrypt
defined=$(nm -D --defined-only "$library" | awk '{print $2 " " $3}')
echo "$defined"
functions=$(awk '$1 == "T" || $1 == "W" || $1 == "i" {print $2}' <<<"$defined")
others=$(awk '$1 != "T" && $1 != "W" && $1 != "i" {print $2}' <<<"$defined")
if [[ "$functions" != "$expected" || -n "$others" ]]; then
  echo "check_exports: expected only $expected in the dynamic symbol table" >&2
  exit 1
fi

# Nor does it carry test-only code, exported or not: the test kit and its hooks stay in the tests.
if test_only=$(nm -C "$library" | grep -E 'sm4kit|acceleratedSbox|sboxBytes|force_flavour|sbox_bytes'); then
  echo "check_exports: test-only code in the library:" >&2
  echo "$test_only" >&2
  exit 1
fi
