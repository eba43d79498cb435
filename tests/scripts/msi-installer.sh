#!/usr/bin/env bash
# The installer of an application image, from the WiX source the image tool writes to
# an installed application, in one scope (per-machine or per-user):
#   builds version 1 and 2 with wixl, reads their tables with msiinfo (short names
#   beside the long ones, the shortcuts' working directory, brackets escaped in the
#   registry's formatted columns), signs version 1 with osslsigncode and verifies it;
#   installs version 1 (the signed package) with msiexec, finds its files, shortcuts,
#   Add/Remove Programs entry with the icon and file association (keys and values
#   under the names given, brackets and all), starts the installed
#   launcher on both roads (the restart road: the installation directory is not on
#   PATH) and opens documents through the association (a path with a blank, one
#   outside the ANSI code page);
#   installs version 2 over it (one Add/Remove Programs entry, the new files), refuses
#   version 1 over version 2, and uninstalls: nothing of the application is left.
# Each run has a Wine prefix of its own, a copy of the build's.
# Usage: tests/scripts/msi-installer.sh BUILD_DIR per-machine|per-user
set -eu
build_dir=$(cd "$1" && pwd)
scope=$2
tools=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
require_built msi-installer "$build_dir/bin/stovel-launcher.exe" "$build_dir/bin/stovel-image.exe" \
  "$build_dir/bin/probe-runtime/bin/jli.dll" "$build_dir/wine/system.reg"
