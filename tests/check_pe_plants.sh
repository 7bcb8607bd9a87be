#!/usr/bin/env bash
# check_pe_plants.sh BUILD [OBJDUMP]: tests/check_pe.sh passes on the DLL of the windows-x86_64
# build in BUILD, and fails, with the message of the row, on each fault of the table below
# planted into a copy: the DLL relinked from the build's objects with one link option changed or
# one small source added, or the platform table with one row changed. Works in BUILD/pe-plants/.
set -euo pipefail
build=$(cd "$1" && pwd)
objdump=${2:-x86_64-w64-mingw32-objdump}
tests=$(cd "$(dirname "$0")" && pwd)
table=$tests/../java/src/main/resources/com/zun/korbelin/pentaq/sdf/platforms.txt
work=$build/pe-plants
rm -rf "$work"
mkdir -p "$work"

# The DLL the build links, and the command that links it, from the build's own rules.
link=$(cd "$build" && ninja -t commands PentaqSDFClient | grep -E ' -shared -o [^ ]+\.dll ' | tail -n 1)
link=${link#: && }
link=${link%% && *}
dll=$(sed -E 's/.* -shared -o ([^ ]+\.dll) .*/\1/' <<<"$link")
[[ -n $link && -f $build/$dll ]] || {
  echo "check_pe_plants: no linked DLL in $build" >&2
  exit 2
}
compiler=${link%% *}
echo "== the build's DLL"
"$tests/check_pe.sh" "$build/$dll" "$objdump"

# Each plant: its name, what it changes, and the start of the message check_pe.sh must give.
#   link:SED     the link command edited by the sed expression SED
#   source:C     the link with one more object, compiled from the C text C
#   table:SED    the platform table edited by SED (the build's DLL as it is)
#   flip:        a copy of the build's DLL with its last byte changed, as an edit that left the
#                checksum alone would
plants=(
  "no-nxcompat|link:s/ -Wl,--nxcompat/ -Wl,--disable-nxcompat/|no NX_COMPAT"
  "no-dynamicbase|link:s/ -Wl,--dynamicbase -Wl,--high-entropy-va/ -Wl,--disable-dynamicbase -Wl,--disable-high-entropy-va/|no DYNAMIC_BASE"
  "no-high-entropy-va|link:s/ -Wl,--high-entropy-va/ -Wl,--disable-high-entropy-va/|no HIGH_ENTROPY_VA"
  "time-stamp|link:s/--no-insert-timestamp/--insert-timestamp/|the file header has the time stamp"
  "shared-libgcc|link:s/-static-libgcc/-shared-libgcc -Wl,--undefined=_Unwind_Backtrace/|imports from libgcc_s"
  "libssp-dll|link:s/-l:libssp.a/-lssp/|imports from libssp"
  "every-symbol-exported|link:s/ -shared / -shared -Wl,--export-all-symbols /|exports "
  "second-export|source:__declspec(dllexport) int second_export(void) { return 2; }|exports "
  "own-dllmain|source:#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE h, DWORD r, LPVOID p) { (void)p; if (r == 1) DisableThreadLibraryCalls(h); return TRUE; }|a DllMain of the library's own"
  "own-constructor|source:int planted_state; __attribute__((constructor)) static void planted(void) { planted_state = 1; }|a constructor of the library's own runs at load"
  "build-path|source:__attribute__((used)) const char planted_path[] = __FILE__;|carries the path"
  "stale-checksum|flip:|the checksum field holds"
  "no-cfguard-row|table:/^no-form windows-x86_64 cfguard/d|the DLL lacks cfguard, and the table has no"
  "unknown-row|table:\$a no-form windows-x86_64 stack-protector|the table names the hardening 'stack-protector'"
  "checked-variant|source:#include <stddef.h>
void *__memcpy_chk(void *, const void *, size_t, size_t);
__attribute__((used)) void *planted_copy(void *d, const void *s, size_t n) { return __memcpy_chk(d, s, n, n); }|the table says windows-x86_64 has no form of fortify, but the DLL has it"
)
failures=0
for plant in "${plants[@]}"; do
  name=${plant%%|*}
  rest=${plant#*|}
  change=${rest%|*}
  expected=${rest##*|}
  dir=$work/$name
  mkdir -p "$dir"
  planted=$build/$dll
  planted_table=$table
  case $change in
    link:*)
      planted=$dir/$(basename "$dll")
      edited=$(sed -E "${change#link:}" <<<"$link")
      [[ $edited != "$link" ]] || {
        echo "check_pe_plants: $name: the sed expression changes nothing in the link" >&2
        exit 2
      }
      (cd "$build" && eval "${edited/ -o $dll / -o $planted }") >"$dir/link.log" 2>&1
      ;;
    source:*)
      planted=$dir/$(basename "$dll")
      printf '%s\n' "${change#source:}" >"$dir/plant.c"
      "$compiler" -O2 -c "$dir/plant.c" -o "$dir/plant.obj"
      (cd "$build" && eval "${link/ -o $dll / -o $planted $dir/plant.obj }") >"$dir/link.log" 2>&1
      ;;
    flip:*)
      planted=$dir/$(basename "$dll")
      cp "$build/$dll" "$planted"
      last=$(($(stat -c %s "$planted") - 1))
      byte=$(od -An -tu1 -j "$last" -N 1 "$planted" | tr -d ' ')
      printf "\\$(printf '%03o' $(((byte + 1) % 256)))" |
        dd of="$planted" bs=1 seek="$last" conv=notrunc status=none
      ;;
    table:*)
      planted_table=$dir/platforms.txt
      sed -e "${change#table:}" "$table" >"$planted_table"
      ;;
  esac
  if "$tests/check_pe.sh" "$planted" "$objdump" "$planted_table" >"$dir/out.txt" 2>&1; then
    echo "check_pe_plants: $name: check_pe.sh passed the planted fault" >&2
    failures=$((failures + 1))
  elif grep -qF -- "check_pe: $expected" "$dir/out.txt"; then
    echo "found: $name ($(grep -F -m 1 -- "check_pe: $expected" "$dir/out.txt" | cut -c 1-160))"
  else
    echo "check_pe_plants: $name: check_pe.sh failed, but not with '$expected':" >&2
    sed 's/^/  /' "$dir/out.txt" >&2
    failures=$((failures + 1))
  fi
done
if ((failures)); then
  echo "check_pe_plants: $failures of ${#plants[@]} plants not found" >&2
  exit 1
fi
echo "check_pe_plants: the DLL passes, and each of the ${#plants[@]} plants is found"
