# Maven for the integration tests: their settings, the pinned versions and the command.
# shellcheck shell=bash

_maven_pom="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/java/deps/pom.xml"

# pom_version NAME: the property NAME.version of java/deps/pom.xml.
pom_version() {
  sed -n "s|.*<$1\.version>\(.*\)</$1\.version>.*|\1|p" "$_maven_pom"
}

# version_options: -DNAME.version=... for every version of java/deps/pom.xml, which the example
# projects take from the command line.
version_options() {
  sed -n 's|.*<\([A-Za-z0-9.-]*\.version\)>\(.*\)</.*|-D\1=\2|p' "$_maven_pom"
}

# maven_settings WORK_DIR USUAL_REPOSITORY: WORK_DIR/settings.xml. Its local repository is
# WORK_DIR/m2, so that a rebuilt pentaq-sdf is never shadowed by a copy an earlier run cached and
# the user's own repository never gets one. pentaq-sdf comes from file://WORK_DIR/repository, where
# the tests deploy it; everything else from the usual local repository USUAL_REPOSITORY (read as a
# repository: a copy, no download), then from Maven Central.
maven_settings() {
  local work=$1 usual=$2
  cat >"$work/settings.xml" <<SETTINGS
<settings xmlns="http://maven.apache.org/SETTINGS/1.0.0">
  <localRepository>$work/m2</localRepository>
  <profiles>
    <profile>
      <id>pentaq-test</id>
      <repositories>
        <repository>
          <id>pentaq-test</id>
          <url>file://$work/repository</url>
          <snapshots><enabled>false</enabled></snapshots>
        </repository>
        <repository>
          <id>usual-local</id>
          <url>file://$usual</url>
          <snapshots><enabled>false</enabled></snapshots>
          <releases><checksumPolicy>ignore</checksumPolicy></releases>
        </repository>
      </repositories>
      <pluginRepositories>
        <pluginRepository>
          <id>usual-local</id>
          <url>file://$usual</url>
          <snapshots><enabled>false</enabled></snapshots>
          <releases><checksumPolicy>ignore</checksumPolicy></releases>
        </pluginRepository>
      </pluginRepositories>
    </profile>
  </profiles>
  <activeProfiles><activeProfile>pentaq-test</activeProfile></activeProfiles>
</settings>
SETTINGS
}

# maven WORK_DIR ARGS...: mvn in batch mode with WORK_DIR's settings. Maven fails on a
# SOURCE_DATE_EPOCH that is set but empty.
maven() {
  local work=$1
  shift
  env --unset=SOURCE_DATE_EPOCH mvn -B -ntp -Dstyle.color=never -s "$work/settings.xml" "$@"
}
