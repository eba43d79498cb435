#!/usr/bin/env bash
# Runs the whole suite: the native tests of the portable code and the replay of every fuzz
# corpus (under sanitizers, in the host tree, when one is given), clang-tidy over it, the
# format of every source, then the Windows tree under Wine: first every test that needs no
# display, with one persistent wineserver; then the tests that open windows, under Xvfb
# with a fresh wineserver (a wineserver keeps the display it first saw).
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
host_build_dir=${2:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/wine-session.sh"
# Dozens of Wine programs starting at once on few cores slow each other down until
# Wine's own start-up gives up (seen on the launcher's restart road).
jobs=$(nproc)
((jobs > 8)) && jobs=8
unset DISPLAY WAYLAND_DISPLAY
# ctest lists a skipped test without the reason it gave; this prints the reason, the
# message after GoogleTest's "file:line: Skipped", from the run's log.
explain_skipped() {
  perl -ne 'if (/^\d+\/\d+ Testing: (.*)$/) { $test = $1 }
    elsif (/: Skipped$/) { $reason = <STDIN>; chomp $reason; print "run-tests: $test skipped: $reason\n" }' \
    <"$build_dir/Testing/Temporary/LastTest.log"
}

status=0
if [[ -n "$host_build_dir" ]]; then
  echo "run-tests: the portable code's tests and the fuzz corpora, natively under sanitizers"
  ctest --test-dir "$host_build_dir" --output-on-failure -j "$(nproc)" || status=$?
  "$here/lint.sh" "$host_build_dir" || status=$?
fi
"$here/format.sh" --check || status=$?

wine_session_start "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -LE gui || status=$?
explain_skipped
wine_session_stop

if ctest --test-dir "$build_dir" -N -L gui | grep -q 'Total Tests: [1-9]'; then
  echo "run-tests: tests that open windows, under Xvfb"
  # xvfb-run hands Xvfb its authority file, which it makes under TMPDIR, unquoted: with a
  # blank in TMPDIR it makes it under /tmp instead, and the tests get TMPDIR back.
  tests_temp=${TMPDIR:-/tmp}
  xvfb_temp=$tests_temp
  [[ $xvfb_temp != *[[:space:]]* ]] || xvfb_temp=/tmp
  TMPDIR=$xvfb_temp xvfb-run -a bash -c 'export TMPDIR=$3 && source "$0/wine-session.sh" &&
    wine_session_start "$1" && ctest --test-dir "$1" --output-on-failure -j "$2" -L gui' \
    "$here" "$build_dir" "$jobs" "$tests_temp" || status=$?
  explain_skipped
fi
exit $status