clear_launcher_settings
[[ $scope == per-machine || $scope == per-user ]] || {
  echo "usage: $0 BUILD_DIR per-machine|per-user" >&2
  exit 2
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-msi-$scope.XXXXXX")
cleanup() {
  wine_private_session_stop "$tmp"
  rm -rf "$tmp"
}
trap cleanup EXIT
wine_private_prefix "$build_dir" "$tmp"

failure_context=$scope

# Names with brackets, which Windows Installer reads as properties in its formatted
# columns, and blanks, which no short name holds.
product="Stovel Probe [QA]"
app="Probe [QA]"
vendor="Stovel [Tests]"
upgrade_code=6F1D2A3C-9B4E-4C7A-8D2F-1A2B3C4D5E6F
extension=stvprobe
scope_option=()
[[ $scope == per-user ]] && scope_option=(--per-user-install)

image_tool() {
  local status
  wine_start "$tmp/tool.out" "$build_dir/bin/stovel-image.exe" "$@"
  if ((status != 0)); then
    echo "FAILED ($scope): stovel-image.exe $*: $(cat "$tmp/tool.out")" >&2
    exit 1
  fi
}

# Version N of the application: an image, its WiX source and its package.
echo "The license of the probe application." >"$tmp/LICENSE.txt"
mkdir -p "$tmp/files"
for version in 1 2; do
  echo "the application of version $version" >"$tmp/files/app-$version.txt"
  image_tool --launcher "$(windows_path "$build_dir/bin/stovel-launcher.exe")" \
    --runtime "$(windows_path "$build_dir/bin/probe-runtime")" --name "$app" \
    --dest "$(windows_path "$tmp/v$version/image")" --copy "$(windows_path "$tmp/files/app-$version.txt")" \
    --main-class org.example.Probe --main-class-elsewhere --app-version "$version.0.0" --vendor "$vendor" \
    --product-name "$product"
  image_tool --wix-source "$(windows_path "$tmp/v$version/ProbeApp.wxs")" \
    --image "$(windows_path "$tmp/v$version/image")" --upgrade-code "$upgrade_code" "${scope_option[@]}" \
    --desktop-shortcut --license-file "$(windows_path "$tmp/LICENSE.txt")" \
    --file-association "$extension" --association-description 'Stovel [probe] document' \
    --association-content-type application/x-stovel-probe
  "$tools/build-msi.sh" "$tmp/v$version/ProbeApp.wxs" "$tmp/v$version/ProbeApp.msi" >/dev/null
done

check_pe_layout "$build_dir" "$tmp/v1/image/$app.exe" "$tmp/v2/image/$app.exe"

# The tables of the package, without Wine.
table() { msiinfo export "$tmp/v1/ProbeApp.msi" "$1" | tr -d '\r'; }
table File | grep -qF $'\tPROBE_~1.EXE|Probe [QA].exe\t' || fail "the File table has no PROBE_~1.EXE|Probe [QA].exe: $(table File)"
table Directory | grep -qF $'INSTALLDIR\tProgramFiles64Folder\tPROBE_~1|Probe [QA]' ||
  table Directory | grep -qF $'INSTALLDIR\tUserProgramsFolder\tPROBE_~1|Probe [QA]' ||
  fail "the Directory table has no PROBE_~1|Probe [QA]: $(table Directory)"
table File | grep -qP '\tapp-1\.txt\t' || fail "the File table has no app-1.txt"
table File | grep -qP '\tLICENSE\.txt\t' || fail "the File table has no LICENSE.txt"
table Shortcut | grep -qP '^StartMenuShortcut\tProgramMenuFolder\t' || fail "no Start-menu shortcut: $(table Shortcut)"
table Shortcut | grep -qP '^DesktopShortcut\tDesktopFolder\t' || fail "no desktop shortcut"
table Shortcut | grep -qF $'\tSTOVEL~1|Stovel Probe [QA]\t' || fail "the shortcuts have no short name: $(table Shortcut)"
# Both start the application in its installation directory, not in the one of whatever
# opens them (Explorer's is System32).
for shortcut in StartMenuShortcut DesktopShortcut; do
  [[ $(table Shortcut | awk -F'\t' -v id=$shortcut '$1 == id { print $12 }') == INSTALLDIR ]] ||
    fail "the $shortcut has no working directory: $(table Shortcut)"
done
root=$([[ $scope == per-user ]] && echo 1 || echo 2)
table Registry | grep -qF $'\t'"$root"$'\tSoftware\\Classes\\Probe [\\[]QA[\\]].'"$extension"$'\\shell\\open\\command\t\t"[#LauncherExe]" "%1"\t' ||
  fail "the Registry table has no open verb for .$extension: $(table Registry | grep -i classes)"
table Upgrade | grep -qF "{$upgrade_code}" || fail "the Upgrade table has no upgrade code: $(table Upgrade)"
table LaunchCondition | grep -qP '^NOT WIX_DOWNGRADE_DETECTED\tA newer version of \[ProductName\] is already installed\.' ||
  fail "no refusal of a downgrade that says why: $(table LaunchCondition)"
table Property | grep -qP '^ARPPRODUCTICON\tProductIcon\.exe$' || fail "no Add/Remove Programs icon"
table Property | grep -qP '^UpgradeCode\t\{'"$upgrade_code"'\}$' || fail "the upgrade code is not $upgrade_code"

# Signed, verified, and installed signed.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 2 \
  -subj "/CN=Stovel test code signing" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=critical,digitalSignature" >/dev/null 2>&1
osslsigncode sign -certs "$tmp/cert.pem" -key "$tmp/key.pem" -n "$product" -add-msi-dse \
  -in "$tmp/v1/ProbeApp.msi" -out "$tmp/v1/ProbeApp-signed.msi" >/dev/null
mv "$tmp/v1/ProbeApp-signed.msi" "$tmp/v1/ProbeApp.msi"
osslsigncode verify -CAfile "$tmp/cert.pem" -in "$tmp/v1/ProbeApp.msi" >"$tmp/verify.out" 2>&1 ||
  fail "the signed package does not verify: $(cat "$tmp/verify.out")"

# reg_query KEY OPTIONS...: sets status, the output in $tmp/reg.out.
reg_query() { wine_start "$tmp/reg.out" reg query "$@"; }
reg_text() {
  local status
  reg_query "$@"
  ((status == 0)) && tr -d '\r' <"$tmp/reg.out"
  return 0
}
# The Add/Remove Programs entries of the product, with their versions.
arp_versions() {
  local key
  for key in 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'; do
    reg_text "$key" /s | awk -v product="$product" '
      /^HKEY_/ { if (name == product) print version; name = ""; version = "" }
      $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
      $1 == "DisplayVersion" { version = $3 }
      END { if (name == product) print version }'
  done
}
classes=$([[ $scope == per-user ]] && echo 'HKCU\Software\Classes' || echo 'HKLM\Software\Classes')
users=$WINEPREFIX/drive_c/users
if [[ $scope == per-user ]]; then
  # Wine names the Windows user after the Unix one.
  install_unix=$users/$(id -un)/AppData/Local/Programs/$app
  install_dir="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\$app"
else
  install_unix="$WINEPREFIX/drive_c/Program Files/$app"
  install_dir="C:\\Program Files\\$app"
fi
shortcuts() { find "$WINEPREFIX/drive_c" -name '*.lnk' | { grep -F "/$product.lnk" || true; } | sort; }

wine_msiexec /i "$tmp/v1/ProbeApp.msi"
((status == 0)) || fail "installing version 1 failed with $status: $(grep -a 'Return value 3' -B3 "$tmp/v1/ProbeApp.msi.log" | head -5)"
for file in "$app.exe" "app/$app.cfg" app/app-1.txt runtime/bin/jli.dll runtime/bin/server/jvm.dll LICENSE.txt; do
  [[ -f "$install_unix/$file" ]] || fail "version 1 did not install $file in $install_dir"
done
(($(shortcuts | wc -l) == 2)) || fail "not a Start-menu and a desktop shortcut: $(shortcuts)"
[[ $(arp_versions) == 1.0.0 ]] || fail "not one Add/Remove Programs entry of version 1.0.0: $(arp_versions)"
reg_text 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | grep -qF "Publisher    REG_SZ    $vendor" ||
  fail "the Add/Remove Programs entry names no publisher"
{ reg_text 'HKCU\Software\Microsoft\Installer\Products' /s; reg_text 'HKCR\Installer\Products' /s; } |
  grep -q "ProductIcon    REG_SZ    .*ProductIcon.exe" || fail "the Add/Remove Programs entry has no icon: $(reg_text HKCU\\Software\\Microsoft\\Installer\\Products /s | grep -i icon)"
# The registry as the package wrote it: each key and value under its name, brackets and all.
default_value() { reg_text "$1" /ve | sed -n 's/^ *(Default) *REG_SZ *//p'; }
command=$(default_value "$classes\\$app.$extension\\shell\\open\\command")
[[ $command == "\"$install_dir\\$app.exe\" \"%1\"" ]] || fail "the open verb is $command"
[[ $(default_value "$classes\\.$extension") == "$app.$extension" ]] ||
  fail ".$extension names the type $(default_value "$classes\\.$extension")"
[[ $(default_value "$classes\\$app.$extension") == 'Stovel [probe] document' ]] ||
  fail "the type's description is $(default_value "$classes\\$app.$extension")"
reg_text "HKCU\\Software\\$vendor\\$app" /v StartMenuShortcut | grep -q 'REG_DWORD' ||
  fail "no key path of the shortcut under HKCU\\Software\\$vendor\\$app: $(reg_text 'HKCU\Software' /s | grep -i stovel)"

# start_installed [VAR=VALUE...] -- PROGRAM ARGS...: runs under wine with a fresh
# record; sets status and record.
start_installed() {
  rm -f "$tmp/record"
  local settings=()
  while [[ $1 != -- ]]; do settings+=("$1"); shift; done
  shift
  wine_start "$tmp/run.out" STOVEL_PROBE_RECORD="$(windows_path "$tmp/record")" "${settings[@]}" "$@"
  record=$(tr -d '\r' <"$tmp/record" 2>/dev/null || true)
}
record_value() { sed -n "s/^$1=//p" <<<"$record" | head -n 1; }

app_dir="$install_dir\\app"
for road in restart in-process; do
  settings=()
  [[ $road == in-process ]] && settings=(WINEPATH="$app_dir")
  start_installed "${settings[@]}" -- "$install_dir\\$app.exe"
  if ((status != 0)) || [[ -z $(record_value pid) ]]; then
    fail "the installed launcher did not start on the $road road ($status): $(head -c 300 "$tmp/run.out")"
    continue
  fi
  [[ $(record_value 'argv\[0\]') == "\"$install_dir\\$app.exe\"" ]] ||
    fail "$road: argv[0] is $(record_value 'argv\[0\]')"
  path=$(record_value env:PATH)
  case $road in
  restart) [[ $path == *";$app_dir\"" ]] || fail "restart road: PATH does not end with $app_dir: $path" ;;
  in-process) [[ $path == "\"$app_dir;"* ]] || fail "in process: PATH does not start with $app_dir: $path" ;;
  esac
