#!/usr/bin/env bash
# The image tool's branded copy of a launcher as the packager's own tools see it:
#   the toolchain's PE reader (objdump) reads the branded copy of both launchers, with
#     the export and the debug link, after a branding that moves the sections;
#   osslsigncode signs the branded copy with a throwaway certificate, verifies the
#     signature, and the signed copy starts on both roads;
#   a signed launcher is refused for branding, leaving nothing behind, and is copied
#     byte for byte without branding.
# Usage: tests/scripts/branded-copy.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
tools=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools" && pwd)
source "$tools/wine-session.sh"
require_built branded-copy "$build_dir/bin/stovel-launcher.exe" \
  "$build_dir/bin/stovel-launcher-console.exe" "$build_dir/bin/stovel-image.exe" \
  "$build_dir/bin/probe-runtime/bin/jli.dll"
clear_launcher_settings
export WINEPREFIX="$build_dir/wine"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-branded.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
objdump=x86_64-w64-mingw32-objdump
objcopy=x86_64-w64-mingw32-objcopy

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# image_tool DEST LAUNCHER [OPTIONS...]: lays out an image with the probe runtime;
# sets status and out (standard output and error).
image_tool() {
  local dest=$1 launcher=$2
  shift 2
  status=0
  out=$("$tools/wine-exec" "$build_dir/bin/stovel-image.exe" --launcher "$(windows_path "$launcher")" \
    --runtime "$(windows_path "$build_dir/bin/probe-runtime")" --name Brand \
    --dest "$(windows_path "$dest")" --main-class org.example.Main "$@" </dev/null 2>&1) || status=$?
}

# What a section holds, as the toolchain extracts it.
section() { "$objcopy" -O binary --only-section="$2" "$1" "$tmp/section" && od -An -tx1 "$tmp/section"; }

# A description that makes the resource section grow, so that the sections behind it move.
long_description=$(printf 'The application that shows what branding does. %.0s' {1..200})
for launcher in stovel-launcher.exe stovel-launcher-console.exe; do
  original=$build_dir/bin/$launcher
  dest=$tmp/${launcher%.exe}
  image_tool "$dest" "$original" --app-version 2.1.0 --vendor 'Example Corp.' \
    --description "$long_description" --icon "$(windows_path "$tools/../windows/native/applauncher/res/stovel.ico")"
  if ((status != 0)); then
    fail "$launcher: the image tool failed ($status): $out"
    continue
  fi
  copy=$dest/Brand.exe
  if ! headers=$("$objdump" -p "$copy" 2>&1); then
    fail "$launcher: objdump -p does not read the branded copy: $(head -c 400 <<<"$headers")"
    continue
  fi
  grep -q 'jvmLauncherGetAPI' <<<"$headers" || fail "$launcher: the branded copy lost its export"
  if [[ $(section "$copy" .gnu_debuglink) != $(section "$original" .gnu_debuglink) ]]; then
    fail "$launcher: the branded copy's .gnu_debuglink differs from the launcher's"
  fi
  (($(stat -c %s "$copy") > $(stat -c %s "$original") + 8000)) ||
    fail "$launcher: the branding did not grow the copy, so no section moved"
done

# A throwaway code-signing certificate, trusted only by the verification below.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 2 \
  -subj "/CN=Stovel test code signing" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=critical,digitalSignature" >/dev/null 2>&1
sign() { osslsigncode sign -certs "$tmp/cert.pem" -key "$tmp/key.pem" -n Brand -in "$1" -out "$2" >/dev/null; }

image=$tmp/stovel-launcher
sign "$image/Brand.exe" "$tmp/Brand-signed.exe"
mv "$tmp/Brand-signed.exe" "$image/Brand.exe"
verified=$(osslsigncode verify -CAfile "$tmp/cert.pem" -in "$image/Brand.exe" 2>&1) ||
  fail "the signature of the signed branded copy does not verify: $verified"


app_dir=$(windows_path "$image/app")
for road in restart in-process; do
  rm -f "$tmp/record"
  path_setting=()
  [[ $road == in-process ]] && path_setting=(WINEPATH="$app_dir")
  status=0
  env STOVEL_PROBE_RECORD="$(windows_path "$tmp/record")" "${path_setting[@]}" \
    "$tools/wine-exec" "$image/Brand.exe" </dev/null >"$tmp/out" 2>&1 || status=$?
  if ((status != 0)) || ! grep -q '^pid=' "$tmp/record" 2>/dev/null; then
    fail "the signed copy did not start on the $road road ($status): $(head -c 400 "$tmp/out")"
    continue
  fi
  # The restart road appends the application directory to PATH; in process it is first.
  path=$(sed -n 's/^env:PATH="\(.*\)"$/\1/p' "$tmp/record")
  case $road in
  restart) [[ $path == *";$app_dir" ]] || fail "restart road: PATH does not end with $app_dir: $path" ;;
  in-process) [[ $path == "$app_dir;"* ]] || fail "in process: PATH does not start with $app_dir: $path" ;;
  esac
done

signed_launcher=$tmp/signed-launcher.exe
sign "$build_dir/bin/stovel-launcher.exe" "$signed_launcher"
mkdir "$tmp/parent"
image_tool "$tmp/parent/image" "$signed_launcher" --app-version 1.0.0
if ((status == 0)); then
  fail "a signed launcher was branded"
fi
grep -qF 'carries a signature, which branding would break: brand an unsigned launcher and sign the branded copy instead' <<<"$out" ||
  fail "no message that says to sign the branded copy: $out"
left=$(ls -A "$tmp/parent")
[[ -z $left ]] || fail "the refused branding left behind: $left"

image_tool "$tmp/parent/image" "$signed_launcher"
if ((status != 0)); then
  fail "a signed launcher without branding was refused: $out"
elif ! cmp -s "$signed_launcher" "$tmp/parent/image/Brand.exe"; then
  fail "a signed launcher without branding was not copied byte for byte"
fi

if ((failures > 0)); then
  exit 1
fi
echo "branded-copy: objdump reads both branded copies; the signed copy verifies and starts on both roads; a signed launcher is refused for branding and copied as it is"
