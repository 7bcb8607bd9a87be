#!/usr/bin/env bash
# check_flavour_coverage.sh WHAT FLAVOURS ARGS...: runs one check that must cover every flavour of
# the registry, and fails when its output leaves one out. FLAVOURS is the sm4_flavours tool, which
# prints the registry (tests/sm4_flavours.cpp says how).
#   disassembly FLAVOURS OBJDUMP OBJECT...   the machine-code constant-time check
#       (check_constant_time_disassembly.sh) over the functions of every flavour whose record
#       asks for it; each such flavour must have functions among those it read.
#   ctgrind FLAVOURS VALGRIND CTGRIND        sm4_ctgrind accel under valgrind; every flavour
#       checked by valgrind must be named in its output, as checked or as one that valgrind's CPU
#       does not run. Exit 77 (skipped) when it checked none.
#   docs FLAVOURS DOC PLATFORM               the flavour table of DOC: the rows of PLATFORM must
#       be the registry's flavours, in its order, with its batch, serial path and check.
set -euo pipefail
what=$1
flavours=$2
shift 2
here=$(dirname "$0")

# In a cross build the tool runs under the target's emulator (SDF_TARGET_EMULATOR, a command and
# its options separated by blanks).
# shellcheck disable=SC2086
registry=$(${SDF_TARGET_EMULATOR:-} "$flavours")
if [[ -z $registry ]]; then
  echo "the registry is empty: no flavour to check"
  exit 1
fi
missing=0
miss() {
  echo "flavour $1 is missing from the $what check: $2"
  missing=1
}

case $what in
disassembly)
  objdump=$1
  shift
  prefixes=()
  while IFS=$'\t' read -r name _ _ _ check prefix; do
    [[ $check == machine-code ]] && prefixes+=("$name"$'\t'"$prefix")
  done <<<"$registry"
  if ((${#prefixes[@]} == 0)); then
    echo "no flavour is checked in its machine code"
    exit 0
  fi
  pattern=""
  for entry in "${prefixes[@]}"; do pattern+="${pattern:+|}${entry#*$'\t'}"; done
  set +e
  output=$("$here/check_constant_time_disassembly.sh" "$objdump" "^($pattern)" "$@")
  status=$?
  set -e
  printf '%s\n' "$output"
  for entry in "${prefixes[@]}"; do
    prefix=${entry#*$'\t'}
    grep -qF "read: $prefix" <<<"$output" || miss "${entry%%$'\t'*}" "no function of $prefix read"
  done
  ;;
ctgrind)
  valgrind=$1
  ctgrind=$2
  set +e
  output=$("$valgrind" --quiet --error-exitcode=1 "$ctgrind" accel 2>&1)
  status=$?
  set -e
  printf '%s\n' "$output"
  while IFS=$'\t' read -r name _ _ _ check _; do
    [[ $check == valgrind ]] || continue
    grep -qE "^sm4_ctgrind: $name: (checked|not run here)" <<<"$output" ||
      miss "$name" "sm4_ctgrind did not report it"
  done <<<"$registry"
  ;;
docs)
  doc=$1
  platform=$2
  # | platform | `name` | needs | ECB | CBC decryption | CBC encryption | batch | serial | check |
  rows=$(awk -F' *[|] *' -v platform="$platform" '$2 == platform {
      name = $3; gsub(/`/, "", name); print name "\t" $8 "\t" $9 "\t" $10 }' "$doc")
  expected=$(while IFS=$'\t' read -r name _ batch serial check _; do
    printf '%s\t%s\t%s\t%s\n' "$name" "$batch" "$([[ $serial == 0 ]] && echo none || echo "$serial")" "$check"
  done <<<"$registry")
  while IFS=$'\t' read -r name _; do
    grep -q "^$name"$'\t' <<<"$rows" || miss "$name" "no row for $platform in $doc"
  done <<<"$expected"
  if [[ $rows != "$expected" ]]; then
    echo "the $platform rows of $doc (name, batch, serial path, check) are not the registry's:"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$rows") || true
    missing=1
  fi
  status=0
  ;;
*)
  echo "usage: $0 disassembly|ctgrind|docs FLAVOURS ARGS..." >&2
  exit 2
  ;;
esac

if ((missing)); then exit 1; fi
exit "$status"
