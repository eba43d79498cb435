#!/usr/bin/env bash
# The demonstration: lays out a small application image, build/demo, whose Java
# runtime is the probe runtime (a stand-in jli.dll that writes down the JVM argument
# vector it receives), starts it under Wine the way a user's first start goes,
# shows what reached the runtime and the exit code, and starts it once more with
# tracing on. Usage: tools/demo.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)

launcher="$build_dir/bin/stovel-launcher.exe"
console_launcher="$build_dir/bin/stovel-launcher-console.exe"
image_tool="$build_dir/bin/stovel-image.exe"
probe_runtime="$build_dir/bin/probe-runtime"
image="$build_dir/demo"
console_image="$build_dir/demo-console"
work="$build_dir/demo-work"

source "$here/wine-session.sh"
require_built demo "$launcher" "$console_launcher" "$image_tool" "$probe_runtime/bin/jli.dll"
clear_launcher_settings
wine_session_start "$build_dir"

heading() { printf '\n== %s\n\n' "$1"; }
indent() { sed 's/\r$//; s/^/    /; s/^ *$//'; }

# The record of the probe runtime: key="value" lines, odd bytes as %XX.
record_value() { sed -n "s/^$2=//p" "$1" | head -n 1; }
unescape() { perl -pe 's/%([0-9A-F]{2})/chr(hex($1))/ge'; }
unquote() { sed 's/^"\(.*\)"$/\1/' | unescape; }

show_record() {
  local record=$1
  local argc
  argc=$(record_value "$record" argc)
  echo "The runtime's JLI_Launch received $argc arguments, in this order (each one in quotes):"
  echo
  for ((i = 0; i < argc; i++)); do
    printf '    argv[%d]  %s\n' "$i" "$(record_value "$record" "argv\\[$i\\]" | unescape)"
  done
  echo
  echo "and the library search path PATH was:"
  echo
  record_value "$record" 'env:PATH' | unquote | tr ';' '\n' | indent
}

# Starts Demo.exe with the given variables set. Its standard streams go to files
# named after the record: with no terminal on them Wine gives the launcher no
# console, so what it writes to stdout and stderr lands there.
run_demo() {
  local record=$1
  shift
  rm -f "$record"
  local status=0
  env STOVEL_PROBE_RECORD="$(windows_path "$record")" "$@" \
    "$here/wine-exec" "$image/Demo.exe" </dev/null >"$record.out" 2>"$record.err" || status=$?
  return $status
}

# With tracing on, the launcher writes to a console, and Wine gives a GUI program a
# console only on a terminal. So this start runs on a pseudo-terminal of its own
# (script), wide enough that no line wraps; what appeared on it is kept in a file.
run_demo_on_terminal() {
  local record=$1
  shift
  rm -f "$record"
  local command
  command="stty cols 400 rows 50; exec env STOVEL_PROBE_RECORD=$(printf '%q' "$(windows_path "$record")")"
  command+=" $(printf '%q ' "$@" "$here/wine-exec" "$image/Demo.exe")"
  local status=0
  script -qec "$command" /dev/null </dev/null >"$record.terminal" 2>&1 || status=$?
  return $status
}

# What a terminal showed, without Wine's cursor movements and window titles;
# blanks come as "cursor forward".
printable() {
  perl -pe 's/\e\[(\d*)C/" " x ($1||1)/ge; s/\e\][^\a]*\a//g; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g'
}

# What the launcher wrote to its standard streams, if anything.
show_streams() {
  local record=$1
  if [[ -s "$record.out" || -s "$record.err" ]]; then
    echo "Demo.exe wrote:"
    echo
    cat "$record.out" "$record.err" | printable | indent
    echo
  fi
}

rm -rf "$image" "$console_image" "$work"
mkdir -p "$work/files/lib"
# The application's files. The probe runtime does not run Java, so these jars are
# placeholders; what the demonstration shows is what the launcher hands the runtime.
echo "placeholder for the application's main jar" >"$work/files/demo.jar"
echo "placeholder for a library jar" >"$work/files/lib/greetings.jar"

