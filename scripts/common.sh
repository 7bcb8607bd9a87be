# Shared by the project's scripts: package set-up and the sample build settings.
# shellcheck shell=bash

# Debian packages every script needs to build and test the library. Maven fetches the Java suites'
# dependencies and the benchmarks' (java/deps/pom.xml); Debian's Bouncy Castle serves the release
# check. The benchmarks are built with the tests, so their native peers' headers are here too:
# libssl-dev, libgcrypt20-dev.
BASE_PACKAGES=(g++ cmake ninja-build binutils openjdk-17-jdk-headless libgtest-dev libssl-dev
  maven libbcprov-java libbenchmark-dev libgcrypt20-dev)

# Debian's musl for the linux-musl-x86_64 library and the C host that tests it (musl-gcc).
MUSL_PACKAGES=(musl musl-dev musl-tools)

# What the test of the musl libraries needs beyond: openssl, whose command makes its ciphertexts.
MUSL_TEST_PACKAGES=(openssl)

# What the demo needs: the compiler, the build tools and the JDK.
DEMO_PACKAGES=(g++ cmake ninja-build binutils openjdk-17-jdk-headless)

# Extra Debian packages of scripts/bench.
BENCH_PACKAGES=(gnuplot-nox jq)

# Debian packages of the format and static-analysis checks (./scripts/format, ./scripts/lint).
LINT_PACKAGES=(clang-format clang-tidy cppcheck)

# Debian packages of the checks beyond the main suite: the fuzzers' compiler and runtime, and
# valgrind (which also provides the client request header of the constant-time check).
CHECK_PACKAGES=(clang-14 libclang-rt-14-dev valgrind)

_apt_updated=0

# ensure_packages PKG...: installs the missing packages through apt-get when running as root,
# otherwise names them and stops.
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  if ((!_apt_updated)); then
    DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
    _apt_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
    >/dev/null
}

# java_home: the JDK the build uses, found as cmake/JavaHome.cmake finds it: JAVA_HOME when set,
# otherwise the JDK that owns the javac on the PATH.
java_home() {
  if [[ -n ${JAVA_HOME:-} ]]; then
    echo "$JAVA_HOME"
  else
    dirname "$(dirname "$(readlink -f "$(command -v javac)")")"
  fi
}

# maven_class_path PROFILE OUTPUT_FILE: writes the class path of the profile PROFILE of
# java/deps/pom.xml (jar files separated by colons) to OUTPUT_FILE, fetching from Maven Central
# into the local repository what it lacks. Run from the project's root.
maven_class_path() {
  local profile=$1 output=$2
  mvn -B -q -Dstyle.color=never -f java/deps/pom.xml -P "$profile" dependency:build-classpath \
    -Dmdep.outputFile="$output" >/dev/null || {
    echo "maven_class_path: Maven could not resolve the profile $profile of java/deps/pom.xml" >&2
    return 1
  }
}

# sample_settings: sets SAMPLE_KEY_HEX and SAMPLE_IV_HEX to the sample key and IV for local
# builds, tests and the demo, which the preset sample-settings of CMakePresets.json holds
# (cmake/SampleSettings.cmake reads it). Never deploy them.
sample_settings() {
  local script
  script=$(dirname "${BASH_SOURCE[0]}")/../cmake/SampleSettings.cmake
  read -r SAMPLE_KEY_HEX SAMPLE_IV_HEX < <(cmake -P "$script")
  if [[ ! $SAMPLE_KEY_HEX =~ ^[0-9A-Fa-f]{32}$ || ! $SAMPLE_IV_HEX =~ ^[0-9A-Fa-f]{32}$ ]]; then
    echo "sample_settings: no sample key and IV from $script" >&2
    return 1
  fi
}

# configure_release [DIR]: a Release build with the sample settings (default DIR: build).
configure_release() {
  local dir=${1:-build}
  shift || true
  sample_settings
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSDF_DECRYPT_KEY_HEX="$SAMPLE_KEY_HEX" -DSDF_DECRYPT_IV_HEX="$SAMPLE_IV_HEX" "$@" >/dev/null
}

# tracked_files PATTERN...: files of the project (committed or new, not ignored) matching the git
# pathspecs, NUL-separated.
tracked_files() {
  local file
  git ls-files -z --cached --others --exclude-standard -- "$@" | while IFS= read -r -d '' file; do
    [[ -f $file ]] && printf '%s\0' "$file"
  done
}

# cpp_files: every C++ source and header of the project, NUL-separated.
cpp_files() {
  tracked_files '*.cpp' '*.cc' '*.h' '*.hpp'
}

# fuzz_targets: the names of the libFuzzer targets, one per seed corpus.
fuzz_targets() {
  local corpus
  for corpus in fuzz/corpus/*/; do basename "$corpus"; done
}

# build_fuzzers: configures and builds the preset fuzz into build-fuzz.
build_fuzzers() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
}

# run_fuzzer TARGET SECONDS: runs one built target from its seeds and what earlier runs found
# (build-fuzz/corpus/TARGET), for SECONDS; fails on a crash, a leak or a failed check, whose input
# it leaves in build-fuzz/artifacts.
run_fuzzer() {
  local target=$1 seconds=$2
  local binary=build-fuzz/fuzz/fuzz_$target seeds=fuzz/corpus/$target
  local work=build-fuzz/corpus/$target log=build-fuzz/fuzz_$target.log
  if [[ ! -x $binary || ! -d $seeds ]]; then
    echo "No fuzz target $target; the targets are: $(fuzz_targets | tr '\n' ' ')" >&2
    return 2
  fi
  mkdir -p "$work" build-fuzz/artifacts
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$target-" "$work" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz $target: FAILED; the input is in build-fuzz/artifacts, the log in $log" >&2
    return 1
  fi
  local executions
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz $target: ${executions:-?} executions in $seconds s, no finding"
}
