#!/usr/bin/env bash
# The benchmarks: the launcher's startup against the floor programs, the growth of
# the configuration work with the file's size, and the size of each shipped
# executable.
# Usage: tools/bench.sh BUILD_DIR [STARTUP_RUNS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)
runs=${2:-31}

bin="$build_dir/bin"
launcher="$bin/stovel-launcher.exe"
image="$build_dir/bench/image"
source "$here/wine-session.sh"
require_built bench "$launcher" "$bin/floor-launcher.exe" "$bin/floor-launcher-user32.exe" \
  "$bin/startup-bench.exe" \
  "$bin/config-bench.exe" "$bin/macro-bench.exe" "$bin/probe-runtime/bin/jli.dll"
clear_launcher_settings
wine_session_start "$build_dir"

heading() { printf '\n== %s\n' "$1"; }

echo "Benchmarks of $(git -C "$here/.." log -1 --format='%h %s' 2>/dev/null || echo 'this build')"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(wine --version)"

heading "1. Startup: the launcher against the floor programs"
# The floor program's fixed vector has the length of the launcher's for this
# image: program, -classpath, the class path, two java-options, -Dstovel.app-path
# and the main class. startup-bench checks that the lengths agree.
rm -rf "$image"
mkdir -p "$image/app"
cp "$launcher" "$image/Bench.exe"
cp -r "$bin/probe-runtime" "$image/runtime"
printf '%s\r\n' '[Application]' \
  'app.classpath=$APPDIR\bench.jar' \
  'app.classpath=$APPDIR\lib\util.jar' \
  'app.mainclass=org.example.bench.Main' \
  '[JavaOptions]' \
  'java-options=-Xmx64m' \
  'java-options=-Dbench.home=$ROOTDIR' >"$image/app/Bench.cfg"
cp "$bin/floor-launcher.exe" "$bin/floor-launcher-user32.exe" "$image/"
# A part that fails leaves the others to run; the script then fails as a whole.
status=0
"$here/wine-exec" "$bin/startup-bench.exe" "$(windows_path "$image")" Bench "$runs" </dev/null |
  sed 's/\r$//' || status=$?

heading "1b. Startup with a large class path"
# The bench image once more, with ENTRIES more class path lines as the image tool
# writes them: what the configuration adds to a whole launch, and its peak memory.
class_path_image() {
  local dir="$build_dir/bench/image-$1"
  rm -rf "$dir"
  mkdir -p "$dir/app"
  cp "$image/Bench.exe" "$dir/"
  cp -r "$image/runtime" "$dir/"
  { cat "$image/app/Bench.cfg"
    printf '[Application]\r\n'
    grep -a '^app\.' "$image/app/Bench.cfg"
    perl -e 'printf "app.classpath=\$APPDIR\\lib\\jar-%d.jar\r\n", $_ for 1 .. $ARGV[0]' "$1"
  } >"$dir/app/Bench.cfg"
  echo "$dir"
}
for entries in 20000 1000000; do
  large=$(class_path_image "$entries")
  echo
  echo "$entries more class path entries: app\\Bench.cfg of $(( $(stat -c %s "$large/app/Bench.cfg") / 1024 )) KB"
  large_runs=$([ "$entries" -gt 100000 ] && echo 3 || echo 21)
  "$here/wine-exec" "$bin/startup-bench.exe" --class-path "$(windows_path "$image")" \
    "$(windows_path "$large")" Bench "$large_runs" </dev/null | sed 's/\r$//' || status=$?
  rm -rf "$large"
done

heading "1c. Startup with standard error captured"
# The launcher started without standard error, as from the desktop: it captures what
# the runtime writes there.
"$here/wine-exec" "$bin/startup-bench.exe" --standard-error "$(windows_path "$image")" Bench \
  "$runs" </dev/null | sed 's/\r$//' || status=$?

heading "2. Configuration work against the file's size"
"$here/wine-exec" "$bin/config-bench.exe" </dev/null | sed 's/\r$//' || status=$?

heading "2b. Macro expansion against the value's length"
"$here/wine-exec" "$bin/macro-bench.exe" </dev/null | sed 's/\r$//' || status=$?

heading "3. Size of the shipped executables"
objdump=x86_64-w64-mingw32-objdump
nm=x86_64-w64-mingw32-nm
kb() { echo "$(( ($1 + 512) / 1024 )) KB"; }
size_goal=$((500 * 1024))

# "| name | size |" rows of an executable's sections.
section_rows() {
  "$objdump" -h "$1" | perl -ne 'printf "| %s | %.0f KB |\n", $1, hex($2) / 1024 if /^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s/'
}

