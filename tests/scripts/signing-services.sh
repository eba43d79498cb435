#!/usr/bin/env bash
# Signing through a packager's command, timestamps, and failures that say why, with the
# native image tool and no Wine.
# - A stand-in of a signing service's client (shaped like one: it signs the file named
#   by its --file= argument in place) signs the launcher and then the package, each
#   argument reaching it as written, no shell between; a command that signs nothing,
#   signs with a certificate that does not verify, or fails, is refused naming it.
# - A timestamp authority of the test's own on 127.0.0.1 (OpenSSL's ts behind
#   timestamp-authority.py): the launcher and the package carry its time; a reply for
#   another request or signed by another certificate, an error, garbage and silence are
#   each refused, silence within --timestamp-timeout.
# - A wrong password, a key that needs one, a certificate not for code signing, expired
#   or not yet valid, a key that is not the certificate's: the first line says so in a
#   packager's words, no pass-phrase prompt shows, --sign-verbose shows everything.
# Every refusal leaves nothing behind and shows no password.
# Usage: tests/scripts/signing-services.sh BUILD_DIR HOST_BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
host_build_dir=$(cd "$2" && pwd)
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$scripts/script-checks.sh"
tool=$host_build_dir/bin/stovel-image
launcher=$build_dir/bin/stovel-launcher.exe
runtime=$build_dir/bin/probe-runtime
require_built signing-services "$tool" "$launcher" "$runtime/bin/jli.dll"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-services.XXXXXX")
authority_pid=
stop_authority() {
  if [[ -n $authority_pid ]]; then
    kill "$authority_pid" 2>/dev/null || true
    wait "$authority_pid" 2>/dev/null || true
    authority_pid=
  fi
}
trap 'stop_authority; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/input" "$tmp/refusals" "$tmp/ca"

certificate() { # NAME EXTENDED_KEY_USAGE: NAME-key.pem and NAME-cert.pem, self-signed
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/$1-key.pem" -out "$tmp/$1-cert.pem" -days 2 \
    -subj "/CN=Stovel test $1" -addext "extendedKeyUsage=$2" >/dev/null 2>&1
}
certificate service codeSigning
certificate server serverAuth
certificate tsa critical,timeStamping
certificate other-tsa critical,timeStamping
password='staple-Nine-battery-3141'
printf '%s\n' "$password" >"$tmp/password.txt"
printf 'not the password\n' >"$tmp/wrong-password.txt"
openssl req -x509 -newkey rsa:2048 -keyout "$tmp/locked-key.pem" -out "$tmp/locked-cert.pem" -days 2 \
  -subj '/CN=Stovel test locked' -addext extendedKeyUsage=codeSigning -passout file:"$tmp/password.txt" >/dev/null 2>&1
STOVEL_TEST_PASSWORD=$password openssl pkcs12 -export -in "$tmp/locked-cert.pem" -inkey "$tmp/locked-key.pem" \
  -passin env:STOVEL_TEST_PASSWORD -out "$tmp/locked.pfx" -passout env:STOVEL_TEST_PASSWORD
# Certificates whose validity ended, and one whose validity has not begun.
cat >"$tmp/ca/ca.cnf" <<EOF
[ca]
default_ca = own
[own]
dir = $tmp/ca
database = $tmp/ca/index.txt
serial = $tmp/ca/serial
new_certs_dir = $tmp/ca
default_md = sha256
policy = any
unique_subject = no
copy_extensions = copy
[any]
commonName = supplied
EOF
touch "$tmp/ca/index.txt"
echo 1000 >"$tmp/ca/serial"
openssl req -new -newkey rsa:2048 -nodes -keyout "$tmp/dated-key.pem" -out "$tmp/ca/dated.csr" \
  -subj '/CN=Stovel test dated' -addext extendedKeyUsage=codeSigning >/dev/null 2>&1
dated() { # NAME START END
  openssl ca -batch -config "$tmp/ca/ca.cnf" -selfsign -keyfile "$tmp/dated-key.pem" -in "$tmp/ca/dated.csr" \
    -startdate "$2" -enddate "$3" -out "$tmp/$1-cert.pem" >/dev/null 2>&1
}
dated expired 20200101000000Z 20200201000000Z
dated future 20400101000000Z 20400201000000Z

