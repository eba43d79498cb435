# Sourced by the test runner, the demo and the benchmark: the project's Wine prefix
# (BUILD_DIR/wine, created on first use) and one persistent wineserver for the
# duration of the calling script, stopped when it exits.
#
# wine_session_start BUILD_DIR   sets the environment, creates the prefix when it is
#                                missing and starts a fresh wineserver
# wine_session_stop              stops the wineserver

export WINEDEBUG=-all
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
