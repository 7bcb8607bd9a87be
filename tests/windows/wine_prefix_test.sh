#!/usr/bin/env bash
# wine_prefix_test.sh modes|owners|runtimes: scripts/wine.sh refuses a prefix that another local user could
# have made or could change, before wine runs in it: wine_prefix_ready, wine_run and
# wine_prefix_stop each fail and name the prefix or its directory, and leave it as it was.
#   modes    a prefix open to its group or others, a link, a file, an open directory above it
#   owners   a prefix and a directory above it of another uid (as root; skipped otherwise)
#   runtimes the same for the directory of the Windows runtimes (scripts/windows.sh): refused by
#            windows_runtime, which unpacks nothing there
set -uo pipefail
source "$(dirname "$0")/../../scripts/wine.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 0700 "$scratch"
failures=0

# refused CASE PREFIX WHAT: every entry point refuses PREFIX with a message that names WHAT.
refused() {
  local case=$1 prefix=$2 what=$3 before after entry errors
  before=$(stat -c '%u %a %F' "$prefix" 2>/dev/null)
  for entry in wine_prefix_ready wine_prefix_stop "wine_run $prefix 10 $scratch/out $scratch/err"; do
    if [[ $entry == wine_run* ]]; then
      errors=$(wine_run "$prefix" 10 "$scratch/out" "$scratch/err" C:/windows/system32/hostname.exe \
        2>&1) && {
        echo "FAIL $case: wine_run ran in $prefix"
        failures=$((failures + 1))
        continue
      }
    else
      errors=$("$entry" "$prefix" 2>&1) && {
        echo "FAIL $case: $entry accepted $prefix"
        failures=$((failures + 1))
        continue
      }
    fi
    if [[ $errors != *"$what"* ]]; then
      echo "FAIL $case: ${entry%% *} did not name $what: $errors"
      failures=$((failures + 1))
    fi
  done
  after=$(stat -c '%u %a %F' "$prefix" 2>/dev/null)
  if [[ $before != "$after" || -e $prefix/drive_c ]]; then
    echo "FAIL $case: $prefix changed from '$before' to '$after'"
    failures=$((failures + 1))
  fi
  echo "refused: $case"
}

# runtimes_refused CASE DIR WHAT: windows_runtime refuses DIR as the runtimes' directory with a
# message that names WHAT, and unpacks nothing into it.
runtimes_refused() {
  local case=$1 dir=$2 what=$3 errors
  if errors=$(SDF_WINDOWS_RUNTIMES=$dir windows_runtime "${WINDOWS_RUNTIMES[0]%% *}" 2>&1); then
    echo "FAIL $case: windows_runtime accepted $dir"
    failures=$((failures + 1))
  elif [[ $errors != *"$what"* ]]; then
    echo "FAIL $case: windows_runtime did not name $what: $errors"
    failures=$((failures + 1))
  fi
  if [[ -n $(ls -A "$dir" 2>/dev/null) ]]; then
    echo "FAIL $case: windows_runtime wrote into $dir"
    failures=$((failures + 1))
  fi
  echo "refused: $case"
}

case ${1:-} in
  runtimes)
    mkdir -m 0777 "$scratch/open-runtimes"
    runtimes_refused "runtimes of mode 0777" "$scratch/open-runtimes" "$scratch/open-runtimes"
    mkdir -m 0700 "$scratch/own-runtimes"
    ln -s "$scratch/own-runtimes" "$scratch/runtimes-link"
    runtimes_refused "a link to runtimes" "$scratch/runtimes-link" "is a symbolic link"
    mkdir -m 0777 "$scratch/open-parent"
    mkdir -m 0700 "$scratch/open-parent/runtimes"
    runtimes_refused "an open directory above the runtimes" "$scratch/open-parent/runtimes" \
      "the directory above $scratch/open-parent/runtimes"
    if [[ $(id -u) -eq 0 ]]; then
      mkdir -m 0755 "$scratch/her-runtimes"
      chown 4242:4242 "$scratch/her-runtimes"
      runtimes_refused "runtimes of uid 4242" "$scratch/her-runtimes" "uid 4242"
    fi
    ;;
  modes)
    for mode in 0750 0705 0770 0777; do
      mkdir -m "$mode" "$scratch/mode-$mode"
      refused "a prefix of mode $mode" "$scratch/mode-$mode" "$scratch/mode-$mode"
    done
    mkdir -m 0700 "$scratch/own"
    ln -s "$scratch/own" "$scratch/link"
    refused "a link to an owner-only directory" "$scratch/link" "$scratch/link"
    touch "$scratch/file"
    refused "a file" "$scratch/file" "$scratch/file"
    mkdir -m 0770 "$scratch/open-above"
    mkdir -m 0700 "$scratch/open-above/prefix"
    refused "a directory above it that its group may write" "$scratch/open-above/prefix" \
      "$scratch/open-above"
    ;;
  owners)
    if [[ $(id -u) -ne 0 ]]; then
      echo "skipped: only root can make a directory of another uid"
      exit 77
    fi
    mkdir -m 0700 "$scratch/hers"
    chown 4242:4242 "$scratch/hers"
    refused "a prefix of uid 4242" "$scratch/hers" "uid 4242"
    mkdir -m 0755 "$scratch/her-directory"
    mkdir -m 0700 "$scratch/her-directory/prefix"
    chown 4242:4242 "$scratch/her-directory"
    refused "a directory above it of uid 4242" "$scratch/her-directory/prefix" \
      "$scratch/her-directory"
    ;;
  *)
    echo "usage: $0 modes|owners|runtimes" >&2
    exit 2
    ;;
esac
echo "$failures failures"
((failures == 0))
