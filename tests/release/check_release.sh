#!/usr/bin/env bash
# check_release.sh SYSROOT: what scripts/package makes, made twice, stamped and used with the jar
# alone.
#  1. The key-less package from two copies of the sources (at different paths, the second made at
#     least 2 s later with every file touched), built in fresh directories under the same
#     SOURCE_DATE_EPOCH (the last commit's date), is the same byte for byte, and every entry of
#     every jar carries that date; the jar holds exactly the libraries of the platform table (five:
#     four for Linux, the Windows DLL). Each jar is then stamped by its own stamp tool with the
#     sample key and IV: the two stamped jars are the same too (no third packaging). The static
#     checks of the DLL fail on each fault planted into a copy (tests/check_pe_plants.sh).
#  2. The key-less jar carries no key: no key check value, every library's settings block
#     unstamped; its own copy is refused with a message that says how to stamp, and so is an
#     unstamped library pinned; each library loaded bare (a C host, glibc and musl) reports -1.
#  3. With the stamped jar alone on the class path and nothing on java.library.path, the host's JDK
#     and the arm64 JDK 17 under qemu (CPU models max, cortex-a72 and cortex-a53) decrypt Bouncy
#     Castle ciphertexts of 16 B to 1 MiB, under -Xcheck:jni with the warning filter, and each
#     library gives the key check value that the stamp tool printed, the manifest carries and
#     Bouncy Castle computes.
#  4. The stamped jar's windows-x86_64 library under wine: JDK 17 with the jar alone and JDK 25
#     with the DLL pinned decrypt the same ciphertexts and give the same key check value.
#  5. The stamped jar's two musl libraries, run by a C host on x86-64 and under qemu (tests/musl).
#  6. A random key and IV, from owner-only files: the key-less jar stamped with them, and library
#     files stamped with them pinned under the key-less jar, decrypt Bouncy Castle's ciphertexts
#     made under them, on glibc (x86-64, and aarch64 under qemu) and musl (the C host, both).
#  7. The Windows DLL's settings, read from the file as well as run (4): stamped in the jar, by
#     "stamp --platform windows-x86_64" and by "stamp --library", with the sample and the random
#     settings, it is the key-less DLL with its settings block stamped and nothing else changed
#     but its PE checksum, the block unmasks to settings with the key check value of the jar
#     (StampedSettings), and the DLL passes tests/check_pe.sh, its checksum included.
# SYSROOT is the arm64 sysroot of scripts/aarch64.sh. Works in build-release-check/.
set -euo pipefail
sysroot=$(cd "$1" && pwd)
cd "$(dirname "$0")/../.."
source scripts/common.sh
source scripts/aarch64.sh
source scripts/wine.sh
root=$PWD/build-release-check
rm -rf "$root"
mkdir -p "$root"

sample_settings
unset SDF_DECRYPT_KEY_HEX SDF_DECRYPT_IV_HEX
export SDF_AARCH64_SYSROOT=$sysroot
# Both copies build the DLL with the JNI headers of this tree's Windows runtime, fetched once.
SDF_WINDOWS_RUNTIMES=$(cd "${SDF_WINDOWS_RUNTIMES:-build-windows-runtimes}" 2>/dev/null && pwd ||
  echo "$PWD/build-windows-runtimes")
export SDF_WINDOWS_RUNTIMES
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1700000000)}
export SOURCE_DATE_EPOCH

# package_copy DIR: copies the project's files (committed or new, not ignored) to DIR/src,
# touches them, and packages them into DIR/dist.
package_copy() {
  local dir=$1
  mkdir -p "$dir/src"
  git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --create --file=- | tar --extract --file=- --directory="$dir/src"
  find "$dir/src" -type f -exec touch {} +
  SDF_DIST_DIR="$dir/dist" SDF_PACKAGE_BUILD_DIR="$dir/build" "$dir/src/scripts/package" \
    >"$dir/package.log" 2>&1 || {
    tail -n 40 "$dir/package.log" >&2
    echo "check_release: scripts/package failed in $dir" >&2
    return 1
  }
}

