# What the test scripts share for their checks, sourced by each: a failed check is said
# at once and counted, so that a script goes on and shows every fault in one run;
# finish_checks then gives the verdict. A script sets failure_context (say, the
# installation scope) to have it named in each failure. The checks start Windows
# programs through the Wine session's helpers, which come along.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-session.sh"
failures=0
failure_context=

fail() {
  echo "FAILED${failure_context:+ ($failure_context)}: $*" >&2
  failures=$((failures + 1))
}

# finish_checks NAME SUMMARY: exits 1 after any failure; otherwise says what held.
finish_checks() {
  if ((failures > 0)); then
    echo "$1: $failures failure(s)" >&2
    exit 1
  fi
  echo "$1: $2"
}

# check_pe_layout BUILD_DIR EXECUTABLE...: a failed check for each fault Windows would
# find in the headers of the executables, which Wine maps however they are laid out
# (pe-layout.exe of the build, under Wine: the tests' one reader of PE files).
check_pe_layout() {
  local build_dir=$1 executable windows_paths=() status out
  shift
  for executable in "$@"; do windows_paths+=("$(windows_path "$executable")"); done
  out=$(mktemp)
  wine_start "$out" "$build_dir/bin/pe-layout.exe" "${windows_paths[@]}"
  ((status == 0)) || fail "not laid out as Windows maps an executable ($status): $(tr -d '\r' <"$out")"
  rm -f "$out"
}

# check_installed_start BUILD_DIR PACKAGE DIR PATTERN WHAT: installs the package into
# the script's own prefix, checks the headers of the installed Hello.exe and that,
# started, it reached its runtime: PATTERN (an extended regular expression) in the probe
# runtime's record, DIR/record. WHAT names the package in the failures.
check_installed_start() {
  local build_dir=$1 package=$2 dir=$3 pattern=$4 what=$5 status
  wine_msiexec /i "$package"
  ((status == 0)) || fail "installing $what failed with $status"
  check_pe_layout "$build_dir" "$WINEPREFIX/drive_c/Program Files/Hello/Hello.exe"
  wine_start "$dir/run.out" STOVEL_PROBE_RECORD="$(windows_path "$dir/record")" \
    'C:\Program Files\Hello\Hello.exe'
  ((status == 0)) && grep -qE "$pattern" "$dir/record" 2>/dev/null ||
    fail "the installed launcher of $what did not start its runtime ($status): $(head -c 300 "$dir/run.out")"
}

# tree_snapshot DIR: every entry of the tree under DIR, DIR itself as "." on the first
# line, one a line in name order with its type, size and modification time.
tree_snapshot() { (cd "$1" && find . -printf '%p %y %s %T@\n' | LC_ALL=C sort); }

# snapshot_changes BEFORE AFTER: the lines of two snapshots that differ, "-" as they
# were and "+" as they are; nothing when none does.
snapshot_changes() {
  diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") | sed -n 's/^< /-/p; s/^> /+/p' | tr '\n' ' ' || true
}

# check_unchanged WHAT DIR BEFORE: a failed check naming every change of the tree under
# DIR since BEFORE, a tree_snapshot of it, for a run that must write nothing there.
check_unchanged() {
  local changes
  changes=$(snapshot_changes "$3" "$(tree_snapshot "$2")")
  [[ -z $changes ]] || fail "$1 changed $2: $changes"
}

# check_nothing_left WHAT DIR BEFORE: likewise for a run that failed after it began to
# write: its staging directory and the parents of DEST, made in DIR and removed again,
# change the modification time of DIR itself and nothing else.
check_nothing_left() {
  local changes own_time='1s/ [^ ]*$//'
  changes=$(snapshot_changes "$(sed "$own_time" <<<"$3")" "$(tree_snapshot "$2" | sed "$own_time")")
  [[ -z $changes ]] || fail "$1 left $2 changed: $changes"
}
