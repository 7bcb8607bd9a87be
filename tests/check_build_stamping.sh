#!/usr/bin/env bash
# A build with a key: its directory and the key files are the owner's alone, no build rule names
# the key, and the tree holds one libPentaqSDFClient.so and one top-level pentaq-sdf.jar, both
# stamped (the stamp tool refuses to stamp them again), beside the key-less link outputs.
set -uo pipefail
build=$1
java=$2
classes_jar=$3
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
ok() { echo "ok   $*"; }

[[ $(stat -c %a "$build") == 700 ]] && ok "build directory 0700" || fail "build directory is $(stat -c %a "$build")"
for file in key.hex iv.hex; do
  mode=$(stat -c %a "$build/stamp-settings/$file" 2>/dev/null)
  [[ $mode == 600 ]] && ok "$file 0600" || fail "stamp-settings/$file is '${mode:-missing}'"
done
key=$(tr -d '\n' <"$build/stamp-settings/key.hex")
iv=$(tr -d '\n' <"$build/stamp-settings/iv.hex")
for text in "$key" "$iv"; do
  if grep -rqiF -- "$text" "$build/build.ninja" "$build"/CMakeFiles/rules.ninja 2>/dev/null; then
    fail "a build rule names a setting"
  fi
done
ok "no build rule names the key or the IV"

count() { find "$build" -name "$1" -not -path '*/java-tmp/*' | wc -l; }
[[ $(count libPentaqSDFClient.so) == 1 ]] && ok "one libPentaqSDFClient.so" ||
  fail "$(count libPentaqSDFClient.so) files named libPentaqSDFClient.so"
[[ $(find "$build" -maxdepth 1 -name pentaq-sdf.jar | wc -l) == 1 ]] && ok "one pentaq-sdf.jar" ||
  fail "no top-level pentaq-sdf.jar"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
restamp() {
  env -u SDF_DECRYPT_KEY_HEX -u SDF_DECRYPT_IV_HEX "$java" -cp "$1" com.zun.korbelin.pentaq.sdf.Stamp \
    stamp "${@:2}" --out "$scratch/out" --key-file "$build/stamp-settings/key.hex" \
    --iv-file "$build/stamp-settings/iv.hex" >"$scratch/log" 2>&1
}
for what in "library $build/libPentaqSDFClient.so" "jar $build/pentaq-sdf.jar"; do
  read -r kind file <<<"$what"
  if [[ $kind == library ]]; then restamp "$classes_jar" --library "$file"; else restamp "$file"; fi
  if grep -q "is stamped already" "$scratch/log"; then ok "$file is stamped"; else
    fail "$file is not stamped: $(cat "$scratch/log")"
  fi
done
if restamp "$classes_jar" --library "$build/libPentaqSDFClient-unstamped.so"; then
  ok "the link output is key-less"
else
  fail "the link output does not stamp: $(cat "$scratch/log")"
fi
((failures == 0))