done

# Documents opened through the association. Wine's shell reads associations only from
# HKEY_CLASSES_ROOT, which it does not merge with the user's Software\Classes as Windows
# does; for a per-user installation the verb's command is started as the shell would.
mkdir -p "$tmp/docs/with blank" "$tmp/docs/Жук"
for document in "$tmp/docs/with blank/my notes.$extension" "$tmp/docs/Жук/заметки.$extension"; do
  echo "a document" >"$document"
  doc=$(windows_path "$document")
  if [[ $scope == per-machine ]]; then
    start_installed -- start /wait /unix "$document"
  else
    start_installed -- "$install_dir\\$app.exe" "$doc"
  fi
  if ((status != 0)) || [[ -z $(record_value pid) ]]; then
    fail "opening $doc did not start the application ($status): $(head -c 300 "$tmp/run.out")"
    continue
  fi
  # The launcher, its app-path option, the main class and the document, one argument.
  [[ $(record_value argc) == 4 && $(record_value 'argv\[2\]') == '"org.example.Probe"' ]] ||
    fail "opening $doc: not the document as the one argument: $(grep '^argv' <<<"$record")"
  argument=$(record_value 'argv\[3\]' | perl -pe 's/%([0-9A-F]{2})/chr(hex($1))/ge')
  if [[ $doc == *"with blank"* ]]; then
    [[ $argument == "\"$doc\"" ]] || fail "the document with a blank arrived as $argument"
  fi
  # The runtime opens the path with the narrow API (in the ANSI code page): it must
  # find the document, whatever the code page holds of its name.
  [[ " $(record_value argv-paths) " == *" 3:exists "* ]] ||
    fail "the runtime does not find the document $doc it got as $argument"
