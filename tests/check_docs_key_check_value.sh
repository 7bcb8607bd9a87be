#!/usr/bin/env bash
# The deployment notes quote the sample build's key check value twice: where they define it, and
# as the jar's value in the mismatch warning. Run in a build with the sample settings.
set -uo pipefail
value=$1
notes=$2
status=0
for quote in "(\`$value\` for the sample settings" "was built with $value:"; do
  if ! grep -qF -- "$quote" "$notes"; then
    echo "FAIL: $notes does not say '$quote' (this build's key check value is $value)"
    status=1
  fi
done
exit $status