cat <<EOF
Stovel launcher demonstration
=============================

Stovel launcher is the start program of a packaged Java application on Windows. It
sits in the root of an application image under the application's name, reads the
configuration file app\\NAME.cfg, builds the command line of the Java virtual machine
and hands it to the runtime's launcher library, runtime\\bin\\jli.dll.

Here the application is called "Demo". Its runtime is the probe runtime of this build:
a stand-in jli.dll that writes down every argument it receives instead of starting a
JVM. Everything runs under Wine, in the prefix $WINEPREFIX.
EOF

heading "1. The application image, laid out by the image tool (stovel-image.exe)"
"$here/wine-exec" "$image_tool" \
  --launcher "$(windows_path "$launcher")" \
  --runtime "$(windows_path "$probe_runtime")" \
  --name Demo \
  --dest "$(windows_path "$image")" \
  --copy "$(windows_path "$work/files/demo.jar")" \
  --copy "$(windows_path "$work/files/lib")" \
  --class-path '$APPDIR\demo.jar' \
  --class-path '$APPDIR\lib\greetings.jar' \
  --main-class org.example.demo.Main --main-class-elsewhere \
  --java-option '-Ddemo.home=$ROOTDIR' \
  --java-option -Xmx64m \
  --argument hello \
  --argument 'two words' </dev/null | indent
echo
echo "Its files:"
echo
(cd "$image" && find . -type f | sed 's|^\./||' | sort | indent)
echo
echo "app\\Demo.cfg, as the image tool wrote it:"
echo
indent <"$image/app/Demo.cfg"

app_dir=$(windows_path "$image/app")
heading "2. A user's first start: Demo.exe with no arguments"
cat <<EOF
Windows' PATH does not list the application directory $app_dir.
So the launcher first appends that directory to PATH, starts its own executable again
as a child process inside a job object and waits for it. The child finds the directory
in PATH, loads runtime\\bin\\jli.dll and calls JLI_Launch. The stand-in runtime is told
to end the application with exit code 3 (STOVEL_PROBE_EXIT=3), the way a Java
application ends with System.exit(3); the first process passes that code on as its own.

    \$ tools/wine-exec build/demo/Demo.exe

EOF
record="$work/first-start.record"
status=0
run_demo "$record" STOVEL_PROBE_EXIT=3 || status=$?
show_streams "$record"
if [[ ! -s "$record" ]]; then
  echo "The runtime was not called: JLI_Launch wrote no record. Demo.exe exited with $status."
  exit 1
fi
show_record "$record"
cat <<EOF

Reading it: argv[0] is the launcher's own path. The two app.classpath lines became
one -classpath argument, with \$APPDIR replaced by the application directory. The two
java-options follow, \$ROOTDIR replaced by the image's root directory, then the
-Dstovel.app-path option that the launcher always adds, the main class, and last the
default arguments of [ArgOptions], "hello" and "two words" (one argument with a
blank). The last entry of PATH is the application directory that the first process
appended before it restarted itself.

Exit code of Demo.exe: $status
EOF

heading "3. The same start with STOVEL_DEBUG=true: the launcher's trace"
cat <<EOF
With STOVEL_DEBUG=true the launcher traces every step to a console: it attaches to
the console it was started from, or opens one. Both processes write there, the first
one until it has started its child, then the child. The demonstration runs this start
on a terminal of its own and prints what appeared on it. This time the runtime returns
normally, so the exit code is 0.

    \$ STOVEL_DEBUG=true tools/wine-exec build/demo/Demo.exe

EOF
record="$work/traced-start.record"
status=0
run_demo_on_terminal "$record" STOVEL_DEBUG=true || status=$?
if grep -q '[^[:space:]]' "$record.terminal"; then
  printable <"$record.terminal" | indent
