#!/usr/bin/env bash
# check_pe.sh DLL [OBJDUMP [TABLE]]: the static checks of the windows-x86_64 library, a PE DLL.
# OBJDUMP is mingw-w64's (x86_64-w64-mingw32-objdump unless given); TABLE the platform table
# (the jar's, unless given).
#  - exports: exactly the names that src/native/exports.map makes global (JNIEXPORT's dllexport
#    picks them; the linker ignores the map for PE), and no test-only code;
#  - imports: from KERNEL32.dll, msvcrt.dll (or the UCRT: ucrtbase.dll, api-ms-win-crt-*.dll) and
#    ADVAPI32.dll alone; the runtimes of GCC, libstdc++, winpthread and the stack protector are
#    linked in, not loaded as DLLs;
#  - DYNAMIC_BASE with base relocations to apply, HIGH_ENTROPY_VA and NX_COMPAT;
#  - no time stamp: 0 in the file header and in the export directory, and no debug directory
#    (whose entries carry one), so that the same sources give the same bytes; and the optional
#    header's checksum right for the bytes (the stamp tool writes it anew);
#  - the stack protector linked in: __stack_chk_fail and __stack_chk_guard defined in the DLL,
#    neither imported, and the exported method reads the guard and calls __stack_chk_fail;
#  - what runs when the DLL loads: no DllMain of the library's own. The entry point is mingw's
#    DllMainCRTStartup, which runs the C runtime's start-up (the pseudo-relocations, the TLS
#    callbacks of its tlssup, the constructors) and then mingw's default DllMain, which returns
#    TRUE and does nothing else. The constructors are libssp's, which seeds the canary from
#    ADVAPI32's CryptGenRandom, and GCC's frame registration of crtbegin (on x86-64, an atexit of
#    a no-op): none of the library's own sources;
#  - the "no-form" rows of the platform table for windows-x86_64: each hardening named there is
#    reported as absent by design and checked to be so (or, for bind-now, what stands for it);
#    one that the DLL lacks without a row fails;
#  - no path of the source tree or of the DLL's directory in its bytes.
set -uo pipefail
dll=$1 objdump=${2:-x86_64-w64-mingw32-objdump}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
map=$source_dir/src/native/exports.map
table=${3:-$source_dir/java/src/main/resources/com/zun/korbelin/pentaq/sdf/platforms.txt}
platform=windows-x86_64
failures=0
fail() {
  echo "check_pe: $*" >&2
  failures=$((failures + 1))
}

headers=$("$objdump" -p "$dll") || {
  echo "check_pe: $objdump cannot read $dll" >&2
  exit 2
}
if ! grep -q 'file format pei-x86-64' <<<"$headers"; then
  echo "check_pe: $dll is no PE32+ image for x86-64" >&2
  exit 2
fi
symbols=$("$objdump" -t "$dll")
disassembly=$("$objdump" -d --no-show-raw-insn "$dll")

# directory NAME: "<RVA> <size>" of that data directory, as hexadecimal numbers.
directory() {
  awk -v name="$1" '$1 == "Entry" && index($0, name) {print "0x" $3, "0x" $4; exit}' <<<"$headers"
}
# defined NAME: the symbol NAME is defined in the DLL (in a section, not as an import).
defined() {
  grep -Eq "\(sec +[1-9][0-9]*\).* $1\$" <<<"$symbols"
}
# body NAME: the disassembly of the function NAME, one instruction a line.
body() {
  awk -v label="<$1>:" '$2 == label {inside = 1; next} inside && /^$/ {exit}
    inside {sub(/^[^:]*:[[:space:]]*/, ""); print}' <<<"$disassembly"
}

