#!/usr/bin/env bash
# Takes the pictures the user pages show, from real runs under Xvfb, so that they can be
# made again when the look changes (make pictures):
#   failed-start.png   the message box of a start that fails, with the runtime's own words:
#                      the GUI launcher started as from the desktop (no standard error) on
#                      an image whose runtime (the probe runtime) writes them and fails
#   installed.png      a signed package of that image installed with msiexec: its desktop
#                      shortcut with the launcher's icon, and its entry in the Start menu
#   installed-programs.png
#                      its entry among the installed programs, with vendor and version
# Everything runs in a Wine prefix of its own (a copy of the build's) on a virtual desktop
# of Wine's, which draws the windows' frames as Windows does.
# Usage: tools/pictures.sh BUILD_DIR HOST_BUILD_DIR [OUT_DIR]   (default OUT_DIR: docs/pictures)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)
host_build_dir=$(cd "${2:-$build_dir/host}" && pwd)
out_dir=${3:-$here/../docs/pictures}

# What the pictures need besides the build, by Debian package: the window frames' buttons
# are drawn in the Marlett font, which Debian ships apart from Wine.
marlett=/usr/share/wine/fonts/marlett.ttf
missing=()
for needed in xvfb-run:xvfb xdotool:xdotool import:imagemagick convert:imagemagick wixl:wixl \
  osslsigncode:osslsigncode openssl:openssl; do
  command -v "${needed%%:*}" >/dev/null || missing+=("${needed#*:}")
