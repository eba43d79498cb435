#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the portable code and the host's
# platform code, as the native host tree compiles them; any finding fails.
set -euo pipefail
host_build_dir=${1:-build/host}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
((jobs > 4)) && jobs=4
cd "$root"
echo "lint: clang-tidy over share/native, linux/native and the image tool"
run-clang-tidy-14 -quiet -p "$host_build_dir" -j "$jobs" \
  share/native/common/*.cpp share/native/applauncher/*.cpp linux/native/common/*.cpp \
  share/native/imagetool/*.cpp >"$host_build_dir/clang-tidy.log" 2>&1 ||
  { sed 's/\x1b\[[0-9;]*m//g' "$host_build_dir/clang-tidy.log" | grep -E 'warning:|error:' | sort -u >&2; echo "lint: clang-tidy found the above (full output: $host_build_dir/clang-tidy.log)" >&2; exit 1; }
echo "lint: clean"
