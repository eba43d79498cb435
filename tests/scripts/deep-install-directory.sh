#!/usr/bin/env bash
# The launcher in a directory so deep that its path has 300 characters. Wine starts
# such a program only from a shell inside its directory ("wine ./Demo.exe"), not
# through CreateProcessW, so this test runs outside Wine and starts it that way.
#   in process ("PATH" lists the application directory): the runtime is called with
#     the whole path;
#   restart: the child cannot be started from there, and the user gets one short
#     message and the exit code 1.
# Usage: tests/scripts/deep-install-directory.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
require_built deep-install-directory "$build_dir/bin/stovel-launcher.exe" \
  "$build_dir/bin/probe-runtime/bin/jli.dll"
clear_launcher_settings
export WINEPREFIX="$build_dir/wine"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-deep.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# "Z:" + the directory + "\Demo.exe" makes 300 characters.
deep=$tmp
while ((2 + ${#deep} + 9 < 300 - 41)); do
  deep+=/$(printf 'd%.0s' {1..40})
done
last=$((300 - 2 - ${#deep} - 9 - 1))
deep+=/$(printf 'e%.0s' $(seq "$last"))
launcher_path=$(windows_path "$deep/Demo.exe")
((${#launcher_path} == 300))

mkdir -p "$deep/app"
cp "$build_dir/bin/stovel-launcher.exe" "$deep/Demo.exe"
cp -r "$build_dir/bin/probe-runtime" "$deep/runtime"
printf '[Application]\r\napp.mainclass=org.example.Main\r\n' \
  >"$deep/app/Demo.cfg"


# Starts Demo.exe from its own directory with the given variables; sets status and err
# (standard output and error: the record goes to a file).
start_deep() {
  rm -f "$tmp/record" "$tmp/err"
  status=0
  (cd "$deep" && wine_start "$tmp/err" STOVEL_PROBE_RECORD="$(windows_path "$tmp/record")" "$@" \
    ./Demo.exe && exit "$status") || status=$?
  err=$(cat "$tmp/err")
}

start_deep WINEPATH="$(windows_path "$deep/app")"
if ((status != 0)); then
  fail "in process: exit code $status, standard error: $(head -c 600 <<<"$err")"
elif [[ ! -s "$tmp/record" ]]; then
  fail "in process: the runtime was not called"
else
  # A path of plain ASCII is recorded as it is. (The probe's narrow-API check of the
  # paths does not apply here: the narrow API takes no path of MAX_PATH characters.)
  grep -qxF "argv[0]=\"$launcher_path\"" "$tmp/record" ||
    fail "in process: argv[0] is not the launcher's path: $(grep '^argv\[0\]' "$tmp/record")"
fi

start_deep
lines=$(grep -c . <<<"$err" || true)
if ((status != 1)); then
  fail "restart: exit code $status, expected 1"
fi
grep -qF "Cannot restart \"$launcher_path\": its path is longer than 259 characters." <<<"$err" ||
  fail "restart: no message that says why, standard error: $(head -c 600 <<<"$err")"
# The message, and what Wine says about the working directory.
((lines <= 3)) || fail "restart: $lines lines on standard error: $(head -c 600 <<<"$err")"

finish_checks "deep-install-directory" "both roads behave from a path of 300 characters"