done

wine_msiexec /i "$tmp/v2/ProbeApp.msi"
((status == 0)) || fail "installing version 2 over version 1 failed with $status"
[[ $(arp_versions) == 2.0.0 ]] || fail "not one Add/Remove Programs entry of version 2.0.0: $(arp_versions)"
[[ -f "$install_unix/app/app-2.txt" && ! -e "$install_unix/app/app-1.txt" ]] ||
  fail "version 2 did not replace the files of version 1: $(ls "$install_unix/app")"

wine_msiexec /i "$tmp/v1/ProbeApp.msi"
# Windows shows the launch condition's message; Wine's log does not hold it.
((status != 0)) || fail "version 1 installed over version 2"
[[ $(arp_versions) == 2.0.0 && -f "$install_unix/app/app-2.txt" ]] ||
  fail "the refused version 1 changed the installation: $(arp_versions)"

wine_msiexec /x "$tmp/v2/ProbeApp.msi"
((status == 0)) || fail "uninstalling failed with $status"
[[ ! -e "$install_unix" ]] || fail "the uninstallation left $(find "$install_unix" | head -5)"
[[ -z $(shortcuts) ]] || fail "the uninstallation left $(shortcuts)"
[[ -z $(arp_versions) ]] || fail "the uninstallation left an Add/Remove Programs entry: $(arp_versions)"
for key in "$classes\\.$extension" "$classes\\$app.$extension" "HKLM\\Software\\$vendor" \
  "HKCU\\Software\\$vendor"; do
  reg_query "$key"
  ((status != 0)) || fail "the uninstallation left the registry key $key"
done

finish_checks "msi-installer ($scope)" "built, read, signed, installed, started on both roads, opened documents, upgraded, refused the downgrade and uninstalled without a trace"