echo "== The key-less package, twice"
first=$root/first
second=$root/the-second-copy
package_copy "$first"
sleep 2
package_copy "$second"
failures=0
# same_bytes LABEL PATH: PATH under the first and under the second package is the same file.
same_bytes() {
  if cmp -s "$first/$2" "$second/$2"; then
    echo "same bytes: $1"
  else
    echo "check_release: $1 differs between the two builds" >&2
    failures=$((failures + 1))
  fi
}
files=$(cd "$first/dist" && ls)
if [[ $files != "$(cd "$second/dist" && ls)" ]]; then
  echo "check_release: the two packages hold different files" >&2
  failures=$((failures + 1))
fi
for file in $files; do
  same_bytes "$file" "dist/$file"
done
# The libraries of the table's rows, as "<directory>/<file>".
mapfile -t libraries < <(scripts/package --platforms | awk '{print $4 "/" $5}')
for library in "${libraries[@]}"; do
  same_bytes "the ${library%%/*} library" "build/$library"
done

# One library-carrying jar, beside the sources, javadoc and pom.
version_jar=$(cd "$first/dist" && ls -- *[0-9].jar)
base=${version_jar%.jar}
expected=$(printf '%s\n' "$version_jar" "$base-sources.jar" "$base-javadoc.jar" "$base.pom" | sort)
if [[ $(sort <<<"$files") != "$expected" ]]; then
  echo "check_release: dist/ holds $(tr '\n' ' ' <<<"$files")," \
    "not $(tr '\n' ' ' <<<"$expected")" >&2
  failures=$((failures + 1))
