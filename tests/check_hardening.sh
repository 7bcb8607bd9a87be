#!/usr/bin/env bash
# check_hardening.sh LIBRARY ARCH READELF OBJDUMP [LIBC]: the shared library was built hardened.
# ARCH is x86_64 or aarch64; READELF and OBJDUMP are the binutils for that architecture; LIBC is
# the C library it is built against, glibc (the default) or musl.
#  - full RELRO and immediate binding, and a stack that is not executable;
#  - stack canaries: __stack_chk_fail is imported;
#  - _FORTIFY_SOURCE, on glibc: the checked printf variants are imported, the plain ones are not.
#    musl has no checked variants: there, no checked variant may be imported at all, as none
#    would resolve;
#  - landing pads: every function with external linkage in the objects (the exported entry point,
#    and the routines the linker made local) begins with endbr64 on x86-64 and with bti c or
#    paciasp on aarch64, where return addresses are also signed (paciasp ... autiasp). The C start
#    files carry no such markers, so the linker's property note cannot tell; the code can.
set -uo pipefail
library=$1 arch=$2 readelf=$3 objdump=$4 libc=${5:-glibc}
failures=0
fail() {
  echo "check_hardening: $*" >&2
  failures=$((failures + 1))
}

dynamic=$("$readelf" -dW "$library")
segments=$("$readelf" -lW "$library")
grep -q GNU_RELRO <<<"$segments" || fail "no GNU_RELRO segment"
grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "not linked with -z now"
stack=$(awk '$1 == "GNU_STACK" {for (i = 7; i < NF; i++) printf "%s", $i}' <<<"$segments")
[[ $stack == RW ]] || fail "the stack is not RW only (GNU_STACK flags: ${stack:-none})"

imports=$("$readelf" --dyn-syms -W "$library" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')
grep -qx __stack_chk_fail <<<"$imports" || fail "no stack protector (__stack_chk_fail not imported)"
case $libc in
  glibc)
    grep -Eqx '__[a-z]*printf_chk' <<<"$imports" || fail "not fortified: no __*printf_chk imported"
    plain=$(grep -Ex 'v?[sfd]?n?printf' <<<"$imports" | tr '\n' ' ')
    [[ -z $plain ]] || fail "not fortified everywhere: imports $plain"
    ;;
  musl)
    checked_variants=$(grep -Ex '__[a-z0-9_]+_chk' <<<"$imports" | grep -vx __stack_chk_fail |
      tr '\n' ' ')
    [[ -z $checked_variants ]] ||
      fail "imports glibc's checked variants, which musl lacks: $checked_variants"
    ;;
  *)
    echo "check_hardening: unknown C library $libc" >&2
    exit 2
    ;;
esac

# The functions of .text with external linkage in their objects: GLOBAL ones, and the LOCAL ones
# after the last FILE symbol, where the linker puts the hidden symbols it made local.
text=$("$readelf" -SW "$library" | awk '{for (i = 1; i < NF; i++) if ($i == ".text") {
  gsub(/[][]/, "", $(i - 1)); print $(i - 1); exit}}')
functions=$("$readelf" -sW "$library" | awk -v text="$text" '
  /^Symbol table/ {symtab = ($0 ~ /\.symtab/)}
  !symtab {next}
  $4 == "FILE" {after_files = ($8 == ""); next}
  $4 == "FUNC" && $7 == text && $3 > 0 && ($5 == "GLOBAL" || after_files) {print $2, $8}' |
  sort -u)
[[ -n $functions ]] || fail "no function symbols in .text: is the library stripped?"
case $arch in
  x86_64) pads='endbr64' ;;
  aarch64) pads='bti[[:space:]]+c|paciasp' ;;
  *)
    echo "check_hardening: unknown architecture $arch" >&2
    exit 2
    ;;
esac
disassembly=$("$objdump" -d --no-show-raw-insn "$library")
checked=0
while read -r address name; do
  # By address: of two names for one function (a C1/C2 constructor pair), objdump shows one.
  # Compared as text: awk takes an address such as 0000000000009e00 for the number 9e00, equal
  # to 00000000000009e0.
  first=$(awk -v address="$(printf '%016x' "0x$address")" '
    found && NF >= 2 {sub(/^[^:]*:[[:space:]]*/, ""); print; exit}
    ($1 "") == address && $2 ~ /^</ {found = 1}' <<<"$disassembly")
  checked=$((checked + 1))
  grep -Eq "^($pads)" <<<"$first" || fail "$name begins with '$first', not a landing pad"
done <<<"$functions"
if [[ $arch == aarch64 ]]; then
  if ! grep -Eq '\spaciasp' <<<"$disassembly" || ! grep -Eq '\sautiasp' <<<"$disassembly"; then
    fail "return addresses are not signed (no paciasp/autiasp)"
  fi
fi

echo "check_hardening: $library ($arch, $libc): $checked functions with external linkage checked"
((failures == 0))
