#!/usr/bin/env bash
# The image tool's branded copy of a launcher as the packager's own tools see it:
#   the toolchain's PE reader (objdump) reads the branded copy of both launchers, with
#     the export and the debug link and without a warning, after a branding with a small
#     icon that shrinks the resource section and one with a large icon and a long
#     description that grows it, the sections behind it moving either way;
#   the launchers, the Windows image tool and every branded copy have the length a
#     signature pads them to, a multiple of 8: osslsigncode's checksum agrees with the
#     header's and pefile's (no "invalid PE checksum", which it says of a file of odd
#     length), and removing the signature of a signed copy gives the file back byte for
#     byte;
#   osslsigncode signs every branded copy with a throwaway certificate and verifies the
#     signature, and a signed copy starts on both roads;
#   a signed launcher is refused, with branding options or without (the copy is always
#     branded with the application's names), leaving nothing behind.
# Usage: tests/scripts/branded-copy.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
require_built branded-copy "$build_dir/bin/stovel-launcher.exe" \
  "$build_dir/bin/stovel-launcher-console.exe" "$build_dir/bin/stovel-image.exe" \
  "$build_dir/bin/probe-runtime/bin/jli.dll"
clear_launcher_settings
export WINEPREFIX="$build_dir/wine"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-branded.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
objdump=x86_64-w64-mingw32-objdump
objcopy=x86_64-w64-mingw32-objcopy


# image_tool DEST LAUNCHER [OPTIONS...]: lays out an image with the probe runtime;
# sets status and out (standard output and error).
image_tool() {
  local dest=$1 launcher=$2
  shift 2
  wine_start "$tmp/tool.out" "$build_dir/bin/stovel-image.exe" --launcher "$(windows_path "$launcher")" \
    --runtime "$(windows_path "$build_dir/bin/probe-runtime")" --name Brand \
    --dest "$(windows_path "$dest")" --main-class org.example.Main --main-class-elsewhere "$@"
  out=$(cat "$tmp/tool.out")
}

# What a section holds, as the toolchain extracts it.
section() { "$objcopy" -O binary --only-section="$2" "$1" "$tmp/section" && od -An -tx1 "$tmp/section"; }

