#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where, and with which
# permissions: the library and the jar, which carry the key, are for their owner and group only.
set -uo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

prefix=$scratch/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  exit 1
fi
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
failures=0
check() {
  local file=$1 expected=$2 mode
  if ! mode=$(stat -c %a "$prefix/$file" 2>/dev/null); then
    echo "FAIL $file: not installed"
    failures=$((failures + 1))
  elif [[ $mode != "$expected" ]]; then
    echo "FAIL $file: mode $mode, expected $expected"
    failures=$((failures + 1))
  else
    echo "ok   $file $mode"
  fi
}

check "${libdir:?no CMAKE_INSTALL_LIBDIR in the cache}/libPentaqSDFClient.so" 640
check share/java/pentaq-sdf.jar 640
check share/java/pentaq-sdf-sources.jar 644
check share/java/pentaq-sdf-javadoc.jar 644
check share/java/pentaq-sdf.pom 644
((failures == 0))
