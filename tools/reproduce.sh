#!/usr/bin/env bash
# Builds the last commit twice, each time with `make dist` in a fresh clone, and compares
# what ships with cmp, byte for byte: the launchers and their .debug files, the Windows
# and the native image tool and theirs, and the three release archives. It names each
# file that differs and exits 1 then, keeping both clones for a closer look.
# The two builds differ in what must not matter: the clone's directory (its name and
# the length of its path), the time (a minute apart at least), the umask, the time zone
# and the locale. SOURCE_DATE_EPOCH is unset in both, so that both take the commit's time,
# as a plain `make dist` does.
# Usage: tools/reproduce.sh WORK_DIR (make reproduce: build/reproduce)
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$1
commit=$(git -C "$source_dir" rev-parse HEAD)
if [[ -n $(git -C "$source_dir" status --porcelain --untracked-files=no) ]]; then
  echo "reproduce: the changes not committed are not built, only commit $commit"
fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# What a release ships, under the clone's root.
outputs=(
  build/bin/stovel-launcher.exe build/bin/stovel-launcher.exe.debug
  build/bin/stovel-launcher-console.exe build/bin/stovel-launcher-console.exe.debug
  build/bin/stovel-image.exe build/bin/stovel-image.exe.debug
  build/host-release/bin/stovel-image build/host-release/bin/stovel-image.debug
)

# build DIR UMASK TZ LOCALE: clones the commit into DIR and runs make dist there.
build() {
  local dir=$1 mask=$2 zone=$3 locale=$4 started
  started=$(date +%s)
  echo "reproduce: building $commit in $dir (umask $mask, TZ=$zone, LC_ALL=$locale)"
  if ! (umask "$mask" &&
    git clone --quiet --no-checkout "$source_dir" "$dir" &&
    git -C "$dir" checkout --quiet --detach "$commit" &&
    cd "$dir" && env -u SOURCE_DATE_EPOCH TZ="$zone" LC_ALL="$locale" make dist) \
    >"$dir.log" 2>&1; then
    echo "reproduce: the build in $dir failed; its output ($dir.log) ends:" >&2
    tail -n 30 "$dir.log" >&2
    exit 1
  fi
  echo "reproduce: built in $(($(date +%s) - started)) s"
}

started=$(date +%s)
first=$work/a
second=$work/second-clone-in-a-directory-of-another-name-and-length
build "$first" 022 UTC C.UTF-8
# A time that leaks into an output in minutes shows too: the second build starts in
# another minute, a minute after the first at least.
if (($(date +%s) < started + 60)); then
  echo "reproduce: the second build starts a minute after the first, at $(date -d @$((started + 60)) +%T)"
  sleep $((started + 60 - $(date +%s)))
fi
build "$second" 077 Pacific/Kiritimati C

mapfile -t archives < <(cd "$first" && find dist -maxdepth 1 -type f ! -name '.*' | LC_ALL=C sort)
if [[ $(cd "$second" && find dist -maxdepth 1 -type f ! -name '.*' | LC_ALL=C sort) != \
  "$(printf '%s\n' "${archives[@]}")" ]]; then
  echo "reproduce: the two builds wrote other archives:" >&2
  diff <(cd "$first" && ls dist) <(cd "$second" && ls dist) >&2 || true
  exit 1
fi
different=0
for output in "${outputs[@]}" "${archives[@]}"; do
  if ! comparison=$(cmp "$first/$output" "$second/$output" 2>&1); then
    echo "reproduce: DIFFERS: $output ($comparison)" >&2
    different=$((different + 1))
  fi
done
compared=$((${#outputs[@]} + ${#archives[@]}))
if ((different != 0)); then
  echo "reproduce: $different of $compared files differ; both builds are kept in $work" >&2
  exit 1
fi
echo "reproduce: all $compared files are the same bytes in both builds ($(($(date +%s) - started)) s in all)"
rm -rf "$work"
