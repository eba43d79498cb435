#!/usr/bin/env bash
# Writes the release archives into DIST_DIR (make dist: dist/):
#   stovel-VERSION-linux-x64.tar.gz    the native image tool (a release build without
#                                      the sanitizers, stripped), both launchers,
#                                      README.md, LICENSE and the user pages of docs/
#                                      with the pictures they show
#   stovel-VERSION-windows-x64.zip     the Windows image tool, both launchers, and the
#                                      same documents
#   stovel-VERSION-symbols.tar.gz      the .debug files of every executable of both
# Each archive holds one directory of its name; the image tools find the launchers
# beside themselves. VERSION is the project version of CMakeLists.txt.
# The same files give the same archives, byte for byte, wherever and whenever they are
# made: every member's time is SOURCE_DATE_EPOCH (or the last commit's time when it is
# not set), names in sorted order, owner and group 0, modes that no umask changes,
# gzip without the name and time of its input, the zip's times in UTC and without
# extra time fields.
# Usage: tools/dist.sh BUILD_DIR RELEASE_HOST_BUILD_DIR DIST_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
release_dir=$2
dist_dir=$3
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source_date_epoch=$("$source_dir/tools/source-date-epoch.sh")
if [[ -z $source_date_epoch ]]; then
  echo "dist: the archives' time is unknown: $source_dir has no commit to take it from;" \
    "set SOURCE_DATE_EPOCH to it, in seconds since 1970" >&2
  exit 1
elif [[ ! $source_date_epoch =~ ^[0-9]+$ ]]; then
  echo "dist: SOURCE_DATE_EPOCH is \"$source_date_epoch\": it must be the archives' time in" \
    "seconds since 1970" >&2
  exit 1
fi

if [[ ! -f $release_dir/build.ninja ]]; then
  cmake -S "$source_dir" -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSTOVEL_SANITIZE=OFF >/dev/null
fi
cmake --build "$release_dir" --target stovel-image
release_dir=$(cd "$release_dir" && pwd)
version=$(cat "$release_dir/project-version")
for needed in stovel-image.exe stovel-launcher.exe stovel-launcher-console.exe; do
  if [[ ! -f $build_dir/bin/$needed ]]; then
    echo "dist: $build_dir/bin/$needed is missing; run 'make build' first." >&2
    exit 1
  fi
done

mkdir -p "$dist_dir"
dist_dir=$(cd "$dist_dir" && pwd)
# Assembled beside the archives and moved into place when all three are complete.
stage=$(mktemp -d "$dist_dir/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

linux=stovel-$version-linux-x64
windows=stovel-$version-windows-x64
symbols=stovel-$version-symbols
mkdir -p "$stage/$linux" "$stage/$windows" "$stage/$symbols"
launchers=("$build_dir/bin/stovel-launcher.exe" "$build_dir/bin/stovel-launcher-console.exe")
cp "$release_dir/bin/stovel-image" "${launchers[@]}" "$source_dir/README.md" \
  "$source_dir/LICENSE" "$stage/$linux/"
cp "$build_dir/bin/stovel-image.exe" "${launchers[@]}" "$source_dir/README.md" \
  "$source_dir/LICENSE" "$stage/$windows/"
# The user pages and the pictures they and README.md show; docs/development.md is for the
# repository's developers and stays there.
user_pages=(docs/launcher.md docs/packaging.md)
mapfile -t pictures < <(cd "$source_dir" && grep -oh 'docs/pictures/[A-Za-z0-9._-]*\.png\|(pictures/[A-Za-z0-9._-]*\.png' \
  README.md "${user_pages[@]}" | sed 's|^(|docs/|' | LC_ALL=C sort -u)
for dir in "$stage/$linux" "$stage/$windows"; do
  (cd "$source_dir" && cp --parents "${user_pages[@]}" "${pictures[@]}" "$dir/")
done
cp "$release_dir/bin/stovel-image.debug" "$build_dir/bin/stovel-image.exe.debug" \
  "$build_dir/bin/stovel-launcher.exe.debug" "$build_dir/bin/stovel-launcher-console.exe.debug" \
  "$stage/$symbols/"

chmod -R u=rwX,go=rX "$stage"
find "$stage" -exec touch -h -d "@$source_date_epoch" {} +
# tar_gz DIR: DIR.tar.gz.
tar_gz() {
  tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -cf - "$1" |
    gzip -9 --no-name >"$1.tar.gz"
}
(cd "$stage" && tar_gz "$linux" &&
  find "$windows" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$windows.zip" &&
  tar_gz "$symbols")
for archive in "$linux.tar.gz" "$windows.zip" "$symbols.tar.gz"; do
  mv -f "$stage/$archive" "$dist_dir/$archive"
  echo "dist: $dist_dir/$archive"
done
