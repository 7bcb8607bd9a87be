#!/usr/bin/env bash
# The deployment notes quote the sample build's key check value twice: where they define it, and
# as the jar's value in the mismatch warning. Run in a build with the sample settings, on its
# stamped jar, which carries the value the stamp tool computed.
set -uo pipefail
jar=$1
notes=$2
value=$(unzip -p "$jar" com/zun/korbelin/pentaq/sdf/key-check-value.txt | tr -d '\n')
if [[ ! $value =~ ^[0-9A-F]{6}$ ]]; then
  echo "FAIL: $jar carries no key check value"
  exit 1
fi
status=0
for quote in "(\`$value\` for the sample settings" "was stamped with $value:"; do
  if ! grep -qF -- "$quote" "$notes"; then
    echo "FAIL: $notes does not say '$quote' (this build's key check value is $value)"
    status=1
  fi
done
exit $status
