#!/usr/bin/env bash
# Makes sure the cross toolchain, Wine and the test tools are on this machine.
# Idempotent and quick when everything is present; installs only what is missing.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64
  wine64
  wine
  xvfb
  xauth
  cmake
  ninja-build
  googletest
  icoutils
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

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
echo "setup: done"
