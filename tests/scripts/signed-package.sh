#!/usr/bin/env bash
# From the application's files to a signed installer in one command of the native image
# tool, without Wine: the package is read with msiinfo, its signature and the one of
# the launcher inside it are verified with osslsigncode, and it is installed under Wine
# (in a prefix of the test's own), where the installed launcher starts. The password of
# the key reaches osslsigncode through its file only: it is on no command line the tool
# starts and in none of its output, traced or not. Without a timestamp server the
# signing time is SOURCE_DATE_EPOCH: two packages of the same inputs, their signatures
# removed, are the same bytes, and so is the launcher inside, its signature removed, and
# the unsigned launcher of an image. A PKCS#12 file signs an image.
# Then what fails: a missing wixl or osslsigncode, a key that cannot be read, a wrong
# password, a certificate that is not for code signing, wixl failing or warning, a
# timestamp server that does not answer, a full disk (a small tmpfs, when this user may
# mount one), each with a clear message and nothing left behind (no package, no image, no staging directory, no destination
# directory the tool created; an earlier image stays as it was); and the Windows
# build, which refuses --type msi and signing with a pointer to what to use instead.
# Usage: tests/scripts/signed-package.sh BUILD_DIR HOST_BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
host_build_dir=$(cd "$2" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
tool=$host_build_dir/bin/stovel-image
launcher=$build_dir/bin/stovel-launcher.exe
runtime=$build_dir/bin/probe-runtime
require_built signed-package "$tool" "$launcher" "$runtime/bin/jli.dll" "$build_dir/bin/stovel-image.exe" \
  "$build_dir/wine/system.reg"
clear_launcher_settings

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-signed.XXXXXX")
cleanup() {
  umount "$tmp/tiny" >/dev/null 2>&1 || true
  wine_private_session_stop "$tmp"
  rm -rf "$tmp"
}
trap cleanup EXIT

# A throwaway code-signing certificate whose key is encrypted with a password.
password='correct horse battery'
printf '%s\n' "$password" >"$tmp/password.txt"
printf 'not the password\n' >"$tmp/wrong-password.txt"
openssl req -x509 -newkey rsa:2048 -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 2 \
  -subj "/CN=Stovel test code signing" -addext "extendedKeyUsage=codeSigning" \
  -passout file:"$tmp/password.txt" >/dev/null 2>&1
# (One file for both passwords would give openssl its first line and then its second.)
STOVEL_TEST_PASSWORD=$password openssl pkcs12 -export -in "$tmp/cert.pem" -inkey "$tmp/key.pem" \
  -passin env:STOVEL_TEST_PASSWORD -out "$tmp/cert.pfx" -passout env:STOVEL_TEST_PASSWORD
# A certificate for servers, not for code: osslsigncode signs with it, and what it signs
# does not verify.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/server-key.pem" -out "$tmp/server-cert.pem" -days 2 \
  -subj "/CN=Stovel test server" -addext "extendedKeyUsage=serverAuth" >/dev/null 2>&1

# The tools, as PATH gives them to the image tool: osslsigncode behind a recorder of its
# command lines.
mkdir -p "$tmp/bin" "$tmp/no-tools" "$tmp/only-wixl" "$tmp/only-osslsigncode" "$tmp/input"
cat >"$tmp/bin/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$tmp/osslsigncode-command-lines"
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x "$tmp/bin/osslsigncode"
ln -s "$(command -v wixl)" "$tmp/bin/wixl"
ln -s "$(command -v wixl)" "$tmp/only-wixl/wixl"
ln -s "$(command -v osslsigncode)" "$tmp/only-osslsigncode/osslsigncode"
echo 'placeholder for the application jar' >"$tmp/input/hello.jar"

upgrade_code=0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B
image_options=(--launcher "$launcher" --runtime "$runtime" --name Hello --copy "$tmp/input/hello.jar"
  --main-class org.example.Hello --main-class-elsewhere --app-version 1.2.3 --vendor 'Example Corp.' --product-name 'Hello App')
package_options=(--type msi --upgrade-code "$upgrade_code")
pem_signing=(--sign-certs "$tmp/cert.pem" --sign-key "$tmp/key.pem" --sign-password-file "$tmp/password.txt")

# run_tool PATH ARGS...: the native tool with that PATH; sets status and output.
run_tool() {
  local search_path=$1
  shift
  status=0
  output=$(PATH=$search_path "$tool" "$@" 2>&1 </dev/null) || status=$?
}
verify() { osslsigncode verify -CAfile "$tmp/cert.pem" -in "$1" >"$tmp/verify.out" 2>&1; }

# The time the signatures carry.
export SOURCE_DATE_EPOCH=1700000000
signing_time='Signing time: Nov 14 22:13:20 2023 GMT'

# The one command.
run_tool "$tmp/bin" "${image_options[@]}" "${package_options[@]}" "${pem_signing[@]}" --dest "$tmp/out"
package=$tmp/out/Hello-1.2.3.msi
((status == 0)) || fail "the signed package was not made ($status): $output"
[[ $(ls -A "$tmp/out") == Hello-1.2.3.msi ]] || fail "the destination holds more than the package: $(ls -A "$tmp/out")"
[[ -z $(find "$tmp" -maxdepth 1 -name '.stovel-staging-*') ]] || fail "a staging directory is left: $(find "$tmp" -maxdepth 1 -name '.stovel-staging-*')"
[[ $output == *"$package"* ]] || fail "the tool does not name the package: $output"
table() { msiinfo export "$package" "$1" | tr -d '\r'; }
table Property | grep -qP '^ProductName\tHello App$' || fail "the package's product name: $(table Property | grep ProductName)"
table Property | grep -qP '^ProductVersion\t1\.2\.3$' || fail "the package's version: $(table Property | grep ProductVersion)"
table Property | grep -qP '^UpgradeCode\t\{'"$upgrade_code"'\}$' || fail "the package's upgrade code"
table File | grep -qP '\tHello\.exe\t' || fail "the File table has no Hello.exe: $(table File)"
table File | grep -qP '\thello\.jar\t' || fail "the File table has no hello.jar"
verify "$package" || fail "the package's signature does not verify: $(cat "$tmp/verify.out")"
msiextract -C "$tmp/extracted" "$package" >/dev/null
verify "$tmp/extracted/Hello/Hello.exe" || fail "the launcher in the package is not signed: $(cat "$tmp/verify.out")"
grep -q -- '-readpass' "$tmp/osslsigncode-command-lines" || fail "osslsigncode was not given the password file"
! grep -qF "$password" "$tmp/osslsigncode-command-lines" || fail "the password was on a command line: $(cat "$tmp/osslsigncode-command-lines")"
[[ $output != *"$password"* ]] || fail "the tool printed the password"
traced=$(STOVEL_DEBUG=true PATH=$tmp/bin "$tool" "${image_options[@]}" "${package_options[@]}" "${pem_signing[@]}" \
  --dest "$tmp/traced" 2>&1 </dev/null) || fail "the traced run failed: $traced"
[[ $traced != *"$password"* ]] || fail "the trace holds the password"

# Signed twice from the same inputs, the same package but for the signature; the launcher
# inside signed at the same time, so that it is the same bytes too, and without its
# signature the launcher of an unsigned image.
grep -qF "$signing_time" "$tmp/verify.out" || fail "the package was not signed at SOURCE_DATE_EPOCH: $(grep -F 'Signing time' "$tmp/verify.out")"
verify "$tmp/extracted/Hello/Hello.exe"
grep -qF "$signing_time" "$tmp/verify.out" || fail "the launcher was not signed at SOURCE_DATE_EPOCH: $(grep -F 'Signing time' "$tmp/verify.out")"
for made in out traced; do
  osslsigncode remove-signature -in "$tmp/$made/Hello-1.2.3.msi" -out "$tmp/$made-unsigned.msi" >/dev/null
done
cmp -s "$tmp/out-unsigned.msi" "$tmp/traced-unsigned.msi" ||
  fail "two signed packages of the same inputs differ with their signatures removed: $(cmp "$tmp/out-unsigned.msi" "$tmp/traced-unsigned.msi" 2>&1)"
osslsigncode remove-signature -in "$tmp/extracted/Hello/Hello.exe" -out "$tmp/unsigned-launcher.exe" >/dev/null
run_tool "$tmp/bin" "${image_options[@]}" --dest "$tmp/unsigned-image"
cmp -s "$tmp/unsigned-launcher.exe" "$tmp/unsigned-image/Hello.exe" ||
  fail "the package's launcher without its signature is not the unsigned image's: $(cmp "$tmp/unsigned-launcher.exe" "$tmp/unsigned-image/Hello.exe" 2>&1)"

# Installed under Wine, the launcher starts and gets to its runtime.
wine_private_prefix "$build_dir" "$tmp"
check_installed_start "$build_dir" "$package" "$tmp" '^pid=' "the signed package"
installed="$WINEPREFIX/drive_c/Program Files/Hello"
[[ -f "$installed/Hello.exe" && -f "$installed/app/hello.jar" ]] || fail "the package did not install Hello.exe and hello.jar"
grep -qF 'org.example.Hello' "$tmp/record" 2>/dev/null || fail "the runtime did not get the main class: $(cat "$tmp/record")"

# An image signed with a PKCS#12 file: its launcher is signed where it lies.
run_tool "$tmp/bin" "${image_options[@]}" --sign-pkcs12 "$tmp/cert.pfx" --sign-password-file "$tmp/password.txt" \
  --dest "$tmp/image"
((status == 0)) || fail "the signed image was not made ($status): $output"
verify "$tmp/image/Hello.exe" || fail "the image's launcher is not signed: $(cat "$tmp/verify.out")"
[[ $(ls -A "$tmp/image") == $'Hello.exe\napp\nruntime' ]] || fail "the image holds more than its parts: $(ls -A "$tmp/image")"
image_sum=$(md5sum <"$tmp/image/Hello.exe")
check_pe_layout "$build_dir" "$tmp/image/Hello.exe"

# refused DEST PATH MESSAGE ARGS...: the tool fails with the message and leaves the tree
# under the nearest existing parent of DEST as it was.
refused() {
  local dest=$1 search_path=$2 message=$3 before watched
  shift 3
  watched=$(dirname "$dest")
  while [[ ! -d $watched ]]; do watched=$(dirname "$watched"); done
  before=$(tree_snapshot "$watched")
  run_tool "$search_path" "$@" --dest "$dest"
  if ((status == 0)); then
    fail "not refused ($message): $*"
  elif [[ $output != *"$message"* ]]; then
    fail "refused without \"$message\": $output"
  fi
  check_nothing_left "\"$message\"" "$watched" "$before"
  [[ $output != *"$password"* ]] || fail "\"$message\" printed the password"
}
# A wixl that warns as wixl does (through GLib, ending successfully), whose package is
# then not what the source says; and one that fails as wixl does on a broken source.
mkdir -p "$tmp/warning-wixl" "$tmp/failing-wixl"
printf '#!/bin/sh\necho "** (wixl:4242): WARNING **: 12:00:00.000: unhandled attribute ShortName" >&2\nexec %s "$@"\n' \
  "$(command -v wixl)" >"$tmp/warning-wixl/wixl"
printf '#!/bin/sh\necho "Entity: line 2: parser error : Couldn'"'"'t find end of Start Tag Wix" >&2\necho "Failed to parse XML" >&2\nexit 1\n' \
  >"$tmp/failing-wixl/wixl"
chmod +x "$tmp/warning-wixl/wixl" "$tmp/failing-wixl/wixl"
ln -s "$(command -v osslsigncode)" "$tmp/warning-wixl/osslsigncode"

mkdir "$tmp/refusals"
dest=$tmp/refusals/new/out
refused "$dest" "$tmp/no-tools" "install Debian's package wixl" "${image_options[@]}" "${package_options[@]}"
refused "$dest" "$tmp/only-wixl" "install Debian's package osslsigncode" "${image_options[@]}" "${package_options[@]}" \
  "${pem_signing[@]}"
refused "$dest" "$tmp/bin" "\"$tmp/missing-key.pem\", cannot be read" "${image_options[@]}" "${package_options[@]}" \
  --sign-certs "$tmp/cert.pem" --sign-key "$tmp/missing-key.pem"
refused "$dest" "$tmp/bin" "Signing Hello.exe failed" "${image_options[@]}" "${package_options[@]}" \
  --sign-certs "$tmp/cert.pem" --sign-key "$tmp/key.pem" --sign-password-file "$tmp/wrong-password.txt"
refused "$dest" "$tmp/bin" "Signing Hello.exe failed" "${image_options[@]}" --sign-pkcs12 "$tmp/cert.pfx" \
  --sign-password-file "$tmp/wrong-password.txt"
refused "$dest" "$tmp/failing-wixl" "Building the package Hello-1.2.3.msi failed" "${image_options[@]}" \
  "${package_options[@]}"
[[ $output == *"Failed to parse XML"* ]] || fail "the failure of wixl does not say what wixl printed: $output"
refused "$dest" "$tmp/warning-wixl" "WARNING **: 12:00:00.000: unhandled attribute ShortName" "${image_options[@]}" \
  "${package_options[@]}" "${pem_signing[@]}"
refused "$dest" "$tmp/bin" "The signature of Hello.exe does not verify" "${image_options[@]}" \
  "${package_options[@]}" --sign-certs "$tmp/server-cert.pem" --sign-key "$tmp/server-key.pem"
# Port 9 (discard) of this machine answers no timestamp request.
refused "$dest" "$tmp/bin" "Timestamping Hello.exe failed: the timestamp server http://127.0.0.1:9/ could not be reached" \
  "${image_options[@]}" "${package_options[@]}" "${pem_signing[@]}" --timestamp-url http://127.0.0.1:9/
# Over an earlier image, a failed signing leaves it as it was.
cp -a "$tmp/image" "$tmp/refusals/earlier"
refused "$tmp/refusals/earlier" "$tmp/bin" "Signing Hello.exe failed" "${image_options[@]}" \
  --sign-pkcs12 "$tmp/cert.pfx" --sign-password-file "$tmp/wrong-password.txt"
[[ $(md5sum <"$tmp/refusals/earlier/Hello.exe") == "$image_sum" ]] || fail "a failed signing changed the earlier image"
# Options that do not go together, refused before anything is made.
refused "$dest" "$tmp/bin" "--type takes app-image or msi" "${image_options[@]}" --type zip
refused "$dest" "$tmp/bin" "Option --upgrade-code is required" "${image_options[@]}" --type msi
refused "$dest" "$tmp/bin" "Option --image belongs to --wix-source" \
  "${image_options[@]}" "${package_options[@]}" --image "$tmp/image"
refused "$dest" "$tmp/bin" "Option --sign-key needs --sign-certs" "${image_options[@]}" --sign-key "$tmp/key.pem"
refused "$dest" "$tmp/bin" "Signing needs one of --sign-certs with --sign-key, --sign-pkcs12" "${image_options[@]}" \
  "${pem_signing[@]}" --sign-pkcs12 "$tmp/cert.pfx"
refused "$dest" "$tmp/bin" "Signing needs one of --sign-certs with --sign-key, --sign-pkcs12" "${image_options[@]}" \
  --sign-password-file "$tmp/password.txt"
before=$(tree_snapshot "$tmp/refusals")
run_tool "$tmp/bin" --wix-source "$tmp/refusals/Hello.wxs" --image "$tmp/image" --upgrade-code "$upgrade_code" \
  --sign-pkcs12 "$tmp/cert.pfx"
[[ $status != 0 && $output == *'--sign-pkcs12 lays out an image and does not go with --wix-source'* ]] ||
  fail "signing with --wix-source: $output"
check_unchanged "signing with --wix-source" "$tmp/refusals" "$before"

# A full disk: the package's files do not fit in a file system of 1 MB.
mkdir "$tmp/tiny"
if mount -t tmpfs -o size=1m tmpfs "$tmp/tiny" 2>/dev/null; then
  refused "$tmp/tiny/out" "$tmp/bin" "No space left on device" "${image_options[@]}" "${package_options[@]}" \
    "${pem_signing[@]}"
else
  echo "signed-package: no tmpfs can be mounted here; the full disk is not tried"
fi

# The Windows build makes no package and signs nothing; it says what does.
mkdir "$tmp/windows-refusals"
windows_refused() {
  local message=$1 before
  shift
  before=$(tree_snapshot "$tmp/windows-refusals")
  wine_start "$tmp/windows-tool.out" "$build_dir/bin/stovel-image.exe" --launcher "$(windows_path "$launcher")" \
    --name Hello --dest "$(windows_path "$tmp/windows-refusals/new/out")" --runtime-dir-value runtime \
    --main-class org.example.Hello --main-class-elsewhere --vendor 'Example Corp.' --app-version 1.2.3 "$@"
  output=$(cat "$tmp/windows-tool.out")
  ((status != 0)) && [[ $output == *"$message"* ]] || fail "the Windows build did not refuse $*: $output"
  check_unchanged "the Windows build's refusal of $*" "$tmp/windows-refusals" "$before"
}
windows_refused "write its source with --wix-source" "${package_options[@]}"
windows_refused "with the Windows SDK's signtool" --sign-pkcs12 "$(windows_path "$tmp/cert.pfx")"

finish_checks "signed-package" "one command made a signed MSI that installed and started under Wine, a PKCS#12 file signed an image, and every failure left nothing behind"
