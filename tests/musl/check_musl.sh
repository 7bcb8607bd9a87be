#!/usr/bin/env bash
# check_musl.sh JAR SYSROOT WORK [--unstamped]: the musl libraries of JAR
# (native/linux-musl-x86_64/ and native/linux-musl-aarch64/) decrypt OpenSSL's SM4-CBC
# ciphertexts of 16 B to 1 MiB, refuse the lengths they must and throw for null arguments, under
# decrypt_host.c, a C host with a JNIEnv of its own (Debian has no JVM for musl). The x86-64 host
# is built with musl-gcc and runs natively; the aarch64 one is built with the cross compiler
# against the arm64 musl of SYSROOT (the sysroot of scripts/aarch64.sh) and runs under qemu on the
# CPU models the aarch64 suites use. The ciphertexts are made under SDF_DECRYPT_KEY_HEX and
# SDF_DECRYPT_IV_HEX, the settings the jar was stamped with. With --unstamped, JAR is a key-less
# jar, and each library must instead report -1 for every call and write nothing (the settings for
# the ciphertexts are then any). Works in WORK, made anew. Exits with 77 (skipped) where the tools
# are missing.
set -euo pipefail
jar=$(realpath "$1") sysroot=$(cd "$2" && pwd) work=$3
mode=()
if [[ ${4:-} == --unstamped ]]; then
  mode=(--unstamped)
  : "${SDF_DECRYPT_KEY_HEX:=00000000000000000000000000000000}"
  : "${SDF_DECRYPT_IV_HEX:=00000000000000000000000000000000}"
fi
cd "$(dirname "$0")/../.."
source scripts/common.sh
source scripts/aarch64.sh

for tool in musl-gcc aarch64-linux-gnu-gcc qemu-aarch64-static openssl; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: no $tool (Debian packages: ${MUSL_PACKAGES[*]} ${MUSL_TEST_PACKAGES[*]}" \
      "${AARCH64_HOST_PACKAGES[*]})"
    exit 77
  fi
done
if [[ ! -f $sysroot/$AARCH64_MUSL_SPECS ]]; then
  echo "check_musl: $sysroot holds no arm64 musl; make it with scripts/aarch64.sh" >&2
  exit 2
fi

rm -rf "$work"
mkdir -p "$work/libraries" "$work/ciphertexts"
work=$(cd "$work" && pwd)
(cd "$work/libraries" &&
  jar --extract --file "$jar" native/linux-musl-x86_64/libPentaqSDFClient.so \
    native/linux-musl-aarch64/libPentaqSDFClient.so)

# Whole blocks of 16 B to 1 MiB: one block, the 64 B case of the refusals, both sides of the
# method's 4 KiB stack buffer, one 64 KiB heap chunk, one block past it, and 16 chunks.
data=$work/ciphertexts
for size in 16 64 4080 4096 65536 65552 1048576; do
  openssl rand -out "$data/$size.plain" "$size"
  openssl enc -sm4-cbc -nopad -K "$SDF_DECRYPT_KEY_HEX" -iv "$SDF_DECRYPT_IV_HEX" \
    -in "$data/$size.plain" -out "$data/$size.cipher"
done

flags=(-std=c11 -O2 -Wall -Wextra -Werror)
java_home=$(java_home)
musl-gcc "${flags[@]}" -I"$java_home/include" -I"$java_home/include/linux" \
  tests/musl/decrypt_host.c -o "$work/decrypt_host-x86_64"
arm64_jdk=$sysroot$AARCH64_JAVA_HOME
aarch64-linux-gnu-gcc -specs="$sysroot/$AARCH64_MUSL_SPECS" -mno-outline-atomics "${flags[@]}" \
  -I"$arm64_jdk/include" -I"$arm64_jdk/include/linux" tests/musl/decrypt_host.c \
  -o "$work/decrypt_host-aarch64"

failures=0
echo "linux-musl-x86_64:"
"$work/decrypt_host-x86_64" "${mode[@]}" \
  "$work/libraries/native/linux-musl-x86_64/libPentaqSDFClient.so" "$data" ||
  failures=$((failures + 1))
for cpu in max cortex-a72; do
  echo "linux-musl-aarch64 on $cpu:"
  qemu-aarch64-static -cpu "$cpu" -L "$sysroot" "$work/decrypt_host-aarch64" "${mode[@]}" \
    "$work/libraries/native/linux-musl-aarch64/libPentaqSDFClient.so" "$data" ||
    failures=$((failures + 1))
done
if ((failures)); then
  echo "check_musl: $failures runs failed" >&2
  exit 1
fi
if ((${#mode[@]})); then
  echo "check_musl: both musl libraries of the key-less jar report -1 for every call"
else
  echo "check_musl: both musl libraries of the jar decrypt and refuse as they must"
fi
