#!/usr/bin/env bash
# The README's quick start as a packager runs it: every code block under its "Quick
# start" heading, as it stands, runs in an empty directory that holds only the Linux
# release archive, the application's jars (hello.jar, whose manifest names its main
# class, and its library lib/greeting.jar, as the build compiled them for the tests) and,
# for the Windows runtime each `--runtime DIR` of the blocks names, the probe runtime.
# Each block must succeed; then every package they made must install under Wine (in a
# prefix of the test's own) and start, and so must every image: the runtime gets the
# main class and both jars.
# Usage: tests/scripts/readme-quick-start.sh README.md DIST_DIR VERSION BUILD_DIR
set -euo pipefail
readme=$1
dist_dir=$2
version=$3
build_dir=$(cd "$4" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
archive=$dist_dir/stovel-$version-linux-x64.tar.gz
runtime=$build_dir/bin/probe-runtime
java_app=$build_dir/java-app
require_built readme-quick-start "$archive" "$runtime/bin/jli.dll" "$build_dir/wine/system.reg" \
  "$java_app/hello.jar" "$java_app/greeting.jar"
clear_launcher_settings

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-readme.XXXXXX")
trap 'wine_private_session_stop "$tmp"; rm -rf "$tmp"' EXIT

# The quick start's shell blocks, one file each (block-1, block-2 ...): the fenced lines
# from the heading to the next heading of the same or a higher level, but for blocks
# marked as another language (```text: what a command made).
mkdir "$tmp/blocks"
awk -v dir="$tmp/blocks" '
  /^#+ / { level = length($1); if (inside && level <= inside) exit; if (tolower($0) ~ /^#+ quick start/) inside = level; next }
  !inside { next }
  /^```/ { if (file) { close(file); file = "" } else if (skip) skip = 0
           else if ($0 ~ /^``` *((ba)?sh|shell)? *$/) file = dir "/block-" (++n); else skip = 1; next }
  file { print > file }' "$readme"
blocks=("$tmp"/blocks/block-*)
if [[ ! -f ${blocks[0]} ]]; then
  echo "readme-quick-start: $readme has no code block under a \"Quick start\" heading" >&2
  exit 1
fi
mapfile -t blocks < <(printf '%s\n' "${blocks[@]}" | sort -t- -k2 -n)

# The packager's directory: the application the build compiled for the tests.
work=$tmp/work
mkdir -p "$work/lib"
cp "$archive" "$work/"
cp "$java_app/hello.jar" "$work/"
cp "$java_app/greeting.jar" "$work/lib/"
for dir in $(cat "${blocks[@]}" | grep -o -- '--runtime [^ ]*' | cut -d' ' -f2 | sort -u); do
  mkdir -p "$(dirname "$work/$dir")"
  cp -r "$runtime" "$work/$dir"
done

# Each block as a packager's shell runs it: the system's commands, nothing of the build's
# environment, stopping at the first command that fails.
for block in "${blocks[@]}"; do
  status=0
  (cd "$work" && env -i HOME="$tmp" PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C.UTF-8 \
    bash -euo pipefail "$block" </dev/null >"$block.out" 2>&1) || status=$?
  if ((status != 0)); then
    fail "the quick start's ${block##*/} failed with $status:
$(sed 's/^/    /' "$block")
  and printed:
$(tail -n 20 "$block.out" | sed 's/^/    /')"
    finish_checks readme-quick-start ""
  fi
done

# What the blocks made: packages, and images (a launcher beside app/NAME.cfg).
mapfile -t packages < <(find "$work" -name '*.msi' | sort)
mapfile -t images < <(find "$work" -path '*/app/*.cfg' | sed 's|/app/\([^/]*\)\.cfg$|/\1.exe|' | sort)
((${#packages[@]} > 0)) || fail "the quick start made no package"
((${#images[@]} > 0)) || fail "the quick start laid out no image"

# starts LAUNCHER CONFIG: the launcher (a Windows path) starts the application: the
# runtime is called with the main class its configuration names and both jars.
starts() {
  local launcher=$1 config=$2 main_class
  main_class=$(tr -d '\r' <"$config" | sed -n 's/^app\.mainclass=//p')
  rm -f "$tmp/record"
  wine_start "$tmp/start.out" STOVEL_PROBE_RECORD="$(windows_path "$tmp/record")" "$launcher"
  ((status == 0)) && grep -q '^pid=' "$tmp/record" 2>/dev/null ||
    { fail "$launcher did not start ($status): $(head -c 300 "$tmp/start.out")" && return; }
  [[ -n $main_class ]] && grep -qF "\"$main_class\"" "$tmp/record" ||
    fail "$launcher did not hand the runtime its main class \"$main_class\""
  # The main class needs its library: both jars on the class path the runtime got.
  local jar
  for jar in hello.jar greeting.jar; do
    grep -q "^argv\[[0-9]*\]=\".*\\\\$jar[;\"]" "$tmp/record" ||
      fail "$launcher did not put $jar on the runtime's class path"
  done
}

wine_private_prefix "$build_dir" "$tmp"
for image in "${images[@]}"; do
  if [[ -f $image ]]; then
    starts "$(windows_path "$image")" "$(dirname "$image")/app/$(basename "$image" .exe).cfg"
  else
    fail "$image is missing beside its configuration"
  fi
done
programs=$WINEPREFIX/drive_c/Program\ Files
for package in "${packages[@]}"; do
  wine_msiexec /i "$package"
  ((status == 0)) || fail "installing ${package#"$work"/} failed with $status"
done
mapfile -t installed < <(find "$programs" "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs \
  -path '*/app/*.cfg' 2>/dev/null | sort)
((${#installed[@]} >= ${#packages[@]})) ||
  fail "the packages installed ${#installed[@]} application(s), not ${#packages[@]}"
for config in "${installed[@]}"; do
  launcher=${config#"$WINEPREFIX"/drive_c}
  launcher=${launcher%/app/*}/$(basename "$config" .cfg).exe
  starts "C:${launcher//\//\\}" "$config"
done

finish_checks readme-quick-start "the README's ${#blocks[@]} quick-start blocks ran, and their ${#packages[@]} package(s) installed and ${#images[@]} image(s) started under Wine, as did the installed applications"