else
  echo "    (nothing appeared on the terminal)"
fi
echo
if [[ -s "$record" ]]; then
  echo "The runtime received the same $(record_value "$record" argc) arguments. Exit code of Demo.exe: $status"
else
  echo "The runtime was not called this time. Exit code of Demo.exe: $status"
fi

heading "4. When the application cannot start: the runtime's own words in the box"
cat <<EOF
Started from the desktop, a GUI program has no standard error, and that is where a Java
runtime explains why it cannot start ("Error: Could not find or load main class ...").
The launcher then gives the process a pipe as its standard error before it loads the
runtime, keeps the end of what arrives, and puts its last lines under "Failed to launch
JVM" in the message box. Here the stand-in runtime writes two such lines to standard
error, through the system's handle and through its C runtime's descriptor 2, and fails
(STOVEL_PROBE_RESULT=1). A small program of the build, desktop-start.exe, starts
Demo.exe as a double click does, without standard error, under a virtual X display,
prints the box it shows and closes it.

    \$ STOVEL_PROBE_RESULT=1 STOVEL_PROBE_STDERR=... STOVEL_PROBE_STDERR_FD=... \\
        tools/wine-exec build/bin/desktop-start.exe build/demo/Demo.exe

EOF
desktop_start="$build_dir/bin/desktop-start.exe"
if command -v xvfb-run >/dev/null && [[ -f "$desktop_start" ]]; then
  # A wineserver keeps the display it first saw: this start gets one of its own.
  wine_session_stop
  env STOVEL_PROBE_RECORD=NUL STOVEL_PROBE_RESULT=1 \
    STOVEL_PROBE_STDERR='Error: Could not find or load main class org.example.demo.Main' \
    STOVEL_PROBE_STDERR_FD='Caused by: java.lang.ClassNotFoundException: org.example.demo.Main' \
    xvfb-run -a bash -c 'source "$0/wine-session.sh" && wine_session_start "$1" >/dev/null &&
      "$0/wine-exec" "$2" "$3"' "$here" "$build_dir" "$desktop_start" \
    "$(windows_path "$image/Demo.exe")" </dev/null 2>&1 | indent
  wine_session_start "$build_dir"
else
  echo "    (skipped: it needs xvfb-run and $desktop_start)"
fi
cat <<EOF

Where the runtime's error output goes:

- The GUI launcher started from the desktop (no standard error): it is kept, and its
  last lines (at most 25 and 4 000 characters) follow "Failed to launch JVM" in the box
  when the start fails; when the start succeeds, nothing is shown.
- The GUI launcher started with a standard error (from a script that redirects it, or
  from a shell under Wine): it goes there as it is written; the box holds "Failed to
  launch JVM" only.
- The console launcher: to its standard error, the console or wherever it was
  redirected, as it is written.
EOF

heading "5. The console variant, for command-line applications"
cat <<EOF
stovel-launcher-console.exe is the same launcher built as a console program: started
from a command prompt it keeps the prompt until the application ends, the application
reads and writes the console's standard streams (redirected or not), errors go to
standard error instead of a message box, and Ctrl+C reaches the application. The image
tool lays out an image with it as it does with the GUI launcher, here with a version
block of the application's own (--app-version, --vendor, --description, --copyright,
--product-name; --icon FILE.ico would replace the icon):

EOF
"$here/wine-exec" "$image_tool" \
  --launcher "$(windows_path "$console_launcher")" \
  --runtime "$(windows_path "$probe_runtime")" \
  --name DemoCli \
  --dest "$(windows_path "$console_image")" \
  --copy "$(windows_path "$work/files/demo.jar")" \
  --class-path '$APPDIR\demo.jar' \
  --main-class org.example.demo.Cli --main-class-elsewhere \
  --app-version 1.2.3 \
  --vendor 'Example Corp.' \
  --description 'Demo command-line tool' \
  --copyright '(c) 2026 Example Corp.' \
  --product-name 'Demo CLI' </dev/null | indent