# The signing service's client: signs the file of --file= in place with the service's
# key (--mode=sign), or does what a broken one does. It records each call's arguments.
cat >"$tmp/bin/cloud-sign" <<EOF
#!/bin/sh
for argument; do printf '[%s]' "\$argument"; done >>"$tmp/cloud-sign-calls"
echo >>"$tmp/cloud-sign-calls"
mode=sign
for argument; do
  case \$argument in
  --file=*) file=\${argument#--file=} ;;
  --mode=*) mode=\${argument#--mode=} ;;
  esac
done
case \$mode in
sign) key=service ;;
server) key=server ;;
nothing) exit 0 ;;
*) echo "cloud-sign: the signing quota of this account is used up" >&2; exit 4 ;;
esac
osslsigncode sign -h sha256 -certs "$tmp/\$key-cert.pem" -key "$tmp/\$key-key.pem" -in "\$file" -out "\$file.signed" >/dev/null &&
  mv "\$file.signed" "\$file"
EOF
chmod +x "$tmp/bin/cloud-sign"
ln -s "$(command -v osslsigncode)" "$tmp/bin/osslsigncode"
ln -s "$(command -v wixl)" "$tmp/bin/wixl"
echo 'placeholder for the application jar' >"$tmp/input/hello.jar"

image_options=(--launcher "$launcher" --runtime "$runtime" --name Hello --copy "$tmp/input/hello.jar"
  --main-class org.example.Hello --main-class-elsewhere --app-version 1.2.3 --vendor 'Example Corp.' --product-name 'Hello App')
package_options=(--type msi --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B)
file_signing=(--sign-certs "$tmp/service-cert.pem" --sign-key "$tmp/service-key.pem")
cloud_signing=(--sign-command cloud-sign --sign-command-arg sign --sign-command-arg '--file={}')

run_tool() {
  status=0
  output=$(PATH=$tmp/bin:/usr/bin:/bin "$tool" "$@" 2>&1 </dev/null) || status=$?
}
verify() { # FILE [OPTIONS...]: verifies against the service's certificate
  local file=$1
  shift
  osslsigncode verify -CAfile "$tmp/service-cert.pem" "$@" -in "$file" >"$tmp/verify.out" 2>&1
}
# refused FIRST_LINE ARGS...: the tool fails with FIRST_LINE as its first line, shows no
# password and no pass-phrase prompt, and leaves the refusals directory as it was.
refused() {
  local expected=$1 before
  shift
  before=$(tree_snapshot "$tmp/refusals")
  run_tool "${image_options[@]}" "$@" --dest "$tmp/refusals/new/out"
  if ((status == 0)); then
    fail "not refused ($expected): $*"
  elif [[ ${output%%$'\n'*} != "$expected" ]]; then
    fail "refused without \"$expected\" on its first line: $output"
  fi
  check_nothing_left "\"$expected\"" "$tmp/refusals" "$before"
  rm -rf "${tmp:?}/refusals/"*
  [[ $output != *"$password"* ]] || fail "\"$expected\" shows the password"
  [[ $output != *'pass phrase'* ]] || fail "\"$expected\" shows a pass-phrase prompt: $output"
}

# The signing command: launcher, then package, each argument as written.
run_tool "${image_options[@]}" "${package_options[@]}" "${cloud_signing[@]}" \
  --sign-command-arg "--note=a b; touch $tmp/shell-ran" --dest "$tmp/out"
