#!/usr/bin/env bash
# Makes sure the cross toolchain, Wine, the test tools and the native compilers (g++,
# and clang with its sanitizer and fuzzer runtimes) are on this machine.
# Idempotent and quick when everything is present; installs only what is missing,
# one line per step. The package manager's output goes to a log, shown only when a
# step fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

packages=(
  g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  zlib1g-dev
  openjdk-17-jdk-headless
  wine64
  wine
  xvfb
  xauth
  cmake
  ninja-build
  googletest
  libfmt-dev
  locales
  wixl
  msitools
  osslsigncode
  openssl
  zip
  softhsm2
  opensc
  libengine-pkcs11-openssl
  python3
  python3-pefile
  g++
  clang
  libclang-rt-14-dev
  clang-tidy-14
  clang-format-14
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "setup: these packages are missing: ${missing[*]}" >&2
  echo "setup: run as root, or install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

mkdir -p "$here/../build"
log="$(cd "$here/../build" && pwd)/setup.log"
: >"$log"

# step DESCRIPTION COMMAND...: one line for the step; the log when it fails.
step() {
  local description=$1
  shift
  echo "setup: $description"
  if ! "$@" >>"$log" 2>&1 </dev/null; then
    echo "setup: that failed; the log ($log) says:" >&2
    cat "$log" >&2
    exit 1
  fi
}

export DEBIAN_FRONTEND=noninteractive
echo "setup: missing: ${missing[*]}"
step "reading the package lists (apt-get update)" apt-get update
step "installing them (on a fresh machine: about 270 MB to download, 1.4 GB on disk, a few minutes)" \
  apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: done"
