#!/usr/bin/env bash
# The Windows image tool (under Wine) and the native one, given the same inputs, write
# the same files: every file of the image byte for byte, the branded launcher
# included, and the same WiX source of it; they say the same, their paths aside.
# Usage: tests/scripts/image-tool-builds.sh BUILD_DIR HOST_BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
host_build_dir=$(cd "$2" && pwd)
tools=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
windows_tool=$build_dir/bin/stovel-image.exe
native_tool=$host_build_dir/bin/stovel-image
require_built image-tool-builds "$windows_tool" "$native_tool" "$build_dir/bin/stovel-launcher.exe" \
  "$build_dir/bin/probe-runtime/bin/jli.dll"
clear_launcher_settings
export WINEPREFIX="$build_dir/wine"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-builds.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The application's files: names whose order differs between "/" and "\" as the
# separator ("lib-extra.jar" sorts after "lib\..." and before "lib/...").
mkdir -p "$tmp/input/lib/native"
echo 'the main jar' >"$tmp/input/main.jar"
echo 'a library' >"$tmp/input/lib/one.jar"
echo 'a native part' >"$tmp/input/lib/native/part.dll"
echo 'an extra' >"$tmp/input/lib-extra.jar"
echo 'the license' >"$tmp/input/LICENSE.txt"
icon=$(cd "$tools/.." && pwd)/windows/native/applauncher/res/stovel.ico

# run TOOL_KIND ARGS...: the tool's standard output and error, with Wine's CR LF line
# ends made LF; sets status.
run() {
  local kind=$1
  shift
  status=0
  if [[ $kind == windows ]]; then
    wine_start "$tmp/windows-run.out" "$windows_tool" "$@"
    tr -d '\r' <"$tmp/windows-run.out"
  else
    "$native_tool" "$@" </dev/null 2>&1 || status=$?
  fi
}

# path_for KIND PATH: the path as the tool of that kind takes it.
path_for() { if [[ $1 == windows ]]; then windows_path "$2"; else printf '%s' "$2"; fi; }

epoch=1700000000
for kind in windows native; do
  out=$tmp/$kind
  mkdir -p "$out"
  SOURCE_DATE_EPOCH=$epoch run "$kind" --launcher "$(path_for "$kind" "$build_dir/bin/stovel-launcher.exe")" \
    --runtime "$(path_for "$kind" "$build_dir/bin/probe-runtime")" --name Demo \
    --dest "$(path_for "$kind" "$out/image")" \
    --copy "$(path_for "$kind" "$tmp/input/main.jar")" --copy "$(path_for "$kind" "$tmp/input/lib")" \
    --copy "$(path_for "$kind" "$tmp/input/lib-extra.jar")/" \
    --main-jar main.jar --main-class org.example.Main --main-class-elsewhere \
    --class-path '$APPDIR\main.jar' --class-path 'lib\one.jar' --module-path '$APPDIR\lib\native' --runtime-dir-value '$BINDIR\runtime' --splash '$APPDIR\s.png' \
    --java-option '-Dgreeting=Grüße, Жук' --java-option '-Xmx64m' --argument 'first arg' \
    --argument 'Документ.txt' --package org.example.demo \
    --icon "$(path_for "$kind" "$icon")" --app-version 2.3.4.5 --vendor 'Exämple Corp.' \
    --description 'The démo application' --copyright '© 2026 Exämple' --product-name 'Démo' \
    >"$out/layout.txt"
  ((status == 0)) || fail "$kind tool: the layout failed ($status): $(cat "$out/layout.txt")"
  run "$kind" --wix-source "$(path_for "$kind" "$out/Demo.wxs")" --image "$(path_for "$kind" "$out/image")" \
    --upgrade-code 0F4A2C3E-5B6D-4E7F-8091-A2B3C4D5E6F7 --per-user-install --desktop-shortcut \
    --license-file "$(path_for "$kind" "$tmp/input/LICENSE.txt")" --file-association demo \
    --association-description 'Démo document' --association-content-type text/plain \
    >"$out/wix.txt"
  ((status == 0)) || fail "$kind tool: the WiX source failed ($status): $(cat "$out/wix.txt")"
  # A missing source is refused the same way, with nothing written around DEST.
  mkdir "$out/refusals"
  around=$(tree_snapshot "$out/refusals")
  run "$kind" --launcher "$(path_for "$kind" "$build_dir/bin/stovel-launcher.exe")" --name Demo \
    --dest "$(path_for "$kind" "$out/refusals/image")" --copy "$(path_for "$kind" "$tmp/input/missing.jar")" \
    --runtime-dir-value runtime --main-class org.example.Main --main-class-elsewhere >"$out/refused.txt"
  ((status == 1)) || fail "$kind tool: a missing source did not fail with 1 ($status)"
  check_unchanged "$kind tool: the refusal of a missing source" "$out/refusals" "$around"
  # Every path the tool printed, as a host path.
  for file in layout wix refused; do
    sed -e 's/Z:\\/\//g' -e 's/\\/\//g' -e "s|$out|OUT|g" -e "s|$tmp|TMP|g" "$out/$file.txt" \
      >"$out/$file.said"
  done
done

listing() { (cd "$1" && find . -printf '%y %T@ %p\n' | LC_ALL=C sort); }
for kind in windows native; do
  other_times=$(find "$tmp/$kind/image" -printf '%T@ %p\n' | grep -v "^$epoch\.0* " || true)
  [[ -z $other_times ]] || fail "$kind tool: entries without SOURCE_DATE_EPOCH's time: $other_times"
done
if [[ $(listing "$tmp/windows/image") != $(listing "$tmp/native/image") ]]; then
  fail "the images hold different entries: $(diff <(listing "$tmp/windows/image") <(listing "$tmp/native/image"))"
fi
while read -r file; do
  cmp -s "$tmp/windows/image/$file" "$tmp/native/image/$file" ||
    fail "$file differs between the images"
done < <(cd "$tmp/windows/image" && find . -type f)
# The same bytes from both tools: one branded copy to check.
check_pe_layout "$build_dir" "$tmp/native/image/Demo.exe"
[[ -s $tmp/windows/Demo.wxs ]] || fail "the Windows tool wrote no WiX source"
cmp -s "$tmp/windows/Demo.wxs" "$tmp/native/Demo.wxs" ||
  fail "the WiX sources differ: $(diff "$tmp/windows/Demo.wxs" "$tmp/native/Demo.wxs" | head -20)"
for file in layout wix; do
  cmp -s "$tmp/windows/$file.said" "$tmp/native/$file.said" ||
    fail "the tools said different things ($file): $(diff "$tmp/windows/$file.said" "$tmp/native/$file.said")"
done
# The refusal names the same file the same way; the location of the raising site is
# the same source line.
grep -q 'Failed to copy "TMP/input/missing.jar": there is no such file or directory' \
  "$tmp/native/refused.said" || fail "the native tool's refusal: $(cat "$tmp/native/refused.said")"
cmp -s "$tmp/windows/refused.said" "$tmp/native/refused.said" ||
  fail "the refusals differ: $(diff "$tmp/windows/refused.said" "$tmp/native/refused.said")"

# The Windows tool copies trees past MAX_PATH where the system allows long paths, as the
# launchers start from them: its manifest opts in.
grep -aq '<longPathAware[^>]*>true</longPathAware>' "$windows_tool" ||
  fail "the Windows tool's manifest does not opt into long paths"

finish_checks "image-tool-builds" "the Windows and the native image tool wrote the same image and WiX source"
