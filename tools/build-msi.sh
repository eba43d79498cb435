#!/usr/bin/env bash
# Builds a Windows Installer package (MSI) from the WiX source that
# "stovel-image.exe --wix-source" wrote, with wixl (Debian package wixl, from msitools).
# wixl ends successfully after warnings too, and a warning means a package that is not
# what the source says, so any output of wixl on standard error fails the build.
# wixl writes the package's texts in code page 1252 into a database that names no code
# page, which each system would read in its own; msibuild (msitools) then declares 1252.
# (stovel-image --type msi also makes the package reproducible; this script does not.)
# Usage: tools/build-msi.sh SOURCE.wxs [PACKAGE.msi]   (default: SOURCE with .msi)
set -euo pipefail
if (($# < 1 || $# > 2)); then
  echo "usage: $0 SOURCE.wxs [PACKAGE.msi]" >&2
  exit 2
fi
source=$1
package=${2:-${source%.wxs}.msi}
messages=$(mktemp)
trap 'rm -f "$messages"' EXIT

status=0
wixl -a x64 -o "$package" "$source" 2>"$messages" || status=$?
if ((status != 0)) || [[ -s "$messages" ]]; then
  cat "$messages" >&2
  rm -f "$package"
  echo "build-msi: wixl did not build $source cleanly (exit code $status); no package written" >&2
  exit 1
fi
printf '\n\n1252\t_ForceCodepage\n' >"$messages.idt"
trap 'rm -f "$messages" "$messages.idt"' EXIT
if ! msibuild "$package" -i "$messages.idt" 2>"$messages" || [[ -s "$messages" ]]; then
  cat "$messages" >&2
  rm -f "$package"
  echo "build-msi: msibuild could not declare the code page of $package; no package written" >&2
  exit 1
fi
echo "build-msi: built $package"
