#!/usr/bin/env bash
# The image tool under bad input: one table of inputs, each refused with its message
# and exit status 1, and nothing written: the work tree (sources, earlier images, the
# folders around DEST) is the same before and after, to the modification times of its
# directories. Each case runs through the native tool and, where Windows can hold the
# input at all (no links, FIFOs or names Wine cannot show it), through the Windows
# tool under Wine, which checks names the same way. Then what is taken instead of
# refused: "--copy dir/.." copies the directory into app under its own name.
# Usage: tests/scripts/image-tool-refusals.sh BUILD_DIR HOST_BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
host_build_dir=$(cd "$2" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
windows_tool=$build_dir/bin/stovel-image.exe
native_tool=$host_build_dir/bin/stovel-image
require_built image-tool-refusals "$windows_tool" "$native_tool" "$build_dir/bin/stovel-launcher.exe"
clear_launcher_settings
export WINEPREFIX="$build_dir/wine"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-refusals.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
w=$tmp/work

# The inputs: sources of every kind, an earlier image, a folder of someone else's.
mkdir -p "$w/in/a" "$w/in/b" "$w/in/c" "$w/in/rt/bin" "$w/in/lib" "$w/in/cfg" "$w/out/other"
cp "$build_dir/bin/stovel-launcher.exe" "$w/in/launcher.exe"
echo 'jar a' >"$w/in/a/lib.jar"
echo 'jar b' >"$w/in/b/lib.jar"
echo 'jar B' >"$w/in/c/Lib.jar"
cp -r "$build_dir/bin/probe-runtime/." "$w/in/rt"
echo 'a library' >"$w/in/lib/one.jar"
echo 'not the configuration' >"$w/in/cfg/Demo.cfg"
echo 'not the package file' >"$w/in/cfg/.PACKAGE"
echo 'notes of another job' >"$w/out/other/notes.txt"
echo 'a file' >"$w/out/file"
# The image's start needs no runtime or main class here: the layout is what is tried.
starts=(--runtime-dir-value runtime --main-class org.example.Main --main-class-elsewhere)
"$native_tool" --launcher "$w/in/launcher.exe" --name Demo --dest "$w/out/earlier" \
  --copy "$w/in/lib" "${starts[@]}" --vendor V --app-version 1.0.0 >/dev/null
# The branded launcher of an image of Demo without branding options, as either tool
# makes it.
"$native_tool" --launcher "$w/in/launcher.exe" --name Demo --dest "$w/out/reference" "${starts[@]}" >/dev/null
# What only the native tool meets: names Windows has no file for, links, a FIFO.
mkdir -p "$w/native/device" "$w/native/colon" "$w/native/link-out" "$w/native/loop/sub" \
  "$w/native/dangling" "$w/native/fifo" "$w/native/bytes"
echo 'x' >"$w/native/device/Aux.txt"
echo 'x' >"$w/native/colon/a:b.txt"
ln -s "$w/in/rt" "$w/native/link-out/jdk"
ln -s .. "$w/native/loop/sub/up"
ln -s missing "$w/native/dangling/nothing"
mkfifo "$w/native/fifo/pipe"
echo 'x' >"$w/native/bytes/$(printf 'caf\xe9.txt')"
ln -s "$w/out/other" "$w/out/link"
mkdir -p "$w/native/inner/real"
echo 'inside' >"$w/native/inner/real/file.txt"
ln -s real/file.txt "$w/native/inner/alias.txt"
# An image laid out by other means, with two names that are one on Windows.
mkdir -p "$w/hand" && cp -a "$w/out/earlier" "$w/hand/case-image"
echo x >"$w/hand/case-image/app/lib/ONE.jar"
# An image whose runtime is a link out of it, as a packager's tree may hold one.
cp -a "$w/out/earlier" "$w/native/linked-image"
ln -s "$w/in/rt" "$w/native/linked-image/runtime"
# A description past what the version block holds, in an arguments file: no Windows
# command line holds it.
printf -- '--description %s\n' "$(head -c 33000 /dev/zero | tr '\0' d)" >"$w/in/long-description.txt"

# run KIND ARGS...: the tool of that kind on the arguments, with %PATH read as the path
# under the work tree and @%PATH as an arguments file there; sets status and output.
run() {
  local kind=$1 arg args=()
  shift
  for arg in "$@"; do
    case $arg in
    @%*) args+=("@$(path_for "$kind" "$w/${arg#@%}")") ;;
    %*) args+=("$(path_for "$kind" "$w/${arg#%}")") ;;
    *) args+=("$arg") ;;
    esac
  done
  status=0
  if [[ $kind == windows ]]; then
    wine_start "$tmp/windows-tool.out" "$windows_tool" "${args[@]}"
    output=$(tr -d '\r' <"$tmp/windows-tool.out")
  else
    output=$("$native_tool" "${args[@]}" </dev/null 2>&1) || status=$?
  fi
}
path_for() { if [[ $1 == windows ]]; then windows_path "$2"; else printf '%s' "$2"; fi; }

image=(--launcher %in/launcher.exe --name Demo "${starts[@]}")
# refused KINDS 'MESSAGE' ARGS...: each tool of KINDS (both, native) refuses the
# arguments with exit status 1, a message holding MESSAGE, and writes nothing.
refused() {
  local kinds=$1 message=$2 kind
  shift 2
  for kind in windows native; do
    [[ $kinds == both || $kinds == "$kind" ]] || continue
    local before
    before=$(tree_snapshot "$w")
    run "$kind" "$@"
    local said="$kind tool, ${*//$w/W}"
    ((status == 1)) || fail "$said: exit status $status, not 1: $output"
    [[ $output == *"$message"* ]] || fail "$said: the message is not \"$message\": $output"
    check_unchanged "$said" "$w" "$before"
  done
}

# Names Windows keeps no file under, in the application's name and in what is copied.
refused both 'The application name "A*B" cannot be a file name on Windows: it holds one of' \
  "${image[@]/Demo/A*B}" --dest %out/new
refused both 'The application name "CON" cannot be a file name on Windows: it is the name of a device' \
  "${image[@]/Demo/CON}" --dest %out/new
refused both 'The application name "nul.txt" cannot be a file name on Windows: it is the name of a device' \
  "${image[@]/Demo/nul.txt}" --dest %out/new
refused both 'The application name "a"b" cannot be a file name on Windows' "${image[@]/Demo/a\"b}" --dest %out/new
refused both 'The application name "App." cannot be a file name on Windows: it ends with a dot' \
  "${image[@]/Demo/App.}" --dest %out/new
refused native 'Windows keeps no file named "Aux.txt": it is the name of a device' \
  "${image[@]}" --dest %out/new --copy %native/device
refused native 'Windows keeps no file named "a:b.txt": it holds one of' \
  "${image[@]}" --dest %out/new --copy %native/colon
# Two names that are one on Windows, the generated configuration and package file too.
refused both '"app\lib.jar" of the image would come from both' \
  "${image[@]}" --dest %out/new --copy %in/a/lib.jar --copy %in/b/lib.jar
refused both '"app\lib.jar" of the image would come from both' \
  "${image[@]}" --dest %out/new --copy %in/c/Lib.jar --copy %in/a/lib.jar
refused both '"app\Demo.cfg" of the image would come from both "the launcher configuration file"' \
  "${image[@]}" --dest %out/new --copy %in/cfg/Demo.cfg
refused both '"app\.PACKAGE" of the image would come from both "the package file"' \
  "${image[@]}" --dest %out/new --package demo --copy %in/cfg/.PACKAGE
# Sources of the wrong kind, and a FIFO that a copy would wait on for ever.
refused both 'is a directory, which it cannot be' "--launcher" %in/lib --name Demo --dest %out/new \
  "${starts[@]}"
refused both 'is a file, which it cannot be' "${image[@]}" --dest %out/new --runtime %in/a/lib.jar
refused native 'is a FIFO, a socket or a device: only files, directories and links' \
  "${image[@]}" --dest %out/new --copy %native/fifo
# Links out of a source, to nowhere, and to a directory the link lies in.
refused native 'leads out of' "${image[@]}" --dest %out/new --copy %native/link-out
refused native 'leads nowhere' "${image[@]}" --dest %out/new --copy %native/dangling
refused both 'would come from both' --wix-source %out/case.wxs --image %hand/case-image \
  --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B
refused native 'leads out of' --wix-source %out/linked.wxs --image %native/linked-image \
  --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B
refused native 'a directory it lies in: copying it would never end' "${image[@]}" --dest %out/new \
  --copy %native/loop --follow-links
# Trees inside each other, before anything is written: DEST in the runtime, in a copied
# directory (through "dir/.."), a source in the earlier image it replaces.
refused both 'lies inside' "${image[@]}" --runtime %in/rt --dest %in/rt/sub/image
refused both 'lies inside' "${image[@]}" --copy %in/lib/.. --dest %in/a/image
refused both 'lies inside the image directory' "${image[@]}" --copy %out/earlier/app/lib --dest %out/earlier
refused native 'lies inside' --type msi --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B \
  --vendor V --app-version 1.0.0 "${image[@]}" --copy %in/lib --dest %in/lib/packages
# A destination that is not the tool's to replace.
refused both 'holds something that is no application image' "${image[@]}" --dest %out/other
refused both 'is a file' "${image[@]}" --dest %out/file
refused native 'is a link' "${image[@]}" --dest %out/link
# Values: not UTF-8, too long for the version block, a directory where a file is read.
refused native 'The value of --vendor is not UTF-8 text' "${image[@]}" --dest %out/new --vendor $'\xff'
refused native 'The value of --java-option is not UTF-8 text' "${image[@]}" --dest %out/new --java-option $'-D\xe9'
refused native 'is not UTF-8 text, which no Windows name can be' "${image[@]}" --dest %out/new --copy %native/bytes
refused native 'caf\xE9.txt' "${image[@]}" --dest %out/new --copy %native/bytes
refused both 'The version block cannot hold FileDescription' "${image[@]}" --dest %out/new @%in/long-description.txt
refused both 'file: it is a directory' "${image[@]}" --dest %out/new --icon %in/lib
refused both 'file: it is a directory' @%in/lib

# "dir/.." is the directory above dir, copied into app under its name; the launcher
# stays the launcher.
for kind in windows native; do
  run "$kind" "${image[@]}" --dest "%out/dotdot-$kind" --copy %in/lib/..
  ((status == 0)) || fail "$kind tool: --copy dir/.. failed ($status): $output"
  [[ -f $w/out/dotdot-$kind/app/in/lib/one.jar ]] || fail "$kind tool: --copy dir/.. is not app/in"
  cmp -s "$w/out/dotdot-$kind/Demo.exe" "$w/out/reference/Demo.exe" || fail "$kind tool: the launcher was replaced"
done

# A link inside its tree is copied as what it points to; --follow-links follows the others.
run native "${image[@]}" --dest %out/inner --copy %native/inner
[[ -f $w/out/inner/app/inner/alias.txt && ! -L $w/out/inner/app/inner/alias.txt ]] ||
  fail "a link inside its tree was not copied as its file ($status): $output"
run native "${image[@]}" --dest %out/followed --copy %native/link-out --follow-links
[[ -f $w/out/followed/app/link-out/jdk/bin/jli.dll && ! -L $w/out/followed/app/link-out/jdk ]] ||
  fail "--follow-links did not copy what the link leads to ($status): $output"
# A DEST name as long as a name can be: the staging directory beside it fits.
long_name=$(printf 'i%.0s' {1..250})
run native "${image[@]}" --dest "%out/$long_name"
[[ -f $w/out/$long_name/Demo.exe ]] || fail "a long DEST name failed ($status): $output"

finish_checks "image-tool-refusals" "every bad input was refused with its message and status, nothing written"
