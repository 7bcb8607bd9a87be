#!/usr/bin/env bash
# maven_consumer.sh SOURCE_DIR WORK_DIR JAR VERSION
# `mvn verify` of a copy of examples/maven, which depends on pentaq-sdf as README says, with the
# settings of setup.sh: pentaq-sdf (JAR, version VERSION) is resolved from the file:// repository
# that setup.sh deployed it into (removed first from the local repository of the settings, so that
# it is fetched anew), the plugins and JUnit from the usual local repository or Maven Central.
# Surefire's JVM runs under -Xcheck:jni; any JVM warning it printed fails the test.
set -euo pipefail
source_dir=$1 work=$2 jar=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/maven.sh"

project=$work/maven-example
rm -rf "$project" "$work/m2/com/zun/korbelin/pentaq"
mkdir -p "$project"
cp -R "$source_dir/examples/maven/." "$project/"
log=$project/maven.log
status=0
# shellcheck disable=SC2046 # one option per version
maven "$work" -f "$project/pom.xml" $(version_options) \
  -Dsample.ciphertext="$source_dir/examples/sample-ciphertext.hex" \
  verify >"$log" 2>&1 || status=$?
cat "$log"
if ((status != 0)); then
  echo "maven_consumer: mvn verify failed ($status)" >&2
  exit 1
fi
# Where pentaq-sdf came from: the resolver records the repository of each file it fetched, and
# the file must be the deployed jar.
cached=$work/m2/com/zun/korbelin/pentaq/pentaq-sdf/$version
if ! grep -qx "pentaq-sdf-$version.jar>pentaq-test=" "$cached/_remote.repositories" ||
  ! cmp -s "$cached/pentaq-sdf-$version.jar" "$jar"; then
  echo "maven_consumer: pentaq-sdf was not resolved from file://$work/repository" >&2
  exit 1
fi
reports=$project/target/surefire-reports
if ! grep -q 'tests="2" errors="0" skipped="0" failures="0"' "$reports"/TEST-*.xml; then
  echo "maven_consumer: Surefire did not run both tests of DecryptTest" >&2
  exit 1
fi
if grep -rqE '^WARNING|FATAL ERROR|Corrupted channel' "$log" "$reports"; then
  echo "maven_consumer: the test JVM reported a problem:" >&2
  grep -rhE '^WARNING|FATAL ERROR|Corrupted channel' "$log" "$reports" | head -n 20 >&2
  exit 1
fi
echo "maven_consumer: pentaq-sdf from file://$work/repository, DecryptTest passed"
