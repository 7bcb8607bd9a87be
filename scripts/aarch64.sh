# Shared by the scripts that cross-build for linux-aarch64 and run the result under qemu's
# user-mode emulation.
# shellcheck shell=bash

# Debian packages of the host: the cross compiler and the emulator.
AARCH64_HOST_PACKAGES=(g++-aarch64-linux-gnu qemu-user-static)

# The toolchain file of the cross build.
AARCH64_TOOLCHAIN=cmake/toolchain-aarch64-linux-gnu.cmake

# Debian's arm64 packages unpacked into the private sysroot: the run-time libraries of the test
# programs and of the JVM; OpenSSL, GoogleTest and Google Benchmark to build the tests and the
# benchmarks against; the JDK 17 (the non-headless JRE only for libjawt.so, which CMake's FindJNI
# insists on). The cross compiler brings its own C and C++ libraries for linking; these are the
# ones the programs load. Debian's arm64 musl and its headers and start files are there for the
# musl build of the library and the C test host that runs it.
AARCH64_SYSROOT_PACKAGES=(libc6 libgcc-s1 libstdc++6 zlib1g libssl3 libssl-dev libgtest-dev
  libbenchmark-dev libbenchmark1debian
  openjdk-17-jre-headless openjdk-17-jre openjdk-17-jdk-headless musl musl-dev)

# Where the sysroot goes unless SDF_AARCH64_SYSROOT names another directory.
AARCH64_SYSROOT_DEFAULT=build-aarch64-sysroot

# The arm64 JDK inside the sysroot, as the emulated programs see it.
AARCH64_JAVA_HOME=/usr/lib/jvm/java-17-openjdk-arm64

# aarch64_sysroot [DIR]: makes sure DIR (default: $SDF_AARCH64_SYSROOT or
# build-aarch64-sysroot) holds the arm64 packages above, unpacked, and prints its absolute path.
# The packages are fetched with `apt-get download` through an apt state of the sysroot's own
# (package lists, cache and an empty dpkg status), so the host's dpkg database, architectures and
# package lists stay as they are; nothing is installed. A sysroot made from the same package list
# is used again as it is.
aarch64_sysroot() {
  local dir=${1:-${SDF_AARCH64_SYSROOT:-$AARCH64_SYSROOT_DEFAULT}}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  local stamp=$dir/.packages wanted
  wanted=$(printf '%s\n' "${AARCH64_SYSROOT_PACKAGES[@]}")
  if [[ -f $stamp && $(head -n "${#AARCH64_SYSROOT_PACKAGES[@]}" "$stamp") == "$wanted" ]]; then
    echo "$dir"
    return 0
  fi
  if [[ -n $(ls -A "$dir") && ! -e $dir/.packages && ! -d $dir/apt ]]; then
    echo "$dir is neither empty nor a sysroot made by aarch64_sysroot; not touching it" >&2
    return 1
  fi
  echo "Fetching Debian's arm64 packages into the sysroot $dir" >&2
  find "$dir" -mindepth 1 -maxdepth 1 ! -name apt -exec rm -rf {} +
  local apt=$dir/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/debs"
  : >"$apt/status"
  local options=(-q -o APT::Architecture=arm64 -o APT::Architectures=arm64
    -o Dir::State::Lists="$apt/lists" -o Dir::State::Status="$apt/status"
    -o Dir::Cache="$apt/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  apt-get "${options[@]}" update >"$apt/update.log" 2>&1 || {
    cat "$apt/update.log" >&2
    return 1
  }
  rm -f "$apt/debs"/*.deb
  (cd "$apt/debs" && apt-get "${options[@]}" download "${AARCH64_SYSROOT_PACKAGES[@]}") \
    >"$apt/download.log" 2>&1 || {
    cat "$apt/download.log" >&2
    return 1
  }
  local deb
  for deb in "$apt/debs"/*.deb; do
    dpkg-deb -x "$deb" "$dir"
  done
  # The JDK's module files only serve jlink.
  rm -rf "$dir$AARCH64_JAVA_HOME/jmods"
  aarch64_musl_specs "$dir"
  {
    echo "$wanted"
    (cd "$apt/debs" && ls -1 -- *.deb)
  } >"$stamp"
  rm -f "$apt/debs"/*.deb
  echo "$dir"
}

# aarch64_musl_specs DIR: writes DIR/$AARCH64_MUSL_SPECS, musl-gcc's specs file of Debian's arm64
# musl-dev with its paths moved into the sysroot DIR, for the cross compiler. musl's libc.so
# (package musl) lies in lib/, its libc.a (musl-dev) in usr/lib/, which a merged /usr makes one
# directory; lib/ comes first, or the linker would take the static libc. The programs it links
# name /lib/ld-musl-aarch64.so.1 as their loader, which qemu finds in DIR.
AARCH64_MUSL_SPECS=usr/lib/aarch64-linux-musl/sysroot-musl-gcc.specs
aarch64_musl_specs() {
  local dir=$1 musl=aarch64-linux-musl
  sed -e "s|/usr/include/$musl|$dir/usr/include/$musl|g" \
    -e "s|-L/usr/lib/$musl|-L$dir/lib/$musl -L$dir/usr/lib/$musl|g" \
    -e "s| /usr/lib/$musl/| $dir/usr/lib/$musl/|g" \
    "$dir/usr/lib/$musl/musl-gcc.specs" >"$dir/$AARCH64_MUSL_SPECS"
}

# configure_aarch64_release DIR SYSROOT [CMAKE ARGUMENT...]: a Release cross build for
# linux-aarch64 in DIR with the sample settings, its tests run under qemu with SYSROOT as root.
# The lint checks stay with the host build, which covers the same sources.
configure_aarch64_release() {
  local dir=$1 sysroot=$2
  shift 2
  configure_release "$dir" -DCMAKE_TOOLCHAIN_FILE="$AARCH64_TOOLCHAIN" \
    -DSDF_AARCH64_SYSROOT="$sysroot" -DSDF_LINT=OFF "$@"
}
