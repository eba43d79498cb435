#!/usr/bin/env bash
# The benchmarks: the launcher's startup against the floor program, the growth of
# the configuration work with the file's size, and the launcher executable's size.
# Usage: tools/bench.sh BUILD_DIR [STARTUP_RUNS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)
runs=${2:-31}

bin="$build_dir/bin"
launcher="$bin/stovel-launcher.exe"
image="$build_dir/bench/image"
source "$here/wine-session.sh"
require_built bench "$launcher" "$bin/floor-launcher.exe" "$bin/startup-bench.exe" \
  "$bin/config-bench.exe" "$bin/probe-runtime/bin/jli.dll"
clear_launcher_settings
wine_session_start "$build_dir"

heading() { printf '\n== %s\n' "$1"; }

echo "Benchmarks of $(git -C "$here/.." log -1 --format='%h %s' 2>/dev/null || echo 'this build')"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(wine --version)"

heading "1. Startup: the launcher against the floor program"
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
cp "$bin/floor-launcher.exe" "$image/"
# A part that fails leaves the others to run; the script then fails as a whole.
status=0
"$here/wine-exec" "$bin/startup-bench.exe" "$(windows_path "$image")" Bench "$runs" </dev/null |
  sed 's/\r$//' || status=$?

heading "2. Configuration work against the file's size"
"$here/wine-exec" "$bin/config-bench.exe" </dev/null | sed 's/\r$//' || status=$?

heading "3. Size of the launcher executable"
objdump=x86_64-w64-mingw32-objdump
nm=x86_64-w64-mingw32-nm
stripped="$build_dir/bench/stovel-launcher.stripped.exe"
# Strips a copy and gives the copy's size in bytes.
stripped_copy_size() { x86_64-w64-mingw32-strip -o "$2" "$1" && stat -c %s "$2"; }
kb() { echo "$(( ($1 + 512) / 1024 )) KB"; }
size=$(stat -c %s "$launcher")
stripped_size=$(stripped_copy_size "$launcher" "$stripped")
floor_size=$(stripped_copy_size "$bin/floor-launcher.exe" "$build_dir/bench/floor-launcher.stripped.exe")
echo
echo "build/bin/stovel-launcher.exe: $(kb "$size") as built (with symbols and debug" \
  "sections), $(kb "$stripped_size") stripped; the floor program stripped: $(kb "$floor_size")."
echo
echo "Sections of the stripped executable:"
echo
echo "| section | size |"
echo "| --- | ---: |"
"$objdump" -h "$stripped" | perl -ne 'printf "| %s | %.0f KB |\n", $1, hex($2) / 1024 if /^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s/'

if ((stripped_size > 1024 * 1024)); then
  echo
  echo "Over 1 MB. Code and data by origin (symbol sizes from nm, approximate):"
  echo
  echo "| origin | size |"
  echo "| --- | ---: |"
  "$nm" --size-sort -S -C "$launcher" | perl -ne '
    next unless /^(\S+) (\S+) (\S) (.*)$/;
    my ($size, $type, $name) = (hex($2), $3, $4);
    next if $name =~ /^\./ or $type !~ /[TtWwRrDdBb]/;
    my $origin =
      $name =~ /locale|facet|num_get|num_put|time_get|time_put|money_get|money_put|moneypunct|numpunct|ctype|codecvt|collate|messages|_ios|ios_base|istream|ostream|streambuf|stringbuf|filebuf|stringstream|fstream|iostream|\bw?c(in|out|err|log)\b|__timepunct/
        ? "libstdc++ iostreams and locale"
      : $name =~ /^(std::|__gnu_cxx::|__cxxabiv1|__cxa_|_Unwind|__gxx|operator new|operator delete|typeinfo|vtable for|guard variable|d_|cplus_demangle|__gnu_)/
        ? "other libstdc++ and unwinding"
      : $name =~ /app::|tstrings::|FileUtils::|SysInfo::|Jvm|CfgFile|CfgKey|CfgSection|CfgName|AppLauncher|PackageFile|Dll|Executor|Log|LxError|SysError|anonymous namespace|jvmLauncher|TextFile|sourcelocation|AtEndOfScope|wWinMain|makeSysError|reportCaught/
        ? "the launcher'"'"'s own code" : "C runtime, gdtoa, printf and startup";
    $total{$origin} += $size;
    END { printf "| %s | %.0f KB |\n", $_, $total{$_} / 1024 for sort { $total{$b} <=> $total{$a} } keys %total }'
  echo
  echo "The largest symbols:"
  echo
  "$nm" --size-sort -S -C "$launcher" | grep -E '^[0-9a-f]+ [0-9a-f]+ [TtWwRrDd] [^.]' | tail -n 12 | tac |
    perl -ne 'printf "    %6.1f KB  %s\n", hex($1) / 1024, substr($2, 0, 110) if /^\S+ (\S+) \S (.*)$/'
fi
exit $status