# le32 N: the four bytes of N, least significant first.
le32() { printf "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }

# bitmap_icon SIZE FILE: an .ico file of one 32-bit bitmap image of SIZE pixels, every
# pixel transparent black.
bitmap_icon() {
  local size=$1 mask_bytes=$(((($1 + 31) / 32) * 4 * $1))
  local image_bytes=$((40 + size * size * 4 + mask_bytes))
  {
    printf '\0\0\1\0\1\0'
    printf "$(printf '\\x%02x\\x%02x' $((size % 256)) $((size % 256)))\0\0\1\0\40\0"
    le32 "$image_bytes"
    le32 22
    le32 40; le32 "$size"; le32 $((2 * size))
    printf '\1\0\40\0'
    head -c $((24 + size * size * 4 + mask_bytes)) /dev/zero
  } >"$2"
}
bitmap_icon 16 "$tmp/small.ico"
bitmap_icon 256 "$tmp/large.ico"

# A throwaway code-signing certificate, trusted only by the verification below.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 2 \
  -subj "/CN=Stovel test code signing" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=critical,digitalSignature" >/dev/null 2>&1
sign() { osslsigncode sign -certs "$tmp/cert.pem" -key "$tmp/key.pem" -n Brand -in "$1" -out "$2" >/dev/null; }

# signing_ready WHAT FILE: FILE has the length a signature pads it to, so that every
# reader computes its checksum alike and a signed copy (left in FILE.signed) gives FILE
# back when its signature is removed.
signing_ready() {
  local what=$1 file=$2 size verified checksum checksums
  size=$(stat -c %s "$file")
  ((size % 8 == 0)) || fail "$what: its length, $size bytes, is no multiple of 8"
  verified=$(osslsigncode verify -in "$file" 2>&1) || true
  [[ $verified != *'invalid PE checksum'* ]] || fail "$what: osslsigncode says: $verified"
  checksum=$(sed -n 's/^PE checksum *: *\([0-9A-F]*\)$/\1/p' <<<"$verified")
  checksums=$(/usr/bin/python3 -c 'import pefile, sys
pe = pefile.PE(sys.argv[1], fast_load=True)
print("%08X %08X" % (pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))' "$file")
  [[ $checksums == "$checksum $checksum" ]] ||
    fail "$what: osslsigncode reads the checksum \"$checksum\", the header and pefile's computation \"$checksums\""
  sign "$file" "$file.signed"
  osslsigncode remove-signature -in "$file.signed" -out "$file.unsigned" >/dev/null
  cmp -s "$file" "$file.unsigned" ||
    fail "$what: the signed copy without its signature is $(stat -c %s "$file.unsigned") bytes, not the $size bytes of the file"
  rm -f "$file.unsigned"
}
for shipped in stovel-launcher.exe stovel-launcher-console.exe stovel-image.exe; do
  cp "$build_dir/bin/$shipped" "$tmp/$shipped"
  signing_ready "$shipped" "$tmp/$shipped"
done

# A description that makes the resource section grow further.
long_description=$(printf 'The application that shows what branding does. %.0s' {1..200})
copies=()
for launcher in stovel-launcher.exe stovel-launcher-console.exe; do
  original=$build_dir/bin/$launcher
  for icon in small large; do
    dest=$tmp/${launcher%.exe}-$icon
    options=(--app-version 2.1.0 --vendor 'Example Corp.' --icon "$(windows_path "$tmp/$icon.ico")")
    [[ $icon == large ]] && options+=(--description "$long_description")
    image_tool "$dest" "$original" "${options[@]}"
    if ((status != 0)); then
      fail "$launcher, $icon icon: the image tool failed ($status): $out"
      continue
    fi
    copy=$dest/Brand.exe
    copies+=("$copy")
    if ! headers=$("$objdump" -p "$copy" 2>&1); then
      fail "$launcher, $icon icon: objdump -p does not read the branded copy: $(head -c 400 <<<"$headers")"
      continue
    fi
    # objdump exits 0 on a resource section with bytes that no directory entry names,
    # and says so only in its output.
    if grep -qiE 'warning|corrupt' <<<"$headers"; then
      fail "$launcher, $icon icon: objdump -p warns: $(grep -iE 'warning|corrupt' <<<"$headers")"
    fi
    grep -q 'jvmLauncherGetAPI' <<<"$headers" || fail "$launcher, $icon icon: the branded copy lost its export"
    if [[ $(section "$copy" .gnu_debuglink) != $(section "$original" .gnu_debuglink) ]]; then
      fail "$launcher, $icon icon: the branded copy's .gnu_debuglink differs from the launcher's"
    fi
    size=$(stat -c %s "$copy") original_size=$(stat -c %s "$original")
    case $icon in
    small) ((size < original_size - 8000)) || fail "$launcher: the small icon did not shrink the copy" ;;
    large) ((size > original_size + 8000)) || fail "$launcher: the large icon did not grow the copy" ;;
    esac
    signing_ready "$launcher, $icon icon" "$copy"
    mv "$copy.signed" "$copy"
    verified=$(osslsigncode verify -CAfile "$tmp/cert.pem" -in "$copy" 2>&1) ||
      fail "$launcher, $icon icon: the signature of the signed branded copy does not verify: $verified"
  done
done

((${#copies[@]} == 0)) || check_pe_layout "$build_dir" "${copies[@]}"

image=$tmp/stovel-launcher-large
app_dir=$(windows_path "$image/app")
for road in restart in-process; do
  rm -f "$tmp/record"
  path_setting=()
  [[ $road == in-process ]] && path_setting=(WINEPATH="$app_dir")
  wine_start "$tmp/out" STOVEL_PROBE_RECORD="$(windows_path "$tmp/record")" "${path_setting[@]}" \
    "$image/Brand.exe"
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
for options in "--app-version 1.0.0" ""; do
  before=$(tree_snapshot "$tmp/parent")
  # shellcheck disable=SC2086 # the options are words without blanks
  image_tool "$tmp/parent/image" "$signed_launcher" $options
  if ((status == 0)); then
    fail "a signed launcher was branded (${options:-no branding options})"
  fi
  grep -qF "carries a signature, which branding the copy with the application's names would break: brand an unsigned launcher and sign the branded copy instead" <<<"$out" ||
    fail "no message that says to sign the branded copy: $out"
  check_nothing_left "the refused branding (${options:-no branding options})" "$tmp/parent" "$before"
done

finish_checks "branded-copy" "objdump reads every branded copy without a warning; the launchers and every copy have the length signing pads to; every signed copy verifies and one starts on both roads; a signed launcher is refused"
