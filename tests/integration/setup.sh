#!/usr/bin/env bash
# setup.sh SOURCE_DIR WORK_DIR USUAL_REPOSITORY JAR POM SOURCES_JAR JAVADOC_JAR
# Prepares what the integration tests share, in WORK_DIR: deploys the package's four files with
# deploy:deploy-file into the Maven repository file://WORK_DIR/repository, then builds copies of
# examples/flink and examples/spark with Maven against it (maven.sh says where the rest comes
# from), giving WORK_DIR/flink-example/target/pentaq-sdf-flink-example.jar and
# WORK_DIR/spark-example/target/pentaq-sdf-spark-example.jar; and a copy of tests/forms, giving
# the Spring Boot and the shaded jars WORK_DIR/forms/target/pentaq-sdf-forms-*.jar.
set -euo pipefail
source_dir=$1 work=$2 usual=$3 jar=$4 pom=$5 sources=$6 javadoc=$7
here=$(cd "$(dirname "$0")" && pwd)
source "$here/maven.sh"

mkdir -p "$work"
maven_settings "$work" "$usual"
rm -rf "$work/repository" "$work/m2/com/zun/korbelin/pentaq"

echo "== Deploying pentaq-sdf into file://$work/repository"
maven "$work" -q \
  "org.apache.maven.plugins:maven-deploy-plugin:$(pom_version maven-deploy-plugin):deploy-file" \
  -Dfile="$jar" -DpomFile="$pom" -Dsources="$sources" -Djavadoc="$javadoc" \
  -Durl="file://$work/repository" -DrepositoryId=pentaq-test

for example in flink spark; do
  echo "== examples/$example"
  rm -rf "$work/$example-example"
  mkdir -p "$work/$example-example"
  cp -R "$source_dir/examples/$example/." "$work/$example-example/"
  # shellcheck disable=SC2046 # one option per version
  maven "$work" -q -f "$work/$example-example/pom.xml" $(version_options) package
  ls -l "$work/$example-example/target/pentaq-sdf-$example-example.jar"
done

echo "== tests/forms"
rm -rf "$work/forms"
mkdir -p "$work/forms"
cp -R "$source_dir/tests/forms/." "$work/forms/"
# shellcheck disable=SC2046 # one option per version
maven "$work" -q -f "$work/forms/pom.xml" $(version_options) package
ls -l "$work/forms/target/"pentaq-sdf-forms-{boot,shaded,relocated-but-sdf,relocated-sdf}.jar
