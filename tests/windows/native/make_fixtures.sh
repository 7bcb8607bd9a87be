#!/usr/bin/env bash
# make_fixtures.sh OUT BYTES SETS: SM4 answers of the host's openssl command, for the Windows test
# program to compare with. For each of SETS random keys and IVs, OUT holds the key, the IV,
# BYTES random bytes, and those bytes run through ECB encryption, ECB decryption, CBC encryption
# and CBC decryption without padding, in that order; OUT starts with the line
# "sm4-fixtures SETS BYTES". Each mode gives the answer for every shorter run of whole blocks as
# the start of its output, as no block depends on the blocks after it. OPENSSL names the openssl
# command (default: the one on the PATH).
set -euo pipefail
openssl=${OPENSSL:-openssl}
out=$1
bytes=$2
sets=$3
if ((bytes <= 0 || bytes % 16 != 0 || sets <= 0)); then
  echo "make_fixtures.sh: BYTES must be a positive multiple of 16 and SETS positive" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'sm4-fixtures %d %d\n' "$sets" "$bytes" >"$work/fixtures"
for ((set = 0; set < sets; ++set)); do
  "$openssl" rand -out "$work/key" 16
  "$openssl" rand -out "$work/iv" 16
  "$openssl" rand -out "$work/data" "$bytes"
  key=$(od -An -v -tx1 "$work/key" | tr -d ' \n')
  iv=$(od -An -v -tx1 "$work/iv" | tr -d ' \n')
  cat "$work/key" "$work/iv" >>"$work/fixtures"
  cat "$work/data" >>"$work/fixtures"
  "$openssl" enc -sm4-ecb -nopad -K "$key" -in "$work/data" >>"$work/fixtures"
  "$openssl" enc -d -sm4-ecb -nopad -K "$key" -in "$work/data" >>"$work/fixtures"
  "$openssl" enc -sm4-cbc -nopad -K "$key" -iv "$iv" -in "$work/data" >>"$work/fixtures"
  "$openssl" enc -d -sm4-cbc -nopad -K "$key" -iv "$iv" -in "$work/data" >>"$work/fixtures"
done
expected=$((${#sets} + ${#bytes} + 15 + sets * (32 + 5 * bytes)))
actual=$(stat -c %s "$work/fixtures")
if ((actual != expected)); then
  echo "make_fixtures.sh: openssl wrote $actual bytes, not $expected" >&2
  exit 1
fi
mv "$work/fixtures" "$out"
