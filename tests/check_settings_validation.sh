#!/usr/bin/env bash
# Configuration refuses a missing or malformed key or IV, names the variable, and never echoes the
# value it was given; without either it configures the key-less build.
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

good=00112233445566778899AABBCCDDEEFF
failures=0
check() {
  local name=$1 variable=$2 secret=$3
  shift 3
  local log="$scratch/$name.log"
  if cmake -S "$source_dir" -B "$scratch/$name" -G Ninja -DSDF_BUILD_TESTS=OFF "$@" >"$log" 2>&1; then
    echo "FAIL $name: configuration succeeded"
    failures=$((failures + 1))
  elif ! grep -q "$variable must be exactly 32 hexadecimal digits" "$log"; then
    echo "FAIL $name: no message naming $variable"
    failures=$((failures + 1))
  elif [[ -n "$secret" ]] && grep -qF "$secret" "$log"; then
    echo "FAIL $name: the value appears in the output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check missing-key SDF_DECRYPT_KEY_HEX "" -DSDF_DECRYPT_IV_HEX=$good
check missing-iv SDF_DECRYPT_IV_HEX "" -DSDF_DECRYPT_KEY_HEX=$good
check short-key SDF_DECRYPT_KEY_HEX 5EC8143DE509CFF7B5179F8F474B86 \
  -DSDF_DECRYPT_KEY_HEX=5EC8143DE509CFF7B5179F8F474B86 -DSDF_DECRYPT_IV_HEX=$good
check long-iv SDF_DECRYPT_IV_HEX 5EC8143DE509CFF7B5179F8F474B861900 \
  -DSDF_DECRYPT_KEY_HEX=$good -DSDF_DECRYPT_IV_HEX=5EC8143DE509CFF7B5179F8F474B861900
check non-hex-key SDF_DECRYPT_KEY_HEX 5EC8143DE509CFF7B5179F8F474B86QZ \
  -DSDF_DECRYPT_KEY_HEX=5EC8143DE509CFF7B5179F8F474B86QZ -DSDF_DECRYPT_IV_HEX=$good
check spaced-iv SDF_DECRYPT_IV_HEX "5EC8143DE509CFF7 B5179F8F474B861" \
  -DSDF_DECRYPT_KEY_HEX=$good "-DSDF_DECRYPT_IV_HEX=5EC8143DE509CFF7 B5179F8F474B861"
# Neither setting: the key-less build, which writes no key file.
if ! cmake -S "$source_dir" -B "$scratch/keyless" -G Ninja -DSDF_BUILD_TESTS=OFF \
  >"$scratch/keyless.log" 2>&1; then
  echo "FAIL keyless: configuration failed"
  cat "$scratch/keyless.log"
  failures=$((failures + 1))
elif [[ -e $scratch/keyless/stamp-settings ]]; then
  echo "FAIL keyless: a key-less build has stamp settings"
  failures=$((failures + 1))
else
  echo "ok   keyless"
fi
exit $((failures > 0))
