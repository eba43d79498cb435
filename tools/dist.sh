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
# Usage: tools/dist.sh BUILD_DIR RELEASE_HOST_BUILD_DIR DIST_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
release_dir=$2
dist_dir=$3
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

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

(cd "$stage" && tar -czf "$linux.tar.gz" --owner=0 --group=0 "$linux" &&
  cmake -E tar cf "$windows.zip" --format=zip "$windows" &&
  tar -czf "$symbols.tar.gz" --owner=0 --group=0 "$symbols")
for archive in "$linux.tar.gz" "$windows.zip" "$symbols.tar.gz"; do
  mv -f "$stage/$archive" "$dist_dir/$archive"
  echo "dist: $dist_dir/$archive"
done
