#!/usr/bin/env bash
# The benchmarks of the native image tool (the release build of make dist), no Wine:
#   1. laying out an image around a runtime of 50 MB in 500 files, branding included,
#      against cp -a of the same runtime (goal: at most 1.5 times);
#   2. --type msi of that image against wixl alone on the same WiX source (goal: at
#      most 1.15 times).
# Medians of RUNS runs each, alternating, the files in the page cache.
# Usage: tools/bench-packaging.sh BUILD_DIR RELEASE_HOST_BUILD_DIR [RUNS]
set -euo pipefail
build_dir=$(cd "$1" && pwd)
release_dir=$(cd "$2" && pwd)
runs=${3:-11}
tool=$release_dir/bin/stovel-image
launcher=$build_dir/bin/stovel-launcher.exe
for needed in "$tool" "$launcher"; do
  if [[ ! -f $needed ]]; then
    echo "bench-packaging: $needed is missing; run 'make dist' first." >&2
    exit 1
  fi
done
command -v wixl >/dev/null || { echo "bench-packaging: wixl is missing (Debian's package wixl)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-bench-packaging.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The runtime: 50 directories of 10 files of 100 KiB (not compressible), as a runtime's
# modules and libraries would be.
for dir in $(seq -w 1 50); do
  mkdir -p "$tmp/runtime/lib/part$dir"
  for file in $(seq -w 1 10); do
    head -c 102400 /dev/urandom >"$tmp/runtime/lib/part$dir/file$file.bin"
  done
done
# The probe runtime's libraries, which the tool checks for: a runtime for 64-bit Windows.
cp -r "$build_dir/bin/probe-runtime/bin" "$tmp/runtime/bin"
echo "Runtime: $(find "$tmp/runtime" -type f | wc -l) files, $(du -sm "$tmp/runtime" | cut -f1) MB"
echo "$(git -C "$build_dir/.." log -1 --format='%h' 2>/dev/null || echo 'this build'), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(wixl --version 2>&1 | head -n 1)"

upgrade_code=5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D
layout_options=(--launcher "$launcher" --runtime "$tmp/runtime" --name Bench --main-class org.example.Bench --main-class-elsewhere
  --app-version 1.0.0 --vendor 'Example Corp.' --product-name 'Bench App')

# seconds COMMAND...: the wall time of one run.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v start="$start" -v end="$end" 'BEGIN { print end - start }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
compare() {
  local label=$1 ours=$2 theirs=$3 goal=$4
  printf '%-44s %8.3f s %8.3f s  %5.2fx (goal: at most %s)\n' "$label" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')" "$goal"
}

printf '\n%-44s %10s %10s  %s\n' "" "ours" "reference" "ratio"
: >"$tmp/layout.times"
: >"$tmp/copy.times"
for ((run = 0; run <= runs; ++run)); do
  rm -rf "$tmp/image" "$tmp/copy"
  sync
  layout=$(seconds "$tool" "${layout_options[@]}" --dest "$tmp/image")
  copy=$(seconds cp -a "$tmp/runtime" "$tmp/copy")
  # The first round fills the page cache.
  if ((run > 0)); then
    echo "$layout" >>"$tmp/layout.times"
    echo "$copy" >>"$tmp/copy.times"
  fi
done
compare "1. image layout (branded) / cp -a" "$(median <"$tmp/layout.times")" "$(median <"$tmp/copy.times")" 1.5

# The same source wixl builds inside --type msi, written beside the image.
"$tool" --wix-source "$tmp/source/Bench.wxs" --image "$tmp/image" --upgrade-code "$upgrade_code" >/dev/null
: >"$tmp/msi.times"
: >"$tmp/wixl.times"
for ((run = 0; run <= runs; ++run)); do
  rm -rf "$tmp/package" "$tmp/source/Bench.msi"
  sync
  msi=$(seconds "$tool" "${layout_options[@]}" --type msi --upgrade-code "$upgrade_code" --dest "$tmp/package")
  wixl_alone=$(seconds wixl -a x64 -o "$tmp/source/Bench.msi" "$tmp/source/Bench.wxs")
  if ((run > 0)); then
    echo "$msi" >>"$tmp/msi.times"
    echo "$wixl_alone" >>"$tmp/wixl.times"
  fi
done
compare "2. --type msi / wixl alone" "$(median <"$tmp/msi.times")" "$(median <"$tmp/wixl.times")" 1.15
