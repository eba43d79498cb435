#!/usr/bin/env bash
# The same inputs give the same image and the same package, without Wine: the native
# image tool packages one application twice (another working directory, TMPDIR, time
# zone, umask and time, the inputs touched in between) with SOURCE_DATE_EPOCH set, and
# the two packages are the same bytes (cmp); every file and directory of an image laid
# out with it has that time, and so do the package's summary and cabinet. Without it
# two packages differ only in their times: the same package code. The product code
# follows the version, the package code the content.
# Usage: tests/scripts/msi-reproducible.sh BUILD_DIR HOST_BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
host_build_dir=$(cd "$2" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
tool=$host_build_dir/bin/stovel-image
require_built msi-reproducible "$tool" "$build_dir/bin/probe-runtime/bin/jli.dll"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-msi-reproducible.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
epoch=1700000000
mkdir -p "$tmp/input/classes" "$tmp/run1/tmp" "$tmp/second run/tmp"
echo 'placeholder for the application jar' >"$tmp/input/hello.jar"
echo 'an inner class' >"$tmp/input/classes/Main\$1.class"
echo 'The license.' >"$tmp/input/LICENSE.txt"
image_options=(--launcher "$build_dir/bin/stovel-launcher.exe" --runtime "$build_dir/bin/probe-runtime" --name Hello
  --copy "$tmp/input/hello.jar" --copy "$tmp/input/classes" --main-class org.example.Hello --vendor 'Example Corp.'
  --product-name 'Hello App' --main-class-elsewhere)
options=("${image_options[@]}" --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B
  --license-file "$tmp/input/LICENSE.txt" --desktop-shortcut --file-association hello)

# package DIR VERSION [VAR=VALUE...]: the package of the version, made from DIR with
# the settings; prints its path.
package() {
  local dir=$1 version=$2 output
  shift 2
  output=$(cd "$dir" && env TMPDIR="$dir/tmp" "$@" "$tool" "${options[@]}" --type msi --app-version "$version" \
    --dest "$dir/out-$version" 2>&1 </dev/null) || {
    echo "FAILED: packaging in $dir: $output" >&2
    exit 1
  }
  echo "$dir/out-$version/Hello-$version.msi"
}
summary() { msiinfo suminfo "$1" | sed -n "s/^$2: //p"; }
property() { msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"; }

first=$(package "$tmp/run1" 1.0.0 SOURCE_DATE_EPOCH=$epoch TZ=UTC)
# Another second, zone, umask and directory; the inputs newer.
touch -d '2024-05-06 07:08:09' "$tmp/input/hello.jar" "$tmp/input/LICENSE.txt" "$tmp/input/classes/Main\$1.class"
second=$(umask 077 && package "$tmp/second run" 1.0.0 SOURCE_DATE_EPOCH=$epoch TZ=Asia/Kolkata)
cmp "$first" "$second" || fail "two packages of the same inputs and SOURCE_DATE_EPOCH differ"
[[ $(summary "$first" Created) == "$(TZ=UTC date -d @$epoch '+%a %b %e %H:%M:%S %Y')" ]] ||
  fail "the summary's time is not SOURCE_DATE_EPOCH: $(summary "$first" Created)"
msiinfo extract "$first" image.cab >"$tmp/image.cab"
# Each file entry of the cabinet: its date and time after 12 bytes of sizes and folder.
cabinet_times=$(python3 - "$tmp/image.cab" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
offset, = struct.unpack_from('<I', data, 16)
count, = struct.unpack_from('<H', data, 28)
for _ in range(count):
    date, time = struct.unpack_from('<HH', data, offset + 10)
    print('%04d-%02d-%02d %02d:%02d:%02d' % (1980 + (date >> 9), (date >> 5) & 15, date & 31,
                                             time >> 11, (time >> 5) & 63, (time & 31) * 2))
    offset = data.index(b'\0', offset + 16) + 1
EOF
)
[[ $(sort -u <<<"$cabinet_times") == "$(TZ=UTC date -d @$epoch '+%Y-%m-%d %H:%M:%S')" ]] ||
  fail "the cabinet's file times are not SOURCE_DATE_EPOCH: $(sort -u <<<"$cabinet_times" | tr '\n' ' ')"

# An image laid out with SOURCE_DATE_EPOCH: every entry has its time.
(cd "$tmp/run1" && SOURCE_DATE_EPOCH=$epoch "$tool" "${image_options[@]}" --dest "$tmp/run1/image" >/dev/null 2>&1 </dev/null) ||
  fail "the image was not laid out"
other_times=$(find "$tmp/run1/image" -printf '%T@ %p\n' | grep -v "^$epoch\.0* " || true)
[[ -z $other_times ]] || fail "entries of the image without SOURCE_DATE_EPOCH's time: $other_times"

# Without SOURCE_DATE_EPOCH: the times of now, the same package code.
unset SOURCE_DATE_EPOCH
now=$(package "$tmp/second run" 1.0.0)
[[ $(summary "$now" Created) != "$(summary "$first" Created)" ]] || fail "without SOURCE_DATE_EPOCH the summary's time is $epoch's"
[[ $(summary "$now" 'Revision number (UUID)') == "$(summary "$first" 'Revision number (UUID)')" ]] ||
  fail "the package code changed with the time: $(summary "$now" 'Revision number (UUID)')"
[[ $(stat -c %s "$now") == $(stat -c %s "$first") ]] || fail "without SOURCE_DATE_EPOCH the package has another size"

# The same version the same product; another version another one; other content another
# package code.
later=$(package "$tmp/run1" 1.1.0 SOURCE_DATE_EPOCH=$epoch)
[[ $(property "$now" ProductCode) == "$(property "$first" ProductCode)" ]] || fail "the same version got another product code"
[[ $(property "$later" ProductCode) != "$(property "$first" ProductCode)" ]] || fail "version 1.1.0 has the product code of 1.0.0"
echo 'an inner CLASS' >"$tmp/input/classes/Main\$1.class" # (of the same size, as the File table says)
changed=$(package "$tmp/second run" 1.0.0 SOURCE_DATE_EPOCH=$epoch)
[[ $(summary "$changed" 'Revision number (UUID)') != "$(summary "$first" 'Revision number (UUID)')" ]] ||
  fail "a package with another file's bytes has the same package code"

finish_checks msi-reproducible "two packages of the same inputs were the same bytes, their times SOURCE_DATE_EPOCH's, and the codes followed version and content"