# Where the room of a shipped executable goes: its code and data by origin, from the
# symbols of its debug file (sizes from nm, approximate), then the sections that hold
# no symbols of their own: resources and unwind tables.
size_by_origin() {
  local exe=$1 debug=$2
  {
    "$nm" --size-sort -S -C "$debug" | perl -ne '
      next unless /^(\S+) (\S+) (\S) (.*)$/;
      my ($size, $type, $name) = (hex($2), $3, $4);
      next if $name =~ /^\./ or $type !~ /[TtWwRrDdBb]/;
      my $origin =
        $name =~ /locale|facet|num_get|num_put|time_get|time_put|money_get|money_put|moneypunct|numpunct|ctype|codecvt|collate|messages|_ios|ios_base|istream|ostream|streambuf|stringbuf|filebuf|stringstream|fstream|iostream|\bw?c(in|out|err|log)\b|__timepunct/
          ? "libstdc++ iostreams and locale"
        : $name =~ /^fmt::/ ? "the formatting library (fmt)"
        : $name =~ /^(std::|__gnu_cxx::|__cxxabiv1|__cxa_|_Unwind|__gxx|operator new|operator delete|typeinfo|vtable for|guard variable|d_|cplus_demangle|__gnu_)/
          ? "other libstdc++ and unwinding"
        : $name =~ /app::|tstrings::|FileUtils::|SysInfo::|Jvm|CfgFile|CfgKey|CfgSection|CfgName|AppLauncher|PackageFile|Dll|Executor|Log|LxError|SysError|anonymous namespace|jvmLauncher|TextFile|sourcelocation|AtEndOfScope|wWinMain|makeSysError|reportCaught|OwnedHandle|lastSysError|streamedAddress|appendLogPart|RunExecutor/
          ? "the launcher'"'"'s own code" : "C runtime, printf and startup";
      $total{$origin} += $size;
      END { printf "| %s | %.0f KB |\n", $_, $total{$_} / 1024 for sort { $total{$b} <=> $total{$a} } keys %total }'
    "$objdump" -h "$exe" | perl -ne '
      next unless /^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s/;
      my ($section, $size) = ($1, hex($2));
      $rsrc += $size if $section eq ".rsrc";
      $unwind += $size if $section eq ".pdata" or $section eq ".xdata";
      END {
        printf "| resources (.rsrc: icons, version, manifest) | %.0f KB |\n", $rsrc / 1024;
        printf "| unwind tables (.pdata, .xdata) | %.0f KB |\n", $unwind / 1024;
      }'
  }
}

size_report() {
  local exe=$1 name debug size
  name=$(basename "$exe")
  debug="$exe.debug"
  size=$(stat -c %s "$exe")
  echo
  echo "### $name"
  echo
  echo "build/bin/$name: $(kb "$size") stripped (goal: under 500 KB," \
    "$( ((size < size_goal)) && echo met || echo MISSED)); its debug information:" \
    "build/bin/$name.debug, $(kb "$(stat -c %s "$debug")")."
  echo
  echo "Sections:"
  echo
  echo "| section | size |"
  echo "| --- | ---: |"
  section_rows "$exe"
  echo
  echo "Where the room goes:"
  echo
  echo "| part | size |"
  echo "| --- | ---: |"
  size_by_origin "$exe" "$debug"
  echo
  echo "The largest symbols:"
  echo
  "$nm" --size-sort -S -C "$debug" | grep -E '^[0-9a-f]+ [0-9a-f]+ [TtWwRrDd] [^.]' | tail -n 12 | tac |
    perl -ne 'printf "    %6.1f KB  %s\n", hex($1) / 1024, substr($2, 0, 110) if /^\S+ (\S+) \S (.*)$/'
}

# Strips a copy and gives the copy's size in bytes.
stripped_copy_size() { x86_64-w64-mingw32-strip -o "$2" "$1" && stat -c %s "$2"; }
floor_size=$(stripped_copy_size "$bin/floor-launcher.exe" "$build_dir/bench/floor-launcher.stripped.exe")
user32_floor_size=$(stripped_copy_size "$bin/floor-launcher-user32.exe" \
  "$build_dir/bench/floor-launcher-user32.stripped.exe")
echo
echo "The floor programs stripped, for comparison: $(kb "$floor_size") bare," \
  "$(kb "$user32_floor_size") with USER32 (C runtime, startup, strings and exceptions)."
# The shipped executables are those built with their debug information beside them.
for debug in "$bin"/*.exe.debug; do
  [[ -e "$debug" ]] && size_report "${debug%.debug}"
done
exit $status
