#!/usr/bin/env bash
# Names in Western European letters and dollar signs, carried into a package by the
# native image tool and installed by Wine's msiexec under the ANSI code pages 1252 and
# 1251: the application "Björk" (its launcher Björk.exe, its configuration
# app\Björk.cfg), the files Björk.txt and Main$1.class and the product "US$5 Björk" are
# installed under those names on both systems, and the installed launcher finds its
# configuration and starts its runtime. The package declares code page 1252 for its
# database; one that names none is read in each system's own code page, and under 1251
# "Björk.txt" would be installed as "Bjцrk.txt".
# Usage: tests/scripts/msi-code-pages.sh BUILD_DIR HOST_BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
host_build_dir=$(cd "$2" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
tool=$host_build_dir/bin/stovel-image
locales=$build_dir/locales
require_built msi-code-pages "$tool" "$build_dir/bin/stovel-launcher.exe" "$build_dir/bin/probe-runtime/bin/jli.dll" \
  "$build_dir/wine/system.reg" "$locales/ru_RU.UTF-8/LC_CTYPE"
clear_launcher_settings

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-msi-code-pages.XXXXXX")
cleanup() {
  wine_private_session_stop "$tmp"
  rm -rf "$tmp"
}
trap cleanup EXIT

app=Björk
product='US$5 Björk'
mkdir -p "$tmp/input"
echo 'a text of the application' >"$tmp/input/Björk.txt"
echo 'an inner class' >"$tmp/input/Main\$1.class"
status=0
output=$("$tool" --launcher "$build_dir/bin/stovel-launcher.exe" --runtime "$build_dir/bin/probe-runtime" \
  --name "$app" --copy "$tmp/input/Björk.txt" --copy "$tmp/input/Main\$1.class" --main-class org.example.Bjork --main-class-elsewhere \
  --app-version 1.0.0 --vendor 'Example Corp.' --product-name "$product" \
  --type msi --upgrade-code 2C6B0E8A-6C3D-4E1F-9A2B-7D8E9F0A1B2C --dest "$tmp/out" 2>&1 </dev/null) || status=$?
package=$tmp/out/$app-1.0.0.msi
((status == 0)) || {
  echo "FAILED: the package was not made ($status): $output" >&2
  exit 1
}
msiinfo export "$package" Property | tr -d '\r' | grep -qxF "ProductName	$product" ||
  fail "the package's product name: $(msiinfo export "$package" Property | grep ProductName)"
# msiinfo shows the summary's texts as stored: in code page 1252, "ö" is one byte.
msiinfo suminfo "$package" | grep -qaF "Subject: US\$5 Bj"$'\xf6'"rk 1.0.0" ||
  fail "the summary's subject is not in code page 1252: $(msiinfo suminfo "$package" | grep -a Subject)"
msiinfo export "$package" _ForceCodepage | tr -d '\r' | grep -qP '^1252\t_ForceCodepage$' ||
  fail "the package declares no code page 1252: $(msiinfo export "$package" _ForceCodepage | tr -d '\0')"

# install LOCALE CODE_PAGE: installs the package in a prefix of its own under the
# locale, whose ANSI code page Wine takes, and checks what was installed.
install() {
  local locale=$1 code_page=$2 installed record
  failure_context="code page $code_page"
  export LC_ALL=$locale LOCPATH=$locales
  mkdir "$tmp/cp$code_page"
  wine_private_prefix "$build_dir" "$tmp/cp$code_page"
  wine_msiexec /i "$package"
  ((status == 0)) || fail "installing the package failed with $status"
  installed="$WINEPREFIX/drive_c/Program Files/$app"
  check_pe_layout "$build_dir" "$installed/$app.exe"
  for file in "$app.exe" "app/$app.cfg" "app/Björk.txt" "app/Main\$1.class" runtime/bin/jli.dll; do
    [[ -f "$installed/$file" ]] ||
      fail "$file was not installed; Program Files holds: $(ls "$WINEPREFIX/drive_c/Program Files" | tr '\n' ' ')"
  done
  find "$WINEPREFIX/drive_c" -name "$product.lnk" | grep -q . ||
    fail "no shortcut named $product: $(find "$WINEPREFIX/drive_c" -name '*.lnk' | tr '\n' ' ')"
  wine_start "$tmp/run.out" STOVEL_PROBE_RECORD="$(windows_path "$tmp/record-$code_page")" \
    "C:\\Program Files\\$app\\$app.exe"
  record=$({ tr -d '\r' <"$tmp/record-$code_page"; } 2>/dev/null || true)
  ((status == 0)) && grep -q '^pid=' <<<"$record" && grep -qF org.example.Bjork <<<"$record" ||
    fail "the installed $app.exe did not start its runtime ($status): $(head -c 300 "$tmp/run.out")"
  # (The wineserver of this prefix, not the build's, which other tests use meanwhile.)
  wine_session_stop
}
install C.UTF-8 1252
install ru_RU.UTF-8 1251

failure_context=
finish_checks msi-code-pages "a package with Björk.exe, Björk.txt, Main\$1.class and \"$product\" installed under its names and started under code pages 1252 and 1251"