# Exports.
expected=$(awk '/^[ \t]*global:/ { inside = 1; next }
                /^[ \t]*local:/ { inside = 0 }
                inside { gsub(/[ \t;]/, ""); if ($0 != "") print }' "$map" | sort)
[[ -n $expected ]] || fail "$map names no global symbol"
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {inside = 1; next} inside && /^$/ {exit}
  inside && $1 == "[" {print $3} inside && $1 ~ /^\[[0-9]+\]$/ {print $2}' <<<"$headers" | sort)
echo "exports: ${exports//$'\n'/ }"
[[ $exports == "$expected" ]] ||
  fail "exports ${exports//$'\n'/ }, not exactly ${expected//$'\n'/ } (of $map)"
count=$(awk '/Export Address Table --/ {inside = 1; next} inside && /^$/ {exit}
  inside && /Export RVA|Forwarder RVA/ {n++} END {print n + 0}' <<<"$headers")
[[ $count == "$(wc -l <<<"$expected")" ]] ||
  fail "the export address table has $count entries: names or ordinals beyond the map's"
if test_only=$(awk '{print $NF}' <<<"$symbols" |
  grep -E 'sm4kit|acceleratedSbox|sboxBytes|force_flavour|sbox_bytes'); then
  fail "test-only code in the library: ${test_only//$'\n'/ }"
fi

# Imports.
imports=$(awk '$1 == "DLL" && $2 == "Name:" {print $3}' <<<"$headers")
echo "imports from: ${imports//$'\n'/ }"
[[ -n $imports ]] || fail "imports from no DLL at all"
while read -r name; do
  [[ -z $name ]] && continue
  case ${name,,} in
    kernel32.dll | msvcrt.dll | advapi32.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
    *) fail "imports from $name: only KERNEL32, msvcrt (or the UCRT) and ADVAPI32 may be" ;;
  esac
done <<<"$imports"
imported=$(awk '/^[ \t]*DLL Name:/ {inside = 1; next} /^ *[0-9a-f]+[ \t]+[0-9a-f]+ / {inside = 0}
  inside && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' <<<"$headers")

# Address space layout and data execution.
characteristics=$((0x$(awk '$1 == "DllCharacteristics" {print $2}' <<<"$headers")))
printf 'DllCharacteristics: 0x%04x\n' "$characteristics"
for flag in 0x20:HIGH_ENTROPY_VA 0x40:DYNAMIC_BASE 0x100:NX_COMPAT; do
  ((characteristics & ${flag%%:*})) || fail "no ${flag#*:} in DllCharacteristics"
done
read -r _ relocations <<<"$(directory 'Base Relocation Directory')"
((relocations > 0)) || fail "no base relocations: DYNAMIC_BASE cannot move it"

# Time stamps: the file header's, read from the bytes (objdump prints it in local time).
pe=$(od -An -tu4 -j 60 -N 4 "$dll" | tr -d ' ')
stamp=$(od -An -tu4 -j $((pe + 8)) -N 4 "$dll" | tr -d ' ')
[[ $stamp == 0 ]] || fail "the file header has the time stamp $stamp, not 0"
export_stamp=$(awk '/^The Export Tables/ {inside = 1} inside && /^Time\/Date stamp/ {print $3; exit}' \
  <<<"$headers")
[[ $export_stamp == 0 ]] || fail "the export directory has the time stamp ${export_stamp:-none}, not 0"
read -r _ debug <<<"$(directory 'Debug Directory')"
((debug == 0)) || fail "a debug directory, whose entries carry time stamps"

# The optional header's checksum, which the link computes and the stamp tool writes anew: the
# file's 16-bit words summed with end-around carry, the field read as 0, plus the length.
read -r stored computed < <(python3 - "$dll" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
field = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
words = data[:field] + bytes(4) + data[field + 4:] + bytes(len(data) % 2)
total = 0
for (word,) in struct.iter_unpack("<H", words):
    total += word
    total = (total & 0xFFFF) + (total >> 16)
print(struct.unpack_from("<I", data, field)[0], total + len(data))
EOF
)
[[ -n $stored && $stored == "$computed" ]] ||
  fail "the checksum field holds ${stored:-nothing}, the bytes sum to ${computed:-nothing}"

# The stack protector, linked in.
defined "${expected%%$'\n'*}" || fail "no symbol table: is the DLL stripped? The checks below read it"
for name in __stack_chk_fail __stack_chk_guard; do
  defined "$name" || fail "$name is not defined in the DLL: no stack protector linked in"
  grep -qx "$name" <<<"$imported" && fail "$name is imported, not linked in"
done
method=$(body "${expected%%$'\n'*}")
grep -q '__stack_chk_guard' <<<"$method" && grep -q 'call.*<__stack_chk_fail>' <<<"$method" ||
  fail "the exported method does not check a canary"
protected=$(grep -c 'call.*<__stack_chk_fail>' <<<"$disassembly")
echo "stack protector: $protected calls of __stack_chk_fail"

# What runs at load.
entry=$((0x$(awk '$1 == "ImageBase" {print $2}' <<<"$headers") +
  0x$(awk '$1 == "AddressOfEntryPoint" {print $2}' <<<"$headers")))
entry_name=$(awk -v address="$(printf '%016x' "$entry")" '$1 == address && $2 ~ /^</ {
  gsub(/[<>:]/, "", $2); print $2}' <<<"$disassembly")
[[ $entry_name == DllMainCRTStartup ]] ||
  fail "the entry point is ${entry_name:-no known function}, not mingw's DllMainCRTStartup"
if defined DllMain; then
  dll_main=$(body DllMain | grep -v '^nop' | tr '\n' ';')
  [[ $dll_main == 'mov    $0x1,%eax;ret;' ]] ||
    fail "a DllMain of the library's own (its code: $dll_main), not mingw's default"
fi
# The constructors, between __CTOR_LIST__'s -1 and its 0.
list=$(awk '$2 == "<__CTOR_LIST__>:" {print $1}' <<<"$disassembly")
constructors=()
if [[ -z $list ]]; then
  fail "no __CTOR_LIST__ found"
else
  words=$("$objdump" -s --start-address="0x$list" --stop-address="$(printf '0x%x' $((0x$list + 256)))" \
    "$dll" | awk 'NF >= 5 && $1 ~ /^[0-9a-f]+$/ {print $2 $3 $4 $5}' | tr -d '\n' | fold -w 16)
  while read -r word; do
    # Little-endian 64-bit words.
    address=$(sed -E 's/(..)(..)(..)(..)(..)(..)(..)(..)/\8\7\6\5\4\3\2\1/' <<<"$word")
    [[ $address == ffffffffffffffff ]] && continue
    [[ $address == 0000000000000000 ]] && break
    constructors+=("$address")
  done <<<"$words"
fi
names=()
for address in "${constructors[@]}"; do
  name=$(awk -v address="$address" '$1 == address && $2 ~ /^</ {gsub(/[<>:]/, "", $2); print $2}' \
    <<<"$disassembly")
  code=$(awk -v label="$address" '$1 == label {inside = 1; next} inside && /^$/ {exit}
    inside {print}' <<<"$disassembly")
  if [[ $name == register_frame_ctor ]]; then
    names+=("GCC's register_frame_ctor")
  elif grep -q '__imp_CryptGenRandom' <<<"$code" && grep -q '__stack_chk_guard' <<<"$code"; then
    names+=("libssp's canary setup")
  else
    fail "a constructor of the library's own runs at load: ${name:-at 0x$address}"
  fi
done
joined=$(printf '%s, ' "${names[@]}")
echo "at load: mingw's DllMainCRTStartup, constructors: ${joined%, }"

# The hardenings that have no form here, by the table.
no_form=$(sed -e 's/#.*//' "$table" | awk -v platform="$platform" \
  '$1 == "no-form" && $2 == platform {print $3}')
# lacks NAME: the DLL lacks the hardening NAME (bind-now: PE has no flag for it; every import
# that is not delay-loaded is bound at load).
lacks() {
  case $1 in
    relro)
      # The section that holds the import address table is writable.
      local iat base=$((0x$(awk '$1 == "ImageBase" {print $2}' <<<"$headers"))) size vma flags
      read -r iat _ <<<"$(directory 'Import Address Table Directory')"
      while read -r _ _ size vma _ && read -r flags; do
        if ((iat >= 0x$vma - base && iat < 0x$vma - base + 0x$size)); then
          [[ $flags != *READONLY* ]]
          return
        fi
      done < <("$objdump" -h "$dll" | awk '$1 ~ /^[0-9]+$/ {getline flags; print; print flags}')
      return 1
      ;;
    bind-now)
      local delayed
      read -r _ delayed <<<"$(directory 'Delay Import Directory')"
      ((delayed == 0))
      ;;
    cfguard)
      local load_config
      read -r _ load_config <<<"$(directory 'Load Configuration Directory')"
      ! ((characteristics & 0x4000)) && ((load_config == 0))
      ;;
    fortify)
      ! grep -Eqx '__[a-z0-9_]+_chk' <<<"$(awk '{print $NF}' <<<"$symbols")"$'\n'"$imported"
      ;;
    *) return 2 ;;
  esac
}
known=(relro bind-now cfguard fortify)
for name in $no_form; do
  if [[ ! " ${known[*]} " == *" $name "* ]]; then
    fail "the table names the hardening '$name' for $platform, which this check does not know"
  fi
done
absent=()
for name in "${known[@]}"; do
  if grep -qx "$name" <<<"$no_form"; then
    if lacks "$name"; then
      absent+=("$name")
    else
      fail "the table says $platform has no form of $name, but the DLL has it: drop the row"
    fi
  elif lacks "$name"; then
    fail "the DLL lacks $name, and the table has no 'no-form $platform $name' row saying so"
  fi
done
echo "absent by design (no-form rows of the platform table): ${absent[*]:-none}"

# No path of the machine that built it.
dll_dir=$(cd "$(dirname "$dll")" && pwd)
text=$(strings -a -n 8 "$dll")
for path in "$source_dir" "$dll_dir"; do
  grep -qF -- "$path" <<<"$text" && fail "carries the path $path"
done

if ((failures)); then
  echo "check_pe: $dll: $failures failures" >&2
  exit 1
fi
echo "check_pe: $dll: exports, imports, flags, time stamps, stack protector, load-time code and" \
  "the table's no-form rows checked"
