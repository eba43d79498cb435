#!/usr/bin/env bash
# Runs the whole suite under Wine: first every test that needs no display, with one
# persistent wineserver; then the tests that open windows, under Xvfb with a fresh
# wineserver (a wineserver keeps the display it first saw).
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

export WINEPREFIX="$build_dir/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

jobs=$(nproc)
# Wine's own background processes (services, explorer) start with the first program
# of a server and keep its output pipes open; starting them here, detached from
# ctest's pipes, lets ctest see each test's output end with the test.
start_server() {
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
stop_server() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
trap stop_server EXIT

if [[ ! -d "$WINEPREFIX" ]]; then
  echo "run-tests: creating the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  stop_server
fi

stop_server
start_server
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -LE gui || status=$?
stop_server

if ctest --test-dir "$build_dir" -N -L gui | grep -q 'Total Tests: [1-9]'; then
  echo "run-tests: tests that open windows, under Xvfb"
  xvfb-run -a bash -c 'wineserver -p && wine cmd /c exit </dev/null >/dev/null 2>&1; ctest --test-dir "$0" --output-on-failure -j "$1" -L gui; rc=$?; wineserver -k; exit $rc' \
    "$build_dir" "$jobs" || status=$?
fi
exit $status
