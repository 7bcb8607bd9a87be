#!/usr/bin/env bash
# check_release.sh SYSROOT: what scripts/package makes, made twice and used with the jar alone.
#  1. The package from two copies of the sources (at different paths, the second made at least
#     2 s later with every file touched), built in fresh directories under the same settings and
#     SOURCE_DATE_EPOCH (the last commit's date), is the same byte for byte, and every entry of
#     every jar carries that date.
#  2. With the jar alone on the class path and nothing on java.library.path, the host's JDK and
#     the arm64 JDK 17 under qemu (CPU models max, cortex-a72 and cortex-a53) decrypt Bouncy
#     Castle ciphertexts of 16 B to 1 MiB, under -Xcheck:jni with the warning filter, and each
#     library gives the key check value that scripts/package printed and the manifest carries.
#  3. The jar's two musl libraries, run by a C host on x86-64 and under qemu (tests/musl).
# SYSROOT is the arm64 sysroot of scripts/aarch64.sh. Uses the sample key and IV; works in
# build-release-check/.
set -euo pipefail
sysroot=$(cd "$1" && pwd)
cd "$(dirname "$0")/../.."
source scripts/common.sh
source scripts/aarch64.sh
root=$PWD/build-release-check
rm -rf "$root"
mkdir -p "$root"

sample_settings
export SDF_DECRYPT_KEY_HEX=$SAMPLE_KEY_HEX SDF_DECRYPT_IV_HEX=$SAMPLE_IV_HEX
export SDF_AARCH64_SYSROOT=$sysroot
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

echo "== The package, twice"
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
for platform in linux-x86_64 linux-aarch64 linux-musl-x86_64 linux-musl-aarch64; do
  same_bytes "the $platform library" "build/$platform/libPentaqSDFClient.so"
done

classes=$root/classes
mkdir -p "$classes"
javac --release 17 -Xlint:all,-path -Werror -d "$classes" -cp "$(ls "$first"/dist/*[0-9].jar)" \
  tests/release/DecryptWithJarAlone.java tests/release/JarDates.java
# MakeCiphertexts with the tests' Java kit, on Debian's Bouncy Castle.
javac --release 17 -Xlint:all,-path -Werror -d "$classes" -cp /usr/share/java/bcprov.jar \
  tests/release/MakeCiphertexts.java tests/kit/java/com/zun/korbelin/pentaq/sdf/kit/*.java
TZ=UTC java -Duser.timezone=UTC -cp "$classes" JarDates "$SOURCE_DATE_EPOCH" "$first"/dist/*.jar ||
  failures=$((failures + 1))

echo "== Decrypting with the jar alone"
jar=$(ls "$first"/dist/*[0-9].jar)
key_check_value=$(sed -n 's/^key check value: //p' "$first/package.log")
manifest_value=$(cd "$root" && jar --extract --file "$jar" META-INF/MANIFEST.MF &&
  tr -d '\r' <META-INF/MANIFEST.MF | sed -n 's/^Pentaq-Key-Check-Value: //p')
if [[ ! $key_check_value =~ ^[0-9A-F]{6}$ || $key_check_value != "$manifest_value" ]]; then
  echo "check_release: scripts/package printed the key check value '$key_check_value'," \
    "the manifest has '$manifest_value'" >&2
  failures=$((failures + 1))
fi
data=$root/ciphertexts
no_library=$root/no-library
mkdir -p "$data" "$no_library"
java -cp "$classes:/usr/share/java/bcprov.jar" MakeCiphertexts "$SDF_DECRYPT_KEY_HEX" \
  "$SDF_DECRYPT_IV_HEX" "$data"
decrypt=(-Xcheck:jni "-Djava.library.path=$no_library" -cp "$jar:$classes" DecryptWithJarAlone
  "$data" "$key_check_value")
echo "host JDK:"
tests/run_clean_jvm.sh java "${decrypt[@]}" || failures=$((failures + 1))
for cpu in max cortex-a72 cortex-a53; do
  echo "arm64 JDK on $cpu:"
  tests/run_clean_jvm.sh qemu-aarch64-static -cpu "$cpu" -L "$sysroot" \
    "$sysroot$AARCH64_JAVA_HOME/bin/java" "${decrypt[@]}" || failures=$((failures + 1))
done

echo "== The musl libraries of the jar"
tests/musl/check_musl.sh "$jar" "$sysroot" "$root/musl" || failures=$((failures + 1))

if ((failures)); then
  echo "check_release: $failures failures" >&2
  exit 1
fi
echo "check_release: the package is reproducible; on both architectures it decrypts with the jar" \
  "alone on glibc, and with the C host on musl"
