# Runs Windows programs under wine in a prefix of the caller's own: made once, owner-only, its
# wineserver started once and kept running until wine_prefix_stop. Every run has a timeout and
# writes its output to files: wine's background services inherit the descriptors of the program
# that started them and keep a pipe open long after it exits. Installs nothing (the scripts call
# ensure_packages with WINDOWS_HOST_PACKAGES of scripts/windows.sh).
# shellcheck shell=bash

source "$(dirname "${BASH_SOURCE[0]}")/windows.sh"

# _wine_command DIR PROGRAM: sets wine_command to the command that runs one of wine's programs
# (wine64, wineserver) for the prefix DIR, quiet, with no Mono or Gecko installer offered.
_wine_command() {
  wine_command=(env WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    "$WINE_BIN/$2")
}

# _wine_server_start DIR: starts the prefix's wineserver, persistent, unless one runs already
# (wineserver -p then exits with 2 at once). Detached from the caller's session and outputs.
_wine_server_start() {
  local dir=$1 status=0 wine_command
  _wine_command "$dir" wineserver
  setsid -w "${wine_command[@]}" -p </dev/null >>"$dir/wineserver.log" 2>&1 || status=$?
  ((status == 0 || status == 2))
}

# wine_prefix_ready DIR: makes the prefix DIR if it is missing (owner-only, booted once), checks
# that it is this user's alone and starts its wineserver and wine's services, once.
wine_prefix_ready() {
  local dir=$1 wine_command
  mkdir -p "$(dirname "$dir")"
  [[ -e $dir || -L $dir ]] || mkdir -m 0700 "$dir"
  trusted_directory wine "$dir" 8#077 || return 1
  _wine_server_start "$dir" || {
    echo "wine: the wineserver of $dir did not start (see $dir/wineserver.log)" >&2
    return 1
  }
  # The first boot makes the prefix (about 5 s); later ones only start the services, here rather
  # than in the first test, whose process group and timeout they would otherwise share.
  _wine_command "$dir" wine64
  if ! timeout -k 10 120 setsid -w "${wine_command[@]}" wineboot </dev/null \
    >"$dir/wineboot.log" 2>&1; then
    echo "wine: wineboot failed in $dir (see $dir/wineboot.log)" >&2
    return 1
  fi
}

# wine_prefix_stop DIR: stops the prefix's wineserver, and with it every program of the prefix,
# and waits until it has gone.
wine_prefix_stop() {
  local dir=$1
  trusted_directory wine "$dir" 8#077 || return 1
  _wine_server_kill "$dir"
}

# _wine_server_kill DIR: stops the prefix's wineserver and its programs, if it runs, and waits
# until they have gone.
_wine_server_kill() {
  local wine_command
  _wine_command "$1" wineserver
  "${wine_command[@]}" -k 2>/dev/null || return 0
  timeout 30 "${wine_command[@]}" -w
}

# wine_run DIR TIMEOUT OUT ERR PROGRAM [ARG...]: runs PROGRAM (a Windows .exe) in the prefix DIR
# with standard output to the file OUT and standard error to ERR, from the current directory;
# returns its exit status. After TIMEOUT seconds its process group is killed, then every program
# of the prefix (wineserver -k; the server is started again for the runs that follow), and the
# status is 124.
wine_run() {
  local dir=$1 seconds=$2 out=$3 err=$4 status=0 wine_command
  shift 4
  trusted_directory wine "$dir" 8#077 || return 1
  _wine_command "$dir" wine64
  # timeout runs the program in a process group of its own, which it kills on expiry.
  timeout -k 10 "$seconds" "${wine_command[@]}" "$@" </dev/null >"$out" 2>"$err" || status=$?
  if ((status == 124 || status == 137)); then
    echo "wine: $1 did not finish in $seconds s; stopping every program of $dir" >&2
    _wine_server_kill "$dir"
    _wine_server_start "$dir"
    return 124
  fi
  return "$status"
}

# windows_java RELEASE: the java.exe of the pinned Windows runtime of that feature release (17,
# 25), fetched as windows_runtime fetches it.
windows_java() {
  local entry runtime
  for entry in "${WINDOWS_RUNTIMES[@]}"; do
    if [[ ${entry%% *} == "$1".* ]]; then
      runtime=$(windows_runtime "${entry%% *}") || return 1
      echo "$runtime/bin/java.exe"
      return 0
    fi
  done
  echo "windows_java: no pinned runtime of release $1 in WINDOWS_RUNTIMES" >&2
  return 1
}
