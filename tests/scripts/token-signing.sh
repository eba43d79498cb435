#!/usr/bin/env bash
# Signing with a key that lives in a token: a SoftHSM 2 token of the test's own (its
# configuration and store in the test's directory, never the system's), a key generated
# inside it that never exists as a file, and a certificate made for that key through the
# token with OpenSSL's PKCS#11 engine. One command of the native image tool signs the
# launcher and the package with it; both verify, and the package installs and starts
# under Wine. The certificate is read from a file and from the token. The PIN reaches
# osslsigncode through its file only: it is on no command line the tool starts and in
# none of its output, traced or not, failed or not. Then each refusal, in one line that
# says why and with nothing left behind: a module that does not load, no such token, no
# such key, a wrong PIN, a certificate that is not the key's, a PIN in the URI.
# Usage: tests/scripts/token-signing.sh BUILD_DIR HOST_BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
host_build_dir=$(cd "$2" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
tool=$host_build_dir/bin/stovel-image
launcher=$build_dir/bin/stovel-launcher.exe
runtime=$build_dir/bin/probe-runtime
module=/usr/lib/softhsm/libsofthsm2.so
engine=/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so
require_built token-signing "$tool" "$launcher" "$runtime/bin/jli.dll" "$build_dir/wine/system.reg" "$module" "$engine"
clear_launcher_settings

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-token.XXXXXX")
cleanup() {
  wine_private_session_stop "$tmp"
  rm -rf "$tmp"
}
trap cleanup EXIT

# The token, in the test's directory.
mkdir -p "$tmp/tokens" "$tmp/bin" "$tmp/input" "$tmp/refusals"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$tmp/tokens" \
  >"$tmp/softhsm2.conf"
export SOFTHSM2_CONF=$tmp/softhsm2.conf
pin='pin-Q7x3-token-4711'
printf '%s\n' "$pin" >"$tmp/pin.txt"
printf 'pin-not-this-one\n' >"$tmp/wrong-pin.txt"
softhsm2-util --init-token --free --label 'Stovel Test' --pin "$pin" --so-pin 'so-pin-8812' >/dev/null
pkcs11() { pkcs11-tool --module "$module" --token-label 'Stovel Test' --login --pin "$pin" "$@"; }
pkcs11 --keypairgen --key-type rsa:2048 --label 'code signer' --id 01 >/dev/null 2>&1
pkcs11 --list-objects --type privkey 2>/dev/null | grep -q 'never extractable, local' ||
  fail "the key was not generated inside the token: $(pkcs11 --list-objects --type privkey 2>&1)"
key_uri='pkcs11:token=Stovel%20Test;object=code%20signer;type=private'
# The certificate, signed by the key in the token through OpenSSL's PKCS#11 engine.
cat >"$tmp/engine.cnf" <<EOF
openssl_conf = init
[init]
engines = engines
[engines]
pkcs11 = pkcs11
[pkcs11]
engine_id = pkcs11
dynamic_path = $engine
MODULE_PATH = $module
init = 0
EOF
OPENSSL_CONF=$tmp/engine.cnf openssl req -new -x509 -engine pkcs11 -keyform engine -key "$key_uri" \
  -passin file:"$tmp/pin.txt" -subj '/CN=Stovel token signer' -addext extendedKeyUsage=codeSigning -days 2 \
  -out "$tmp/cert.pem" </dev/null >/dev/null 2>&1
openssl x509 -in "$tmp/cert.pem" -outform der -out "$tmp/cert.der"
pkcs11 --write-object "$tmp/cert.der" --type cert --label 'code signer' --id 01 >/dev/null 2>&1
cert_uri='pkcs11:token=Stovel%20Test;object=code%20signer;type=cert'
# A certificate of another key, for the key in the token that does not match it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/other-key.pem" -out "$tmp/other-cert.pem" -days 2 \
  -subj '/CN=Someone else' -addext extendedKeyUsage=codeSigning >/dev/null 2>&1
echo 'not a PKCS#11 library' >"$tmp/not-a-module.so"

# osslsigncode behind a recorder of its argument lists; wixl as it is.
cat >"$tmp/bin/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$tmp/osslsigncode-command-lines"
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x "$tmp/bin/osslsigncode"
ln -s "$(command -v wixl)" "$tmp/bin/wixl"
echo 'placeholder for the application jar' >"$tmp/input/hello.jar"

image_options=(--launcher "$launcher" --runtime "$runtime" --name Hello --copy "$tmp/input/hello.jar"
  --main-class org.example.Hello --main-class-elsewhere --app-version 1.2.3 --vendor 'Example Corp.' --product-name 'Hello App')
package_options=(--type msi --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B)
token_signing=(--sign-pkcs11-module "$module" --sign-key "$key_uri" --sign-password-file "$tmp/pin.txt")

run_tool() {
  status=0
  output=$(PATH=$tmp/bin "$tool" "$@" 2>&1 </dev/null) || status=$?
}
verify() { osslsigncode verify -CAfile "$tmp/cert.pem" -in "$1" >"$tmp/verify.out" 2>&1; }
no_pin_in() { [[ $2 != *"$pin"* ]] || fail "$1 holds the PIN"; }

# The package, signed with the key in the token and the certificate from a file.
run_tool "${image_options[@]}" "${package_options[@]}" "${token_signing[@]}" --sign-certs "$tmp/cert.pem" \
  --dest "$tmp/out"
package=$tmp/out/Hello-1.2.3.msi
((status == 0)) || fail "the package signed with the token was not made ($status): $output"
verify "$package" || fail "the package's signature does not verify: $(cat "$tmp/verify.out")"
grep -q 'Subject: /CN=Stovel token signer' "$tmp/verify.out" || fail "the package is not signed by the token's key"
msiextract -C "$tmp/extracted" "$package" >/dev/null
verify "$tmp/extracted/Hello/Hello.exe" || fail "the launcher in the package is not signed: $(cat "$tmp/verify.out")"
grep -q -- "-pkcs11module $module" "$tmp/osslsigncode-command-lines" || fail "osslsigncode was not given the module"
no_pin_in "an argument list of osslsigncode" "$(cat "$tmp/osslsigncode-command-lines")"
no_pin_in "the tool's output" "$output"
traced=$(STOVEL_DEBUG=true PATH=$tmp/bin "$tool" "${image_options[@]}" "${token_signing[@]}" \
  --sign-certs "$tmp/cert.pem" --dest "$tmp/traced" 2>&1 </dev/null) || fail "the traced run failed: $traced"
no_pin_in "the trace" "$traced"

# The certificate from the token: an image's launcher signed where it lies.
run_tool "${image_options[@]}" "${token_signing[@]}" --sign-pkcs11-cert "$cert_uri" --dest "$tmp/image"
((status == 0)) || fail "the image signed with the token's certificate was not made ($status): $output"
verify "$tmp/image/Hello.exe" || fail "the image's launcher is not signed: $(cat "$tmp/verify.out")"
grep -q -- "-pkcs11cert $cert_uri" "$tmp/osslsigncode-command-lines" || fail "osslsigncode was not given the certificate's URI"

# Installed under Wine, the launcher signed by the token starts and gets to its runtime.
wine_private_prefix "$build_dir" "$tmp"
check_installed_start "$build_dir" "$package" "$tmp" 'org\.example\.Hello' "the token-signed package"

# refused FIRST_LINE ARGS...: the tool fails, its first line is FIRST_LINE, it shows no
# PIN and no pass-phrase prompt, and it leaves the refusals directory as it was.
refused() {
  local expected=$1 before
  shift
  before=$(tree_snapshot "$tmp/refusals")
  run_tool "${image_options[@]}" "${package_options[@]}" "$@" --dest "$tmp/refusals/new/out"
  if ((status == 0)); then
    fail "not refused ($expected): $*"
  elif [[ ${output%%$'\n'*} != "$expected" ]]; then
    fail "refused without \"$expected\" on its first line: $output"
  fi
  check_nothing_left "\"$expected\"" "$tmp/refusals" "$before"
  rm -rf "${tmp:?}/refusals/"*
  no_pin_in "the refusal \"$expected\"" "$output"
  [[ $output != *'pass phrase'* ]] || fail "\"$expected\" shows a pass-phrase prompt: $output"
}
with_cert=(--sign-certs "$tmp/cert.pem")
refused "Signing Hello.exe failed: the PKCS#11 module $tmp/not-a-module.so does not load" \
  --sign-pkcs11-module "$tmp/not-a-module.so" --sign-key "$key_uri" --sign-password-file "$tmp/pin.txt" "${with_cert[@]}"
refused "Signing Hello.exe failed: no token that the PKCS#11 module offers matches pkcs11:token=Elsewhere;object=code%20signer" \
  --sign-pkcs11-module "$module" --sign-key 'pkcs11:token=Elsewhere;object=code%20signer' \
  --sign-password-file "$tmp/pin.txt" "${with_cert[@]}"
refused "Signing Hello.exe failed: the token holds no private key that pkcs11:token=Stovel%20Test;object=nothing names" \
  --sign-pkcs11-module "$module" --sign-key 'pkcs11:token=Stovel%20Test;object=nothing' \
  --sign-password-file "$tmp/pin.txt" "${with_cert[@]}"
refused "Signing Hello.exe failed: the PIN in $tmp/wrong-pin.txt (--sign-password-file) is wrong" \
  --sign-pkcs11-module "$module" --sign-key "$key_uri" --sign-password-file "$tmp/wrong-pin.txt" "${with_cert[@]}"
refused "Signing Hello.exe failed: the token needs its PIN: give it with --sign-password-file" \
  --sign-pkcs11-module "$module" --sign-key "$key_uri" "${with_cert[@]}"
refused "Signing Hello.exe failed: the private key is not the key of the certificate $tmp/other-cert.pem" \
  "${token_signing[@]}" --sign-certs "$tmp/other-cert.pem"
refused "The PKCS#11 URI of --sign-key carries a PIN: give the PIN in the file of --sign-password-file instead" \
  --sign-pkcs11-module "$module" --sign-key "$key_uri;pin-value=1234" "${with_cert[@]}"
refused "A key in a token needs the token's PKCS#11 library: --sign-pkcs11-module LIB.so" \
  --sign-key "$key_uri" "${with_cert[@]}"
refused "A key in a token needs its certificate from a file, --sign-certs, or from the token, --sign-pkcs11-cert pkcs11:...: one of them" \
  "${token_signing[@]}"
refused "Option --sign-key takes a PKCS#11 URI (pkcs11:token=...;object=...) with --sign-pkcs11-module, not \"$tmp/other-key.pem\"" \
  --sign-pkcs11-module "$module" --sign-key "$tmp/other-key.pem" "${with_cert[@]}"

finish_checks token-signing "a key generated in a SoftHSM token signed a package that verified, installed and started under Wine, the token's certificate signed an image, the PIN showed nowhere, and every refusal said why and left nothing"
