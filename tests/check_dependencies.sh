#!/usr/bin/env bash
# check_dependencies.sh LIBRARY ARCH READELF glibc
# check_dependencies.sh LIBRARY ARCH READELF musl MUSL_LIBC
# The shared library loads where its C library is the only one present: no C++ runtime, no
# libgcc_s, nothing newer than the oldest C library the jar supports.
#  - glibc: the only NEEDED entries are libc.so.6 and, on aarch64, ld-linux-aarch64.so.1 (where
#    __stack_chk_guard lives); every version it needs is GLIBC_x.y no newer than GLIBC_2.17, the
#    glibc of RHEL 7 and the first of aarch64.
#  - musl: the only NEEDED entry is libc.so; it needs no symbol versions (musl has none, so any
#    comes from a glibc or a C++ runtime), and every symbol it imports is one that MUSL_LIBC, the
#    musl libc.so it is meant for, defines.
# ARCH is x86_64 or aarch64; READELF the binutils' readelf for it. Prints the NEEDED list and the
# newest version needed.
set -uo pipefail
library=$1 arch=$2 readelf=$3 libc=$4 musl_libc=${5:-}
failures=0
fail() {
  echo "check_dependencies: $*" >&2
  failures=$((failures + 1))
}

case $libc/$arch in
  glibc/x86_64) allowed=(libc.so.6) ;;
  glibc/aarch64) allowed=(libc.so.6 ld-linux-aarch64.so.1) ;;
  musl/x86_64 | musl/aarch64) allowed=(libc.so) ;;
  *)
    echo "check_dependencies: unknown C library or architecture: $libc $arch" >&2
    exit 2
    ;;
esac
if [[ $libc == musl && ! -f $musl_libc ]]; then
  echo "check_dependencies: no musl libc.so given (${musl_libc:-none})" >&2
  exit 2
fi

needed=$("$readelf" -dW "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[[ -n $needed ]] || fail "no NEEDED entries at all: is $library a shared library?"
grep -qx "${allowed[0]}" <<<"$needed" || fail "does not need ${allowed[0]}"
while read -r entry; do
  [[ -z $entry ]] && continue
  printf '%s\n' "${allowed[@]}" | grep -qxF -- "$entry" || fail "needs $entry"
done <<<"$needed"

# The version needs as "<file> <version>", one a line.
versions=$("$readelf" -VW "$library" | awk '
  /^Version needs section/ {inside = 1; next}
  /^Version (symbols|definition) section/ {inside = 0}
  inside && $2 == "Version:" && $4 == "File:" {file = $5}
  inside && $2 == "Name:" {print file, $3}')
newest=none
if [[ $libc == glibc ]]; then
  [[ -n $versions ]] || fail "needs no symbol versions: not linked against glibc?"
  newest_key=0
  while read -r file version; do
    [[ -z $file ]] && continue
    if [[ ! $version =~ ^GLIBC_([0-9]+)\.([0-9]+)(\.([0-9]+))?$ ]]; then
      fail "needs $version of $file, which is not a glibc version"
      continue
    fi
    key=$((BASH_REMATCH[1] * 10000 + BASH_REMATCH[2] * 100 + ${BASH_REMATCH[4]:-0}))
    ((key <= 21700)) || fail "needs $version of $file, newer than GLIBC_2.17"
    if ((key > newest_key)); then
      newest_key=$key
      newest=$version
    fi
  done <<<"$versions"
  # Which imports carry the versions that are too new, to say where to look.
  "$readelf" --dyn-syms -W "$library" | awk '$7 == "UND" && $8 ~ /@/ {print $8}' |
    while IFS=@ read -r symbol version; do
      version=${version%% *}
      if [[ $version =~ ^GLIBC_2\.([0-9]+) ]] && ((BASH_REMATCH[1] <= 17)); then
        continue
      fi
      echo "check_dependencies: imports $symbol@$version" >&2
    done
else
  [[ -z $versions ]] || fail "needs symbol versions, which musl does not have: $(tr '\n' ' ' \
    <<<"$versions")"
  defined=$("$readelf" --dyn-syms -W "$musl_libc" | awk '$7 != "UND" && $5 != "LOCAL" {
    sub(/@.*/, "", $8); print $8}' | sort -u)
  [[ -n $defined ]] || fail "$musl_libc defines no symbols"
  # Weak references may stay unresolved; every other import must be musl's.
  while read -r symbol; do
    [[ -z $symbol ]] && continue
    grep -qxF -- "$symbol" <<<"$defined" || fail "imports $symbol, which musl does not define"
  done < <("$readelf" --dyn-syms -W "$library" | awk '$7 == "UND" && $5 == "GLOBAL" {
    sub(/@.*/, "", $8); print $8}')
fi

echo "check_dependencies: $library ($libc, $arch): NEEDED $(tr '\n' ' ' <<<"$needed")" \
  "newest version: $newest"
((failures == 0))