fi
keyless=$first/dist/$version_jar
listed=$(jar --list --file "$keyless" | grep '^native/.*[^/]$' | sort)
expected=$(printf 'native/%s\n' "${libraries[@]}" | sort)
if [[ $listed != "$expected" || ${#libraries[@]} != 5 ]]; then
  echo "check_release: the jar holds the libraries ${listed//$'\n'/ }; the table has" \
    "${#libraries[@]}: ${expected//$'\n'/ }" >&2
  failures=$((failures + 1))
fi
echo "== The static checks of the DLL, and faults planted into copies"
tests/check_pe_plants.sh "$first/build/windows-x86_64" >"$root/pe-plants.log" 2>&1 || {
  cat "$root/pe-plants.log" >&2
  failures=$((failures + 1))
}
grep -E '^(found|check_pe_plants):' "$root/pe-plants.log"

# stamp IN OUT ARGS...: the stamp tool of the jar IN writes OUT; prints what it printed, and
# leaves it in OUT.log.
stamp() {
  local in=$1 out=$2
  shift 2
  java -jar "$in" stamp "$@" --out "$out" >"$out.log" 2>&1 || {
    cat "$out.log" >&2
    echo "check_release: stamp $* --out $out failed" >&2
    return 1
  }
  sed 's/^/  /' "$out.log"
}
# stamped_value LOG: the key check value that the stamp tool printed in LOG.
stamped_value() {
  sed -n 's/^key check value \([0-9A-F]\{6\}\)$/\1/p' "$1"
}

echo "== Stamping both packages with the sample settings"
stamped=$root/stamped
mkdir -p "$stamped"
for copy in "$first" "$second"; do
  SDF_DECRYPT_KEY_HEX=$SAMPLE_KEY_HEX SDF_DECRYPT_IV_HEX=$SAMPLE_IV_HEX \
    stamp "$copy/dist/$version_jar" "$stamped/$(basename "$copy").jar"
done
if cmp -s "$stamped/first.jar" "$stamped/the-second-copy.jar"; then
  echo "same bytes: the two stamped jars"
else
  echo "check_release: the two stamped jars differ" >&2
  failures=$((failures + 1))
fi
jar=$stamped/first.jar
if ! grep -q "^sha256 $(sha256sum "$keyless" | cut -c1-64) " "$jar.log"; then
  echo "check_release: the stamp tool printed no SHA-256 of the jar it read, or another" >&2
  failures=$((failures + 1))
fi

classes=$root/classes
mkdir -p "$classes"
javac --release 17 -Xlint:all,-path -Werror -d "$classes" -cp "$keyless" \
  tests/release/DecryptWithJarAlone.java tests/release/JarDates.java tests/release/KeylessJar.java
# MakeCiphertexts with the tests' Java kit, on Debian's Bouncy Castle.
javac --release 17 -Xlint:all,-path -Werror -d "$classes" -cp /usr/share/java/bcprov.jar \
  tests/release/MakeCiphertexts.java tests/release/StampedSettings.java \
  tests/kit/java/com/zun/korbelin/pentaq/sdf/kit/*.java
TZ=UTC java -Duser.timezone=UTC -cp "$classes" JarDates "$SOURCE_DATE_EPOCH" "$first"/dist/*.jar ||
  failures=$((failures + 1))

echo "== The key-less jar carries no key"
marker=src/native/settings-block-marker.txt
java -cp "$classes" KeylessJar blocks "$marker" unstamped "$keyless" || failures=$((failures + 1))
java -cp "$classes" KeylessJar blocks "$marker" stamped "$jar" || failures=$((failures + 1))
no_library=$root/no-library
unstamped=$root/unstamped
mkdir -p "$no_library" "$unstamped"
(cd "$unstamped" && jar --extract --file "$keyless" native/)
echo "its own copy:"
tests/run_clean_jvm.sh java "-Djava.library.path=$no_library" -cp "$keyless:$classes" \
  KeylessJar refused || failures=$((failures + 1))
echo "an unstamped library pinned:"
tests/run_clean_jvm.sh java "-Djava.library.path=$no_library" \
  "-Dcom.zun.korbelin.pentaq.sdf.library=$unstamped/native/linux-x86_64/libPentaqSDFClient.so" \
  -cp "$keyless:$classes" KeylessJar refused || failures=$((failures + 1))
# The ciphertexts of the settings the jar is stamped with, and what Bouncy Castle gives as the key
# check value of those settings (the 16 zero bytes decrypted).
make_ciphertexts() {
  local key=$1 iv=$2 dir=$3
  mkdir -p "$dir"
  java -cp "$classes:/usr/share/java/bcprov.jar" MakeCiphertexts "$key" "$iv" "$dir"
}
data=$root/ciphertexts
make_ciphertexts "$SAMPLE_KEY_HEX" "$SAMPLE_IV_HEX" "$data"
echo "loaded bare, by a C host on glibc:"
java_home=$(java_home)
gcc -std=c11 -O2 -Wall -Wextra -Werror -I"$java_home/include" -I"$java_home/include/linux" \
  tests/musl/decrypt_host.c -o "$root/decrypt_host-glibc" -ldl
"$root/decrypt_host-glibc" --unstamped "$unstamped/native/linux-x86_64/libPentaqSDFClient.so" \
  "$data" || failures=$((failures + 1))
echo "loaded bare, by the C host on musl:"
tests/musl/check_musl.sh "$keyless" "$sysroot" "$root/musl-unstamped" --unstamped ||
  failures=$((failures + 1))

# decrypts LABEL JAR DIR KCV [JVM options...]: with JAR alone on the class path, the host's JDK
# and the arm64 JDK on each CPU model of CPUS decrypt the ciphertexts of DIR, and the library
# loaded has the key check value KCV.
decrypts() {
  local label=$1 jar=$2 dir=$3 value=$4 cpu
  shift 4
  local options=("$@")
  local host=("${options[@]}") arm64=("${options[@]}")
  if [[ ${#options[@]} -gt 0 && ${options[0]} == --pin ]]; then
    host=("-Dcom.zun.korbelin.pentaq.sdf.library=${options[1]}")
    arm64=("-Dcom.zun.korbelin.pentaq.sdf.library=${options[2]}")
  fi
  local common=(-Xcheck:jni "-Djava.library.path=$no_library")
  local run=(-cp "$jar:$classes" DecryptWithJarAlone "$dir" "$value")
  echo "host JDK, $label:"
  tests/run_clean_jvm.sh java "${common[@]}" "${host[@]}" "${run[@]}" || failures=$((failures + 1))
  for cpu in "${cpus[@]}"; do
    echo "arm64 JDK on $cpu, $label:"
    tests/run_clean_jvm.sh qemu-aarch64-static -cpu "$cpu" -L "$sysroot" \
      "$sysroot$AARCH64_JAVA_HOME/bin/java" "${common[@]}" "${arm64[@]}" "${run[@]}" ||
      failures=$((failures + 1))
  done
}
# check_value LABEL VALUE DIR: VALUE is six hexadecimal digits and the one Bouncy Castle gave.
check_value() {
  local bouncy_castle
  bouncy_castle=$(cat "$3/key-check-value")
  if [[ ! $2 =~ ^[0-9A-F]{6}$ || $2 != "$bouncy_castle" ]]; then
    echo "check_release: $1: the key check value '$2', Bouncy Castle's '$bouncy_castle'" >&2
    failures=$((failures + 1))
  fi
}

echo "== Decrypting with the stamped jar alone"
key_check_value=$(stamped_value "$jar.log")
manifest_value=$(cd "$root" && jar --extract --file "$jar" META-INF/MANIFEST.MF &&
  tr -d '\r' <META-INF/MANIFEST.MF | sed -n 's/^Pentaq-Key-Check-Value: //p')
if [[ $key_check_value != "$manifest_value" ]]; then
  echo "check_release: the stamp tool printed the key check value '$key_check_value'," \
    "the manifest has '$manifest_value'" >&2
  failures=$((failures + 1))
fi
check_value "the sample settings" "$key_check_value" "$data"
cpus=(max cortex-a72 cortex-a53)
decrypts "the jar's own copy" "$jar" "$data" "$key_check_value"

# decrypts_under_wine JAR DIR KCV: the windows-x86_64 library of JAR in the Windows runtimes under
# wine (scripts/wine.sh): JDK 17 with the jar alone, JDK 25 with the DLL taken out of the jar and
# pinned, under -Xcheck:jni and the filter of tests/windows.
decrypts_under_wine() {
  local jar=$1 dir=$2 value=$3 wine=$root/wine
  mkdir -m 0700 -p "$wine" "$wine/pinned"
  (cd "$wine/pinned" && jar --extract --file "$jar" native/windows-x86_64/)
  wine_prefix_ready "$wine/prefix" || return 1
  local run=(-Xcheck:jni --enable-native-access=ALL-UNNAMED -Djava.library.path=
    -cp "Z:$jar;Z:$classes" DecryptWithJarAlone "Z:$dir" "$value")
  local pin=-Dcom.zun.korbelin.pentaq.sdf.library=Z:$wine/pinned/native/windows-x86_64/PentaqSDFClient.dll
  local label release java options status
  for label in "JDK 17, the jar alone" "JDK 25, its DLL pinned"; do
    release=${label:4:2} options=()
    [[ $release == 25 ]] && options=("$pin")
    java=$(windows_java "$release")
    echo "wine, $label:"
    status=0
    (cd "$wine" && wine_run "$wine/prefix" 300 out.txt err.txt "$java" "${options[@]}" \
      "${run[@]}") || status=$?
    cat "$wine/out.txt" "$wine/err.txt"
    tests/windows/jvm_warnings.sh "$wine/out.txt" "$wine/err.txt" && ((status == 0)) ||
      failures=$((failures + 1))
  done
  wine_prefix_stop "$wine/prefix"
}

echo "== The stamped jar's windows-x86_64 library under wine"
decrypts_under_wine "$jar" "$data" "$key_check_value"

echo "== The musl libraries of the stamped jar"
SDF_DECRYPT_KEY_HEX=$SAMPLE_KEY_HEX SDF_DECRYPT_IV_HEX=$SAMPLE_IV_HEX \
  tests/musl/check_musl.sh "$jar" "$sysroot" "$root/musl" || failures=$((failures + 1))

echo "== A random key and IV, from owner-only files"
secrets=$root/secrets
(
  umask 077
  mkdir -p "$secrets"
  openssl rand -hex 16 | tr a-f A-F >"$secrets/key"
  openssl rand -hex 16 >"$secrets/iv"
)
random_key=$(cat "$secrets/key") random_iv=$(cat "$secrets/iv")
from_files=(--key-file "$secrets/key" --iv-file "$secrets/iv")
random_jar=$root/random/pentaq-sdf.jar
pinned=$root/random/pinned
mkdir -p "$pinned"
stamp "$keyless" "$random_jar" "${from_files[@]}"
for platform in linux-x86_64 linux-aarch64; do
  mkdir -p "$pinned/$platform"
  stamp "$keyless" "$pinned/$platform/libPentaqSDFClient.so" "${from_files[@]}" \
    --platform "$platform"
done
random_data=$root/random/ciphertexts
make_ciphertexts "$random_key" "$random_iv" "$random_data"
random_value=$(stamped_value "$random_jar.log")
check_value "the random settings" "$random_value" "$random_data"
for platform in linux-x86_64 linux-aarch64; do
  if [[ $(stamped_value "$pinned/$platform/libPentaqSDFClient.so.log") != "$random_value" ]]; then
    echo "check_release: the $platform library has another key check value than the jar" >&2
    failures=$((failures + 1))
  fi
done
cpus=(max)
decrypts "the random key, stamped jar" "$random_jar" "$random_data" "$random_value"
decrypts "the random key, pinned under the key-less jar" "$keyless" "$random_data" \
  "$random_value" --pin "$pinned/linux-x86_64/libPentaqSDFClient.so" \
  "$pinned/linux-aarch64/libPentaqSDFClient.so"
SDF_DECRYPT_KEY_HEX=$random_key SDF_DECRYPT_IV_HEX=$random_iv \
  tests/musl/check_musl.sh "$random_jar" "$sysroot" "$root/musl-random" ||
  failures=$((failures + 1))

echo "== The Windows DLL's settings, stamped"
windows=$root/windows
dll=native/windows-x86_64/PentaqSDFClient.dll
mkdir -p "$windows/sample-jar" "$windows/random-jar"
(cd "$windows/sample-jar" && jar --extract --file "$jar" "$dll")
(cd "$windows/random-jar" && jar --extract --file "$random_jar" "$dll")
# stamped_dll NAME ARGS...: the key-less jar's stamp tool writes $windows/NAME.dll with ARGS, and
# prints the same key check value as the jar stamped with the same settings.
stamped_dll() {
  local name=$1 value=$2
  shift 2
  stamp "$keyless" "$windows/$name.dll" "$@"
  if [[ $(stamped_value "$windows/$name.dll.log") != "$value" ]]; then
    echo "check_release: stamp $* printed another key check value than the jar's, $value" >&2
    failures=$((failures + 1))
  fi
}
for settings in sample random; do
  if [[ $settings == sample ]]; then
    value=$key_check_value
    export SDF_DECRYPT_KEY_HEX=$SAMPLE_KEY_HEX SDF_DECRYPT_IV_HEX=$SAMPLE_IV_HEX
    inputs=()
  else
    value=$random_value
    unset SDF_DECRYPT_KEY_HEX SDF_DECRYPT_IV_HEX
    inputs=("${from_files[@]}")
  fi
  stamped_dll "$settings-platform" "$value" "${inputs[@]}" --platform windows-x86_64
  stamped_dll "$settings-library" "$value" "${inputs[@]}" --library "$unstamped/$dll"
  stamped_dlls=("$windows/$settings-jar/$dll" "$windows/$settings-platform.dll"
    "$windows/$settings-library.dll")
  java -cp "$classes:/usr/share/java/bcprov.jar" StampedSettings "$value" "$marker" \
    "$unstamped/$dll" "${stamped_dlls[@]}" || failures=$((failures + 1))
  # Still a consistent PE image: its checksum written anew.
  for stamped_dll in "${stamped_dlls[@]}"; do
    tests/check_pe.sh "$stamped_dll" >"$stamped_dll.check.log" 2>&1 || {
      cat "$stamped_dll.check.log" >&2
      failures=$((failures + 1))
    }
  done
done
unset SDF_DECRYPT_KEY_HEX SDF_DECRYPT_IV_HEX
unset random_key random_iv

if ((failures)); then
  echo "check_release: $failures failures" >&2
  exit 1
fi
echo "check_release: the key-less package is reproducible and carries no key; stamped, with the" \
  "sample or a random key, on both architectures it decrypts with the jar alone and pinned on" \
  "glibc, and with the C host on musl; the stamped Windows DLL carries those settings"
