# Sourced by the test runner, the test scripts (through their checks), the demo and the
# benchmark: the project's Wine prefix (BUILD_DIR/wine, created on first use) and one
# persistent wineserver for the duration of the calling script, stopped when it exits.
#
# wine_session_start BUILD_DIR   sets the environment, creates the prefix when it is
#                                missing and starts a fresh wineserver
# wine_session_stop              stops the wineserver
# require_built WHO FILE...      exits with a message when a file of the build is missing
# clear_launcher_settings        unsets the display and the launcher's and the probe
#                                runtime's settings, for starts under the script's control
# windows_path PATH              the path as Wine sees it (drive Z:)
# wine_private_prefix BUILD_DIR DIR
#                                a copy of the build's prefix in DIR/wine, its own
#                                wineserver started, for a test that installs packages
# wine_private_session_stop DIR stops the wineserver of the private prefix in DIR, and
#                                nothing else: a test that fails before it made its own
#                                prefix leaves the build's server to the tests beside it
# wine_start OUT [VAR=VALUE...] PROGRAM ARGS...
#                                runs a Windows program under Wine, its output in OUT,
#                                sets status; starts it again when Wine refused a start
# wine_msiexec ACTION PACKAGE    msiexec ACTION PACKAGE /qn with its log in PACKAGE.log,
#                                sets status; likewise

export WINEDEBUG=-all
# Wine stores Windows file names in the charset of the Unix locale; tests and the
# demo use names outside ASCII, which only a UTF-8 locale can hold.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="

wine_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

# Wine's own background processes (services, the desktop) start with the first
# program of a server and keep that program's output pipes open; starting them
# here, detached from every pipe, lets a caller see a program's output end with it.
wine_session_warm_up() {
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_session_start() {
  export WINEPREFIX="$1/wine"
  if [[ ! -d "$WINEPREFIX" ]]; then
    echo "(creating the Wine prefix $WINEPREFIX first)"
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1 || true
  fi
  wine_session_stop
  trap wine_session_stop EXIT
  wineserver -p </dev/null >/dev/null 2>&1
  wine_session_warm_up
}

require_built() {
  local who=$1 needed
  shift
  for needed in "$@"; do
    if [[ ! -e "$needed" ]]; then
      echo "$who: $needed is missing; run 'make build' first." >&2
      exit 1
    fi
  done
}

clear_launcher_settings() {
  unset DISPLAY WAYLAND_DISPLAY STOVEL_DEBUG STOVEL_PROBE_RECORD STOVEL_PROBE_ENV \
    STOVEL_PROBE_RESULT STOVEL_PROBE_EXIT STOVEL_PROBE_EVENTS
}

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Installations neither meet the other tests nor outlive the run in a prefix of the
# test's own. The temporary folders, in which the tests running meanwhile create and
# remove files (tar fails on a folder that changes as it reads it), are made anew, empty;
# the profile folders (Desktop, Documents ...), which lead to the Unix home, become
# folders of the prefix, so that a desktop shortcut stays inside it.
# winemenubuilder would turn shortcuts and associations into menu entries and MIME
# types of the Unix user.
wine_private_prefix() {
  local copies=1 temp
  export WINEPREFIX=$2/wine
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  mkdir "$WINEPREFIX"
  # Anything else that changes as tar reads it fails the copy too: it is made again.
  until wine_prefix_copied "$1/wine" "$WINEPREFIX"; do
    if ((++copies > 3)); then
      echo "wine_private_prefix: $1/wine changed under three copies in a row" >&2
      return 1
    fi
    echo "wine_private_prefix: $1/wine changed while it was copied; copying it again" >&2
    rm -rf "$WINEPREFIX" && mkdir "$WINEPREFIX"
  done
  while read -r temp; do
    mkdir -p "$WINEPREFIX/$temp"
  done < <(cd "$1/wine" && find drive_c/users -type d -name Temp -prune)
  find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -type l | while read -r link; do
    rm "$link" && mkdir "$link"
  done
  wineserver -p </dev/null >/dev/null 2>&1
  wine_session_warm_up
}

# wine_prefix_copied FROM TO: whether both ends of the copy succeeded.
wine_prefix_copied() {
  tar -C "$1" --exclude='./drive_c/users/*/Temp' -cf - . | tar -C "$2" -xf -
  local statuses=("${PIPESTATUS[@]}")
  ((statuses[0] == 0 && statuses[1] == 0))
}

# Wine now and then refuses to start a program with ERROR_INTERNAL_ERROR (1359): under
# load, and right after one of its programs crashed; a start a moment later works. A test
# tells that from a failure of the program by what the refusal leaves: a failed run whose
# output says so, where `start` reports its ShellExecuteEx ("ShellExecuteEx failed:
# Internal error") and the launcher its restart ("System error [1359]"); or a failed run
# without a byte of output, a program Wine did not bring up at all (every program the
# tests start this way says why it fails). Such a run is started again, at most three
# times in all, and said on standard error; the last run's result stands.
wine_start_attempts=3

# wine_refused OUT: whether a failed run's output says that Wine refused a start.
wine_refused() {
  [[ ! -s $1 ]] || grep -qaE 'ShellExecuteEx failed: Internal error|System error \[1359\]' "$1"
}

# wine_start OUT [VAR=VALUE...] PROGRAM ARGS...: standard input from /dev/null, standard
# output and error in OUT, the variables given set for the program.
wine_start() {
  local out=$1 attempt settings=()
  shift
  while [[ $1 =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
    settings+=("$1")
    shift
  done
  for ((attempt = 1; ; attempt++)); do
    status=0
    env "${settings[@]}" wine "$@" </dev/null >"$out" 2>&1 || status=$?
    if ((status == 0 || attempt == wine_start_attempts)) || ! wine_refused "$out"; then
      return 0
    fi
    if [[ -s $out ]]; then
      echo "wine_start: Wine refused a start of $1 or of a program it starts (status $status:" \
        "$(tr -d '\r' <"$out" | head -c 200)); starting it again" >&2
    else
      echo "wine_start: $1 ended with status $status before printing anything: Wine did" \
        "not bring it up; starting it again" >&2
    fi
    sleep 1
  done
}

# wine_msiexec ACTION PACKAGE: an msiexec that Wine brought up creates its log first
# (empty when it cannot even open the package), so a failure without a log file is
# Wine's; any other failure is the installer's.
wine_msiexec() {
  local log=$2.log attempt
  for ((attempt = 1; ; attempt++)); do
    rm -f "$log"
    status=0
    wine msiexec "$1" "$(windows_path "$2")" /qn /l*v "$(windows_path "$log")" \
      </dev/null >/dev/null 2>&1 || status=$?
    if ((status == 0 || attempt == wine_start_attempts)) || [[ -e $log ]]; then
      return 0
    fi
    echo "wine_msiexec: msiexec $1 failed with status $status before writing its log:" \
      "Wine did not bring it up; starting it again" >&2
    sleep 1
  done
}

wine_private_session_stop() {
  if [[ ${WINEPREFIX:-} == "$1"/* ]]; then
    wine_session_stop
  fi
}