# Starts DemoCli.exe with the given variables set; its standard output and error go
# to OUT.out and OUT.err.
run_console_demo() {
  local out=$1
  shift
  local status=0
  env "$@" "$here/wine-exec" "$console_image/DemoCli.exe" </dev/null >"$out.out" 2>"$out.err" ||
    status=$?
  return $status
}

# The standard streams of a start, each on its own.
show_console_streams() {
  local out=$1 stream
  for stream in out err; do
    if [[ $stream == out ]]; then echo "Standard output:"; else echo "Standard error:"; fi
    echo
    if [[ -s "$out.$stream" ]]; then
      printable <"$out.$stream" | indent
    else
      echo "    (nothing)"
    fi
    echo
  done
}

cat <<EOF

A start from the command line. Without STOVEL_PROBE_RECORD the probe runtime writes its
record to standard output, the way a command-line application prints; it ends the
application with exit code 5 (STOVEL_PROBE_EXIT=5).

    \$ tools/wine-exec build/demo-console/DemoCli.exe

EOF
out="$work/console-start"
status=0
run_console_demo "$out" STOVEL_PROBE_EXIT=5 || status=$?
show_console_streams "$out"
echo "Exit code of DemoCli.exe: $status"

cat <<EOF

The same start with the configuration file app\\DemoCli.cfg taken away: the launcher
reports the error on standard error, shows no message box, and exits with 1.

EOF
mv "$console_image/app/DemoCli.cfg" "$work/DemoCli.cfg"
status=0
run_console_demo "$out" || status=$?
mv "$work/DemoCli.cfg" "$console_image/app/DemoCli.cfg"
show_console_streams "$out"
echo "Exit code of DemoCli.exe: $status"

heading "6. Installed under a name the ANSI code page cannot hold"
image="$build_dir/demo-Андрей"
rm -rf "$image"
cp -r "$build_dir/demo" "$image"
cat <<EOF
A per-user installation under C:\\Users\\Андрей\\... on a Western system: the runtime
takes its arguments in the ANSI code page (1252 here, Wine's under C.UTF-8), which has
no Cyrillic. The launcher passes such paths in their short (8.3) form, which the code
page holds. The stand-in runtime checks every path it receives with the narrow (ANSI)
API, the way the runtime opens them.

    \$ tools/wine-exec "$(windows_path "$image")\\Demo.exe"

EOF
record="$work/unicode-start.record"
status=0
run_demo "$record" || status=$?
show_streams "$record"
if [[ ! -s "$record" ]]; then
  echo "The runtime was not called: JLI_Launch wrote no record. Demo.exe exited with $status."
  exit 1
fi
show_record "$record"
echo
echo "What the narrow API says of each path in those arguments:"
echo
for answer in $(record_value "$record" argv-paths); do
  printf '    argv[%s]  %s\n' "${answer%%:*}" "${answer#*:}"
done
echo
echo "Exit code of Demo.exe: $status"

heading "6. An installer for the command-line image: built, installed, run and removed"
cat <<EOF
The image tool writes the WiX source of a Windows Installer package for an image
(--wix-source): the product name, vendor and version of its branded launcher, an
upgrade code the packager keeps for every version, a Start-menu shortcut, the
Add/Remove Programs entry with the launcher's icon and, here, a file association for
*.democli. On Linux, tools/build-msi.sh turns the source into an MSI with wixl; Wine's
msiexec installs it. (winemenubuilder is switched off, so that the shortcut and the
association stay inside Wine instead of reaching the desktop of this machine.)

    \$ tools/wine-exec build/bin/stovel-image.exe --wix-source DemoCli.wxs --image build/demo-console ...
    \$ tools/build-msi.sh DemoCli.wxs DemoCli.msi

EOF
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
msi_dir="$work/msi"
mkdir -p "$msi_dir"
"$here/wine-exec" "$image_tool" --wix-source "$(windows_path "$msi_dir/DemoCli.wxs")" \
  --image "$(windows_path "$console_image")" --upgrade-code 3B6C1E52-7F0A-4D2B-9C6E-5A4F3D2E1B0C \
  --file-association democli --association-description 'Demo CLI document' </dev/null | indent
"$here/build-msi.sh" "$msi_dir/DemoCli.wxs" "$msi_dir/DemoCli.msi" | indent
echo
echo "The files the package holds, read without Wine (msiinfo export DemoCli.msi File):"
echo
msiinfo export "$msi_dir/DemoCli.msi" File | tr -d '\r' | tail -n +4 | cut -f3 | sed 's/^.*|//' | sort | indent

# The product codes of every installed "Demo CLI": a demonstration that was broken off
# leaves its installation behind, and a package of the same version installs beside it.
demo_products() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY_/ { key = $0; sub(/.*\\/, "", key) } /DisplayName +REG_SZ +Demo CLI$/ { print key }'
}
for product in $(demo_products); do
  wine msiexec /x "$product" /qn </dev/null >/dev/null 2>&1 || true