done
[[ -f $marlett ]] || missing+=(fonts-wine)
if ((${#missing[@]} > 0)); then
  echo "pictures: missing packages; apt-get install $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" >&2
  exit 1
fi
if [[ -z ${STOVEL_PICTURES_DISPLAY:-} ]]; then
  exec env STOVEL_PICTURES_DISPLAY=1 xvfb-run -a -s '-screen 0 1024x768x24' "$0" "$build_dir" \
    "$host_build_dir" "$out_dir"
fi

source "$here/wine-session.sh"
launcher=$build_dir/bin/stovel-launcher.exe
tool=$host_build_dir/bin/stovel-image
desktop_start=$build_dir/bin/desktop-start.exe
java_app=$build_dir/java-app
require_built pictures "$launcher" "$tool" "$desktop_start" "$build_dir/bin/probe-runtime/bin/jli.dll" \
  "$java_app/hello.jar" "$java_app/greeting.jar"
display=$DISPLAY
clear_launcher_settings
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-pictures.XXXXXX")
trap 'wine_session_stop; rm -rf "$tmp"' EXIT
export DISPLAY=$display

# The prefix, with the frame font, and the class of .exe files, which is where the shell
# looks for an executable's own icon (Wine's prefix has none: every program and shortcut
# would show a blank page).
wine_private_prefix "$build_dir" "$tmp"
cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
wine reg add 'HKCR\.exe' /ve /d exefile /f >/dev/null 2>&1
wine_session_stop

# on_desktop NAME WIDTHxHEIGHT: the programs started next open their windows on a virtual
# desktop of that size (named "shell", it has a taskbar and a Start menu).
on_desktop() {
  wine_session_stop
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d "$1" /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$1" /d "$2" /f >/dev/null 2>&1
  desktop_name=$1
}
desktop_window() { timeout 60 xdotool search --sync --name "^$desktop_name" | head -n 1; }

# The desktop's pixels, as a file without metadata, so that two equal looks are equal files.
grab() { import -window "$(desktop_window)" "ppm:$1"; }
# settle FILE [BEFORE]: grabs until two grabs in a row are the same (and differ from
# BEFORE): what is drawn is drawn.
settle() {
  local file=$1 before=${2:-} tries
  grab "$file"
  for ((tries = 0; tries < 200; tries++)); do
    sleep 0.2
    grab "$file.next"
    if cmp -s "$file" "$file.next" && ! { [[ -n $before ]] && cmp -s "$file" "$before"; }; then
      return 0
    fi
    mv "$file.next" "$file"
  done
  echo "pictures: the desktop did not settle" >&2
  return 1
}
# until_colourful FILE X Y: grabs until the 48-pixel square at X,Y holds a picture (an icon,
# not the desktop's plain colour), then until what is drawn is drawn.
until_colourful() {
  local tries
  for ((tries = 0; tries < 200; tries++)); do
    grab "$1"
    (($(convert "$1" -crop "48x48+$2+$3" -format %k info:) > 16)) && settle "$1" && return 0
    sleep 0.2
  done
  echo "pictures: nothing was drawn at $2,$3" >&2
  return 1
}
# save GRAB NAME [CROP]: the grab as a small PNG in OUT_DIR (64 colours, no metadata);
# without CROP, what stands on the desktop with a margin of the desktop's colour.
save() {
  local crop=(-trim -bordercolor "$(convert "$1" -format '%[pixel:p{0,0}]' info:)" -border 16)
  [[ -n ${3:-} ]] && crop=(-crop "$3")
  convert "$1" "${crop[@]}" +repage -strip -colors 64 "PNG8:$out_dir/$2"
  echo "pictures: $out_dir/$2"
}

# The image: the launcher, the probe runtime, the application the build compiled for the
# tests.
image_options=(--launcher "$launcher" --runtime "$build_dir/bin/probe-runtime" --name Hello
  --copy "$java_app/hello.jar" --copy "$java_app/greeting.jar" --main-jar hello.jar
  --app-version 1.0.0 --vendor 'Example Corp.' --product-name Hello)
"$tool" "${image_options[@]}" --dest "$tmp/image" >/dev/null

# 1. A start that fails, as a double click starts it. The desktop starter prints the box
# once its text is there and leaves it open.
on_desktop 'Failed start' 560x240
words=('Error: Could not find or load main class com.example.hello.HelloApp'
  'Caused by: java.lang.ClassNotFoundException: com.example.hello.HelloApp')
env STOVEL_PROBE_RECORD=NUL STOVEL_PROBE_RESULT=1 STOVEL_PROBE_STDERR="${words[0]}" \
  STOVEL_PROBE_STDERR_FD="${words[1]}" wine "$desktop_start" --leave-open \
  "$(windows_path "$tmp/image/Hello.exe")" </dev/null >"$tmp/box.txt" 2>&1 &
for ((tries = 0; tries < 600; tries++)); do
  grep -q 'captioned' "$tmp/box.txt" && break
  sleep 0.1
done
grep -qF "${words[1]}" "$tmp/box.txt" ||
  { echo "pictures: the box does not carry the runtime's words:" >&2 && cat "$tmp/box.txt" >&2 && exit 1; }
settle "$tmp/box.ppm"
save "$tmp/box.ppm" failed-start.png

# 2. The package, signed with a throwaway certificate, installed; the installed
# application running (the probe runtime waits a minute) keeps the desktop up.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 2 \
  -subj '/CN=Example Corp.' -addext extendedKeyUsage=codeSigning >/dev/null 2>&1
"$tool" "${image_options[@]}" --dest "$tmp/package" --type msi --desktop-shortcut \
  --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B --sign-certs "$tmp/cert.pem" \
  --sign-key "$tmp/key.pem" >/dev/null
on_desktop shell 360x240
wine msiexec /i "$(windows_path "$tmp/package/Hello-1.0.0.msi")" /qn </dev/null >/dev/null 2>&1 ||
  { echo "pictures: msiexec did not install the package" >&2 && exit 1; }
env STOVEL_PROBE_RECORD=NUL STOVEL_PROBE_RUN_MS=60000 wine 'C:\Program Files\Hello\Hello.exe' \
  </dev/null >/dev/null 2>&1 &
until_colourful "$tmp/desktop.ppm" 20 0
# The Start button sits at the taskbar's left end, "Programs" on the menu's first line.
xdotool mousemove --window "$(desktop_window)" 20 230 click 1
settle "$tmp/menu.ppm" "$tmp/desktop.ppm"
xdotool mousemove --window "$(desktop_window)" 60 165
settle "$tmp/programs.ppm" "$tmp/menu.ppm"
save "$tmp/programs.ppm" installed.png 360x240+0+0

# 3. The installed programs, the control panel's list.
xdotool key --window "$(desktop_window)" Escape
on_desktop 'Installed programs' 600x460
wine control appwiz.cpl </dev/null >/dev/null 2>&1 &
until_colourful "$tmp/programs-list.ppm" 24 210
save "$tmp/programs-list.ppm" installed-programs.png 590x240+0+0
