#!/usr/bin/env bash
# The image tool on a real Java application (compiled by the build: build/java-app):
#   the configuration it writes for each way a packager names the main class: the main
#     jar's manifest, --main-class with and without --main-jar, a nested class, a class
#     in a directory, a wildcard, a main module; the class path through $APPDIR;
#   under Wine, what the probe runtime receives from such an image: the jars' paths
#     absolute, the main class where a JVM takes it, no -jar;
#   the refusals, each with its message and exit status 1, leaving nothing behind;
#   installer options on an image are noted, not refused.
# Usage: tests/scripts/java-application.sh BUILD_DIR HOST_BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
host_build_dir=$(cd "$2" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
tool=$host_build_dir/bin/stovel-image
java_app=$build_dir/java-app
probe_runtime=$build_dir/bin/probe-runtime
require_built java-application "$tool" "$build_dir/bin/stovel-launcher.exe" "$probe_runtime/bin/jli.dll" \
  "$java_app/hello.jar" "$java_app/hello-plain.jar" "$java_app/greeting.jar" "$java_app/org.example.cli.jar"
clear_launcher_settings
export WINEPREFIX="$build_dir/wine"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-java.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The application's files as a packager has them: the jars, the library in a
# directory of its own, the classes as a directory, the module in a directory.
input=$tmp/input
mkdir -p "$input/lib" "$input/mods"
cp "$java_app"/hello.jar "$java_app"/hello-plain.jar "$input/"
cp "$java_app/greeting.jar" "$input/lib/"
cp -r "$java_app/classes" "$input/classes"
cp "$java_app/org.example.cli.jar" "$input/mods/"
echo 'no zip archive' >"$input/placeholder.jar"
# A release directory whose "current" is a link to the jars' directory beside it, which
# the layout copies as the directory it points to.
mkdir -p "$input/shelf/jars"
cp "$java_app/hello.jar" "$input/shelf/jars/"
ln -s jars "$input/shelf/current"
cp -r "$probe_runtime" "$tmp/no-jvm-runtime"
rm -r "$tmp/no-jvm-runtime/bin/server"

# lay_out DEST OPTIONS...: the native tool run in the input directory, with the probe
# runtime; sets status and out.
lay_out() {
  local dest=$1
  shift
  status=0
  out=$(cd "$input" && "$tool" --launcher "$build_dir/bin/stovel-launcher.exe" --name Hello \
    --dest "$dest" --runtime "$probe_runtime" "$@" </dev/null 2>&1) || status=$?
}

# The [Application] section for each way of naming the main class: the options after
# "::", the section's lines after it, "|" between them.
configurations=(
  ":: --copy hello.jar --copy lib --main-jar hello.jar :: app.mainclass=com.example.hello.HelloApp|app.classpath=\$APPDIR\\hello.jar|app.classpath=\$APPDIR\\lib\\greeting.jar"
  ":: --copy hello-plain.jar --copy lib --main-jar hello-plain.jar --main-class com.example.hello.HelloApp :: app.mainclass=com.example.hello.HelloApp|app.classpath=\$APPDIR\\hello-plain.jar|app.classpath=\$APPDIR\\lib\\greeting.jar"
  ":: --copy lib --copy hello-plain.jar --main-class com.example.hello.HelloApp\$Window :: app.mainclass=com.example.hello.HelloApp\$Window|app.classpath=\$APPDIR\\hello-plain.jar|app.classpath=\$APPDIR\\lib\\greeting.jar"
  ":: --copy classes --copy lib --main-class com.example.hello.HelloApp --class-path classes --class-path lib/* :: app.mainclass=com.example.hello.HelloApp|app.classpath=\$APPDIR\\classes|app.classpath=\$APPDIR\\lib\\*"
  ":: --copy hello.jar --copy lib --main-jar hello.jar --class-path \$APPDIR\\lib\\greeting.jar --class-path hello.jar :: app.mainclass=com.example.hello.HelloApp|app.classpath=\$APPDIR\\hello.jar|app.classpath=\$APPDIR\\lib\\greeting.jar"
  ":: --copy shelf --main-jar shelf/current/hello.jar :: app.mainclass=com.example.hello.HelloApp|app.classpath=\$APPDIR\\shelf\\current\\hello.jar|app.classpath=\$APPDIR\\shelf\\jars\\hello.jar"
  ":: --copy mods --copy lib --main-module org.example.cli --main-class org.example.cli.Main --module-path mods :: app.mainmodule=org.example.cli/org.example.cli.Main|app.classpath=\$APPDIR\\lib\\greeting.jar|app.modulepath=\$APPDIR\\mods"
)
for case in "${configurations[@]}"; do
  rest=${case#:: }
  options=${rest%% :: *}
  expected="[Application]"$'\n'"${rest#* :: }"
  expected=${expected//|/$'\n'}
  rm -rf "$tmp/image"
  # The options hold no blanks within one.
  read -r -a args <<<"$options"
  lay_out "$tmp/image" "${args[@]}"
  if ((status != 0)); then
    fail "$options: refused ($status): $out"
    continue
  fi
  cfg=$(tr -d '\r' <"$tmp/image/app/Hello.cfg")
  [[ $cfg == "$expected" ]] || fail "$options: the configuration is"$'\n'"$cfg"$'\n'"expected"$'\n'"$expected"
done

# What a runtime receives from the image of the main jar alone, started under Wine
# from another working directory: the class path absolute, the main class right after
# the launcher's own options, and no -jar.
rm -rf "$tmp/image"
lay_out "$tmp/image" --copy hello.jar --copy lib --main-jar hello.jar
app_dir=$(windows_path "$tmp/image/app")
status=0
(cd "$tmp" && wine_start "$tmp/run.out" STOVEL_PROBE_RECORD="$(windows_path "$tmp/record")" \
  "$tmp/image/Hello.exe" && exit "$status") || status=$?
if ((status != 0)) || ! grep -q '^pid=' "$tmp/record" 2>/dev/null; then
  fail "the image did not start ($status): $(head -c 400 "$tmp/run.out")"
else
  mapfile -t argv < <(sed -n 's/^argv\[[0-9]*\]="\(.*\)"$/\1/p' "$tmp/record" | tr -d '\r')
  expected=("-classpath" "$app_dir\\hello.jar;$app_dir\\lib\\greeting.jar")
  [[ ${argv[1]-} == "${expected[0]}" && ${argv[2]-} == "${expected[1]}" ]] ||
    fail "the class path the runtime received is: ${argv[*]:1:2}"
  [[ ${argv[3]-} == -Dstovel.app-path=* && ${argv[4]-} == com.example.hello.HelloApp && ${#argv[@]} == 5 ]] ||
    fail "the main class is not where a JVM takes it: ${argv[*]}"
fi

# The refusals: the options after "::", then a part of the message. Each exits with 1
# and leaves the destination's parent as it was. The options are split at blanks, so
# {tmp} stands for the test's directory, which may hold one (TMPDIR).
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
printf '%s\n' '--name Hello' '--mian-jar hello.jar' >"$tmp/hello.options"
printf '%s\n' '--copy hello.jar --main-jar hello.jar' '--class-path lib/missing.jar' >"$tmp/class-path.options"
refusals=(
  ":: --copy lib --main-jar hello.jar :: The main jar \"hello.jar\" is not among the files --copy brings into the image's app directory"
  ":: --copy hello-plain.jar --main-jar hello-plain.jar :: The main jar \"hello-plain.jar\" names no Main-Class in its manifest: give the main class with --main-class"
  ":: --copy placeholder.jar --main-jar placeholder.jar :: it is no zip archive"
  ":: --copy hello.jar --main-class com.example.Missing :: The main class com.example.Missing is in none of the class path's jars and directories (app\\hello.jar): check its name and package, or give --main-class-elsewhere"
  ":: --copy hello.jar --main-class com.example.hello.HelloApp.Window :: did you mean com.example.hello.HelloApp\$Window?"
  ":: --copy hello.jar --copy lib --main-class com.example.hello.HelloApp --class-path lib/greeting.jar :: is in none of the class path's jars and directories (app\\lib\\greeting.jar)"
  ":: --copy hello.jar --main-jar hello.jar --class-path lib/missing.jar :: The class path entry \"lib/missing.jar\" names nothing in the image"
  ":: --copy mods --main-module org.example.cli/org.example.Missing --module-path mods :: The main class org.example.Missing is in none of the module path's jars and directories"
  ":: --copy hello.jar --main-jar hello.jar --main-module org.example.cli :: Options --main-jar and --main-module do not go together"
  ":: --copy hello.jar :: The image names no main class"
  ":: --copy hello.jar --main-jar hello.jar --runtime $jdk :: is a Java runtime for Linux (it holds $jdk/lib/libjli.so), which the launcher, a Windows program, cannot load: give the runtime of a JDK for 64-bit Windows, or make one on this machine with jlink"
  ":: --copy hello.jar --main-jar hello.jar --runtime $build_dir/bin/x86-runtime :: jli.dll is built for another processor or for 32-bit Windows"
  ":: --copy hello.jar --main-jar hello.jar --runtime {tmp}/no-jvm-runtime :: has no JVM library for its jli.dll to load"
  ":: --copy hello.jar --main-jar hello.jar --runtime {tmp}/input :: is no Java runtime for Windows: it has no $input/bin/jli.dll"
  ":: --copy hello.jar --main-jar hello.jar --runtime ../no-jvm-runtime :: The runtime \"../no-jvm-runtime\" has no JVM library for its jli.dll to load: neither ../no-jvm-runtime/bin/server/jvm.dll"
  ":: --copy lib/ --copy missing.jar --main-jar missing.jar :: Failed to copy \"missing.jar\": there is no such file or directory"
  ":: --copy hello.jar --main-jar hello.jar --type msi --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B --app-version 1.0 :: Option --vendor is required with --type msi: Add/Remove Programs shows"
  ":: --copy hello.jar --main-jar hello.jar --type msi --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B --vendor Example :: Option --app-version is required with --type msi"
  ":: --copy hello.jar --main-clas com.example.hello.HelloApp :: Unknown option \"--main-clas\": did you mean --main-class?"
  ":: --copy hello.jar --main-class=com.example.hello.HelloApp :: give the value after a blank, --main-class com.example.hello.HelloApp"
  ":: @{tmp}/hello.options :: Options file \"$tmp/hello.options\", line 2: Unknown option \"--mian-jar\": did you mean --main-jar?"
  ":: @{tmp}/class-path.options :: Options file \"$tmp/class-path.options\", line 2: The class path entry \"lib/missing.jar\" names nothing in the image"
  ":: --copy hello.jar --main-jar hello.jar --dest / :: The image directory \"/\" is the root of a file system: an image goes into a directory of its own, such as /Hello"
)
mkdir "$tmp/refused"
for case in "${refusals[@]}"; do
  rest=${case#:: }
  options=${rest%% :: *}
  message=${rest#* :: }
  read -r -a args <<<"$options"
  before=$(tree_snapshot "$tmp/refused")
  lay_out "$tmp/refused/image" "${args[@]//\{tmp\}/$tmp}"
  ((status == 1)) || fail "$options: exit status $status, not 1: $out"
  grep -qF -- "$message" <<<"$out" || fail "$options: the message is: $out"
  check_nothing_left "$options" "$tmp/refused" "$before"
  rm -rf "${tmp:?}/refused/"*
done

# A drive's root on Windows, refused before anything is made: the directory the tool runs
# in (which the drive alone, "Z:", names) keeps what it holds.
mkdir "$tmp/cwd"
touch "$tmp/cwd/.keep" "$tmp/cwd/file"
before=$(tree_snapshot "$tmp/cwd")
status=0
(cd "$tmp/cwd" && wine_start "$tmp/root-tool.out" "$build_dir/bin/stovel-image.exe" \
  --launcher "$(windows_path "$build_dir/bin/stovel-launcher.exe")" --name Hello --dest 'Z:\' \
  --runtime-dir-value runtime --main-class org.example.Hello --main-class-elsewhere && exit "$status") || status=$?
out=$(cat "$tmp/root-tool.out")
((status == 1)) && grep -qF 'The image directory "Z:\" is the root of a file system' <<<"$out" ||
  fail "the Windows tool given a drive's root: ($status) $out"
check_unchanged "a drive's root as --dest" "$tmp/cwd" "$before"

# One options file serves the image and the package: the installer's options are noted.
rm -rf "$tmp/image"
lay_out "$tmp/image" --copy hello.jar --main-jar hello.jar --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B \
  --desktop-shortcut
((status == 0)) || fail "installer options refused on an image ($status): $out"
grep -qxF "Note: --upgrade-code applies to packages only (--type msi or --wix-source): the image does not use it" \
  <<<"$out" || fail "no note of --upgrade-code: $out"
grep -qF "Note: --desktop-shortcut applies to packages only" <<<"$out" || fail "no note of --desktop-shortcut: $out"

finish_checks "java-application" "the configuration names what a runtime finds, a started image hands it the class path and main class, and every refusal says why and leaves nothing"