done

install_dir='C:\Program Files\DemoCli'
installed="$WINEPREFIX/drive_c/Program Files/DemoCli"
status=0
wine msiexec /i "$(windows_path "$msi_dir/DemoCli.msi")" /qn </dev/null >/dev/null 2>&1 || status=$?
echo
echo "\$ wine msiexec /i DemoCli.msi /qn    exit code $status; it installed into $install_dir:"
echo
if [[ -d "$installed" ]]; then
  (cd "$installed" && find . -type f | sed 's|^\./||' | sort | indent)
fi
echo
echo "The Add/Remove Programs entry:"
echo
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
  awk '/^HKEY_/ { if (entry ~ /DisplayName +REG_SZ +Demo CLI/) printf "%s", entry; entry = "" }
    /^ +(DisplayName|DisplayVersion|Publisher) / { entry = entry $0 "\n" }
    END { if (entry ~ /DisplayName +REG_SZ +Demo CLI/) printf "%s", entry }' | indent
cat <<EOF

The installed launcher, started as its Start-menu shortcut starts it. The installation
directory is not on PATH, so it takes the restart road (PATH ends with its app
directory); the probe runtime ends the application with exit code 4:

EOF
out="$work/installed-start"
status=0
env STOVEL_PROBE_EXIT=4 wine "$install_dir\\DemoCli.exe" </dev/null >"$out.out" 2>"$out.err" || status=$?
grep -aE '^(argv\[[0-9]+\]|env:PATH)=' "$out.out" | tr -d '\r' | indent
echo
echo "Exit code of the installed DemoCli.exe: $status"

document="$work/my notes.democli"
echo "notes" >"$document"
cat <<EOF

A document opened through the association, as a double click opens it (the shell runs
the open verb, "$install_dir\\DemoCli.exe" "%1"): the document's path, blank and all,
reaches the application as its one argument.

    \$ wine start /unix "build/demo-work/my notes.democli"

EOF
# start opens a console of its own for a console program, so the record goes to a file.
record="$work/document-start.record"
rm -f "$record"
env STOVEL_PROBE_RECORD="$(windows_path "$record")" wine start /wait /unix "$document" \
  </dev/null >/dev/null 2>&1 || true
if [[ -s "$record" ]]; then
  grep -aE '^argv\[[0-9]+\]=' "$record" | indent
else
  echo "    (the application was not started: the runtime wrote no record)"
fi

status=0
wine msiexec /x "$(windows_path "$msi_dir/DemoCli.msi")" /qn </dev/null >/dev/null 2>&1 || status=$?
echo
if [[ -e "$installed" ]]; then
  echo "\$ wine msiexec /x DemoCli.msi /qn    exit code $status, yet $install_dir is still there."
else
  echo "\$ wine msiexec /x DemoCli.msi /qn    exit code $status: $install_dir and its entry are gone."
fi