package=$tmp/out/Hello-1.2.3.msi
((status == 0)) || fail "the package signed by the command was not made ($status): $output"
verify "$package" || fail "the package the command signed does not verify: $(cat "$tmp/verify.out")"
msiextract -C "$tmp/extracted" "$package" >/dev/null
verify "$tmp/extracted/Hello/Hello.exe" || fail "the launcher in the package is not signed: $(cat "$tmp/verify.out")"
mapfile -t calls <"$tmp/cloud-sign-calls"
[[ ${#calls[@]} == 2 && ${calls[0]} == '[sign][--file='*'/Hello.exe]'"[--note=a b; touch $tmp/shell-ran]" &&
  ${calls[1]} == '[sign][--file='*'/Hello-1.2.3.msi]'"[--note=a b; touch $tmp/shell-ran]" ]] ||
  fail "the command was not run on the launcher and then the package, its arguments as written: ${calls[*]}"
[[ ! -e $tmp/shell-ran ]] || fail "a shell read the command's arguments"

cloud_refused() { # FIRST_LINE MODE
  refused "$1" "${cloud_signing[@]}" --sign-command-arg "--mode=$2"
}
cloud_refused "The signature of Hello.exe that the signing command cloud-sign made does not verify: the file carries no signature" nothing
cloud_refused "The signature of Hello.exe that the signing command cloud-sign made does not verify: the certificate is not for code signing (its extended key usage lacks Code Signing)" server
cloud_refused "The signing command cloud-sign failed on Hello.exe: $tmp/bin/cloud-sign ended with exit code 4:" quota
[[ $output == *'signing quota of this account is used up'* ]] || fail "the command's failure does not show what it printed: $output"
refused "No --sign-command-arg holds {}, which stands for the file to sign" --sign-command cloud-sign --sign-command-arg sign
refused "Option --sign-password-file opens a key the tool signs with, and does not go with --sign-command" \
  "${cloud_signing[@]}" --sign-password-file "$tmp/password.txt"
refused "The signing command no-such-signer is not in PATH" --sign-command no-such-signer --sign-command-arg '{}'
refused "Signing needs one of --sign-certs with --sign-key, --sign-pkcs12, --sign-pkcs11-module with --sign-key pkcs11:..., or --sign-command" \
  "${cloud_signing[@]}" "${file_signing[@]}"

# start_authority MODE CERTIFICATE: the timestamp authority, waited for until it listens;
# its URL in timestamp_url.
printf '%s\n' '[ tsa ]' 'default_tsa = tsa_config' '[ tsa_config ]' "serial = $tmp/tsa-serial" \
  'crypto_device = builtin' 'default_policy = 1.2.3.4.1' 'digests = sha256' 'signer_digest = sha256' \
  'accuracy = secs:1' 'ordering = yes' 'tsa_name = no' 'ess_cert_id_chain = no' 'ess_cert_id_alg = sha256' \
  >"$tmp/tsa.cnf"
echo 01 >"$tmp/tsa-serial"
start_authority() {
  stop_authority
  mkdir -p "$tmp/authority"
  exec {authority_output}< <(exec python3 "$scripts/timestamp-authority.py" "$1" "$tmp/tsa.cnf" \
    "$tmp/$2-cert.pem" "$tmp/$2-key.pem" "$tmp/authority")
  authority_pid=$!
  local port
  read -r -u "$authority_output" port || { fail "the timestamp authority did not start"; exit 1; }
  exec {authority_output}<&-
  timestamp_url=http://127.0.0.1:$port/
}
# carries_timestamp FILE: its timestamp verifies against the authority's certificate and
# holds a time the authority gave.
carries_timestamp() {
  verify "$1" -TSA-CAfile "$tmp/tsa-cert.pem" || { fail "$1 does not verify: $(cat "$tmp/verify.out")"; return; }
  grep -q 'Timestamp Server Signature verification: ok' "$tmp/verify.out" ||
    fail "the timestamp of $1 does not verify: $(cat "$tmp/verify.out")"
  local time
  time=$(sed -n 's/^\tTimestamp time: //p' "$tmp/verify.out" | head -1)
  [[ -n $time ]] && grep -qxF "$time" "$tmp/authority/times" ||
    fail "$1 carries no time of the authority (\"$time\"; it gave $(tr '\n' ';' <"$tmp/authority/times"))"
}

start_authority answer tsa
stamping=(--timestamp-url "$timestamp_url" --timestamp-ca "$tmp/tsa-cert.pem")
run_tool "${image_options[@]}" "${package_options[@]}" "${file_signing[@]}" "${stamping[@]}" --dest "$tmp/stamped"
((status == 0)) || fail "the timestamped package was not made ($status): $output"
carries_timestamp "$tmp/stamped/Hello-1.2.3.msi"
msiextract -C "$tmp/stamped-extracted" "$tmp/stamped/Hello-1.2.3.msi" >/dev/null
carries_timestamp "$tmp/stamped-extracted/Hello/Hello.exe"
run_tool "${image_options[@]}" "${cloud_signing[@]}" "${stamping[@]}" --dest "$tmp/stamped-image"
((status == 0)) || fail "the image the command signed was not timestamped ($status): $output"
carries_timestamp "$tmp/stamped-image/Hello.exe"
refused "The signature of Hello.exe does not verify: its timestamp's signature does not verify against the system's roots (--timestamp-ca adds the roots of a timestamp authority)" \
  "${file_signing[@]}" --timestamp-url "$timestamp_url"

start_authority answer other-tsa
refused "The signature of Hello.exe does not verify: its timestamp's signature does not verify against the system's roots and those of $tmp/tsa-cert.pem (--timestamp-ca)" \
  "${file_signing[@]}" --timestamp-url "$timestamp_url" --timestamp-ca "$tmp/tsa-cert.pem"
start_authority other-request tsa
refused "The signature of Hello.exe does not verify: its timestamp was made for another file" \
  "${file_signing[@]}" --timestamp-url "$timestamp_url" --timestamp-ca "$tmp/tsa-cert.pem"
start_authority error tsa
refused "Timestamping Hello.exe failed: the timestamp server $timestamp_url could not be reached or answered with an error" \
  "${file_signing[@]}" --timestamp-url "$timestamp_url"
start_authority garbage tsa
refused "Timestamping Hello.exe failed: the timestamp server $timestamp_url answered with something that is no timestamp" \
  "${file_signing[@]}" --timestamp-url "$timestamp_url"
start_authority silent tsa
refused "Timestamping Hello.exe failed: the timestamp server $timestamp_url did not answer within 2 seconds (--timestamp-timeout)" \
  "${file_signing[@]}" --timestamp-url "$timestamp_url" --timestamp-timeout 2
! pgrep -f -- "-ts $timestamp_url" >/dev/null || fail "osslsigncode still waits on the silent server"
stop_authority
refused "Option --timestamp-timeout takes whole seconds from 1 to 3600, not \"0\"" \
  "${file_signing[@]}" --timestamp-url http://127.0.0.1:9/ --timestamp-timeout 0
refused "Option --timestamp-ca needs --timestamp-url" "${file_signing[@]}" --timestamp-ca "$tmp/tsa-cert.pem"

# Failures of file keys and certificates, first in a packager's words.
refused "Signing Hello.exe failed: the password in $tmp/wrong-password.txt (--sign-password-file) is wrong" \
  --sign-certs "$tmp/locked-cert.pem" --sign-key "$tmp/locked-key.pem" --sign-password-file "$tmp/wrong-password.txt"
refused "Signing Hello.exe failed: the key is encrypted: give its password with --sign-password-file" \
  --sign-certs "$tmp/locked-cert.pem" --sign-key "$tmp/locked-key.pem"
refused "Signing Hello.exe failed: the password in $tmp/wrong-password.txt (--sign-password-file) is wrong" \
  --sign-pkcs12 "$tmp/locked.pfx" --sign-password-file "$tmp/wrong-password.txt"
refused "Signing Hello.exe failed: the private key is not the key of the certificate $tmp/server-cert.pem" \
  --sign-certs "$tmp/server-cert.pem" --sign-key "$tmp/service-key.pem"
refused "The signature of Hello.exe does not verify: the certificate has expired" \
  --sign-certs "$tmp/expired-cert.pem" --sign-key "$tmp/dated-key.pem"
refused "The signature of Hello.exe does not verify: the certificate is not valid yet" \
  --sign-certs "$tmp/future-cert.pem" --sign-key "$tmp/dated-key.pem"
refused "The signature of Hello.exe does not verify: the certificate is not for code signing (its extended key usage lacks Code Signing)" \
  --sign-certs "$tmp/server-cert.pem" --sign-key "$tmp/server-key.pem"
short=$output
[[ $short == *"Unsupported Signer's certificate purpose XKU_CODE_SIGN"* && $short == *'--sign-verbose'* &&
  $short != *"Signer's certificate:"* ]] || fail "the short failure does not show the reason alone: $short"
refused "The signature of Hello.exe does not verify: the certificate is not for code signing (its extended key usage lacks Code Signing)" \
  --sign-certs "$tmp/server-cert.pem" --sign-key "$tmp/server-key.pem" --sign-verbose
[[ $output == *"Unsupported Signer's certificate purpose XKU_CODE_SIGN"* && $output == *"Signer's certificate:"* ]] ||
  fail "--sign-verbose does not show all of osslsigncode's report: $output"

finish_checks signing-services "a signing command signed the launcher and the package, timestamps of the test's authority were carried and checked, and every refusal said why and left nothing"
