#!/usr/bin/env bash
# The release archives as a packager gets them (make dist writes them):
#   the Linux archive unpacked into an empty directory holds the native image tool, a
#     release build (stripped, no sanitizer runtime, its C++ runtime linked in), both launchers, README.md,
#     LICENSE and the user pages with their pictures; with a PATH that holds no Wine its tool lays out an image without
#     --launcher around the GUI launcher beside it, and around the console one with
#     --console; a tool with no launcher beside it asks for --launcher;
#   the Windows archive's tool does the same under Wine;
#   with wixl and osslsigncode added to that PATH, the Linux archive's tool makes a
#     signed MSI in one command, which installs and starts under Wine;
#   the symbols archive holds the .debug file of every executable of both;
#   the archives are written so that the same files make the same bytes: names sorted,
#     one time, owner 0, no gzip name or time, no zip extra fields.
# Usage: tests/scripts/release-archive.sh DIST_DIR VERSION BUILD_DIR
set -euo pipefail
dist_dir=$(cd "$1" 2>/dev/null && pwd) || dist_dir=$1
version=$2
build_dir=$(cd "$3" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
linux_archive=$dist_dir/stovel-$version-linux-x64.tar.gz
windows_archive=$dist_dir/stovel-$version-windows-x64.zip
symbols_archive=$dist_dir/stovel-$version-symbols.tar.gz
for archive in "$linux_archive" "$windows_archive" "$symbols_archive"; do
  if [[ ! -f $archive ]]; then
    echo "release-archive: $archive is missing; run 'make dist' first." >&2
    exit 1
  fi
done
clear_launcher_settings
export WINEPREFIX="$build_dir/wine"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-release.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# contents ARCHIVE: the archive's entries, one a line, sorted.
contents() { mkdir -p "$tmp/list" && (cd "$tmp/list" && cmake -E tar tf "$1" | LC_ALL=C sort); }
expect_contents() {
  local archive=$1 expected
  shift
  expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [[ $(contents "$archive") == "$expected" ]] ||
    fail "$(basename "$archive") holds: $(contents "$archive" | tr '\n' ' ')"
}
linux=stovel-$version-linux-x64
windows=stovel-$version-windows-x64
symbols=stovel-$version-symbols
# The documents of both: README.md, the licence, the user pages and the pictures they
# show; not the developers' page.
documents() {
  printf "$1/%s\n" README.md LICENSE docs/ docs/launcher.md docs/packaging.md docs/pictures/ \
    docs/pictures/failed-start.png docs/pictures/installed.png docs/pictures/installed-programs.png
}
mapfile -t linux_documents < <(documents "$linux")
mapfile -t windows_documents < <(documents "$windows")
expect_contents "$linux_archive" "$linux/" "$linux/stovel-image" "$linux/stovel-launcher.exe" \
  "$linux/stovel-launcher-console.exe" "${linux_documents[@]}"
expect_contents "$windows_archive" "$windows/" "$windows/stovel-image.exe" \
  "$windows/stovel-launcher.exe" "$windows/stovel-launcher-console.exe" "${windows_documents[@]}"
expect_contents "$symbols_archive" "$symbols/" "$symbols/stovel-image.debug" \
  "$symbols/stovel-image.exe.debug" "$symbols/stovel-launcher.exe.debug" \
  "$symbols/stovel-launcher-console.exe.debug"

# What makes an archive of the same files the same bytes wherever and whenever it is
# made: names in sorted order, one time for every member, owner and group 0, gzip
# without the name and time of its input, a zip without extra fields (their times).
sorted() { [[ $1 == "$(LC_ALL=C sort <<<"$1")" ]]; }
for archive in "$linux_archive" "$symbols_archive"; do
  name=$(basename "$archive")
  sorted "$(tar -tzf "$archive")" || fail "$name: the names are not in sorted order: $(tar -tzf "$archive" | tr '\n' ' ')"
  listing=$(TZ=UTC tar --numeric-owner --full-time -tvzf "$archive")
  [[ $(awk '{ print $2 }' <<<"$listing" | sort -u) == 0/0 ]] || fail "$name: owners other than 0/0: $listing"
  [[ $(awk '{ print $4, $5 }' <<<"$listing" | sort -u | wc -l) == 1 ]] || fail "$name: members of other times: $listing"
  [[ $(od -An -tx1 -N8 "$archive") == ' 1f 8b 08 00 00 00 00 00' ]] ||
    fail "$name: the gzip header holds a name or a time: $(od -An -tx1 -N8 "$archive")"
done
sorted "$(zipinfo -1 "$windows_archive")" || fail "the zip's names are not in sorted order: $(zipinfo -1 "$windows_archive" | tr '\n' ' ')"
extra_fields=$(zipinfo -v "$windows_archive" | grep 'length of extra field' | sort -u)
[[ $extra_fields == *': '*' 0 bytes' && $(wc -l <<<"$extra_fields") == 1 ]] ||
  fail "the zip's members have extra fields: $extra_fields"

mkdir "$tmp/unpacked"
tar -xzf "$linux_archive" -C "$tmp/unpacked"
unpacked=$tmp/unpacked/$linux
tool=$unpacked/stovel-image
readelf -S "$tool" | grep -q '\.symtab' && fail "the archive's image tool is not stripped"
needed=$(readelf -d "$tool" | grep NEEDED)
grep -q 'libasan\|libubsan' <<<"$needed" && fail "the archive's image tool is a sanitizer build"
grep -q 'libstdc++' <<<"$needed" && fail "the archive's image tool needs the system's libstdc++"
grep -q 'libz\.' <<<"$needed" && fail "the archive's image tool needs the system's zlib"
grep -q 'Stovel launcher developers' "$unpacked/LICENSE" || fail "LICENSE names no holder"

# A PATH of the basic commands only: no Wine, nothing of the build.
mkdir "$tmp/path"
for command in sh cat ls; do ln -s "$(command -v "$command")" "$tmp/path/$command"; done
PATH=$tmp/path command -v wine >/dev/null && fail "the test's PATH holds wine"
# The jar of the tests' Java application, which the tool reads for its main class.
cp "$build_dir/java-app/hello.jar" "$tmp/hello.jar"
# lay_out TOOL DEST [OPTIONS...]: an image of Hello laid out by the tool without
# --launcher; sets status and out.
lay_out() {
  local tool=$1 dest=$2
  shift 2
  status=0
  out=$(cd "$tmp" && env -i PATH="$tmp/path" "$tool" --name Hello --dest "$dest" --copy hello.jar \
    --main-jar hello.jar --runtime "$build_dir/bin/probe-runtime" "$@" </dev/null 2>&1) || status=$?
}
# The copy is branded with the application's names: the same launcher given with
# --launcher gives the same bytes.
for variant in gui console; do
  launcher=stovel-launcher.exe options=()
  [[ $variant == console ]] && launcher=stovel-launcher-console.exe options=(--console)
  lay_out "$tool" "$tmp/$variant" "${options[@]}"
  ((status == 0)) || fail "$variant: the archive's tool failed ($status): $out"
  grep -q "launcher       $tmp/$variant/Hello.exe" <<<"$out" ||
    fail "$variant: the tool does not print the image's host paths: $out"
  lay_out "$tool" "$tmp/$variant-given" --launcher "$unpacked/$launcher"
  cmp -s "$tmp/$variant/Hello.exe" "$tmp/$variant-given/Hello.exe" ||
    fail "$variant: Hello.exe is not the archive's $launcher"
done
# --launcher still chooses, over --console too.
lay_out "$tool" "$tmp/chosen" --console --launcher "$unpacked/stovel-launcher.exe"
cmp -s "$tmp/chosen/Hello.exe" "$tmp/gui/Hello.exe" || fail "--launcher did not override: $out"
# --version names the tool's version and that of the launchers beside it.
versions=$("$tool" --version)
grep -qxF "stovel-image $version" <<<"$versions" || fail "--version: $versions"
grep -qxF "  stovel-launcher-console.exe $version ($unpacked/stovel-launcher-console.exe)" <<<"$versions" ||
  fail "--version names not the console launcher's version: $versions"
# A tool without its launchers.
mkdir "$tmp/alone" "$tmp/refused"
cp "$tool" "$tmp/alone/"
before=$(tree_snapshot "$tmp/refused")
lay_out "$tmp/alone/stovel-image" "$tmp/refused/none" --console
((status == 1)) || fail "a tool without launchers beside it did not fail with 1 ($status)"
grep -q "Option --launcher is required: there is no stovel-launcher-console.exe beside the image tool in $tmp/alone" \
  <<<"$out" || fail "a tool without launchers beside it: $out"
check_unchanged "a tool without launchers" "$tmp/refused" "$before"
help=$("$tool" --help)
grep -q -- '--console' <<<"$help" || fail "--help says nothing of --console"

# The Windows archive's tool, under Wine.
mkdir "$tmp/windows"
(cd "$tmp/windows" && cmake -E tar xf "$windows_archive")
wine_start "$tmp/windows-tool.out" "$tmp/windows/$windows/stovel-image.exe" --name Hello --console \
  --dest "$(windows_path "$tmp/windows-image")" --copy "$(windows_path "$tmp/hello.jar")" \
  --main-jar hello.jar --runtime "$(windows_path "$build_dir/bin/probe-runtime")"
out=$(cat "$tmp/windows-tool.out")
((status == 0)) || fail "the Windows archive's tool failed ($status): $out"
cmp -s "$tmp/windows-image/Hello.exe" "$tmp/console/Hello.exe" ||
  fail "the Windows archive's tool did not take the console launcher beside it"

# A signed installer made with the unpacked Linux archive's tool in one command, with
# only wixl and osslsigncode added to the basic commands; installed under Wine (in a
# prefix of the test's own) and started there.
for command in wixl osslsigncode; do ln -s "$(command -v "$command")" "$tmp/path/$command"; done
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 2 \
  -subj "/CN=Stovel test code signing" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
lay_out "$tool" "$tmp/package" --runtime "$build_dir/bin/probe-runtime" --app-version 2.1.0 \
  --product-name Hello --vendor 'Example Corp.' --type msi --upgrade-code 3D4C5B6A-7988-4A1B-9C2D-3E4F5A6B7C8D \
  --sign-certs "$tmp/cert.pem" --sign-key "$tmp/key.pem"
package=$tmp/package/Hello-2.1.0.msi
((status == 0)) || fail "the archive's tool made no signed package ($status): $out"
osslsigncode verify -CAfile "$tmp/cert.pem" -in "$package" >"$tmp/verify.out" 2>&1 ||
  fail "the package's signature does not verify: $(cat "$tmp/verify.out")"
wine_private_prefix "$build_dir" "$tmp"
trap 'wine_session_stop; rm -rf "$tmp"' EXIT
check_installed_start "$build_dir" "$package" "$tmp" '^pid=' "the archive's package"

finish_checks "release-archive" "the archives hold what they should, their tools find their launchers, and the Linux one makes a signed package that installs and starts"
