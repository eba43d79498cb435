#!/usr/bin/env bash
# Pads a PE executable with zero bytes to the next multiple of 8, as an Authenticode
# signature pads the file before it appends itself, and sets its checksum for the new
# length. So the executable as shipped is what removing a signature from a signed copy
# gives back, byte for byte, and it has an even length, of which every reader of the
# checksum (osslsigncode's too, which leaves out an odd last byte) computes the same.
# Zero bytes add nothing to the checksum's sum of 16-bit words, only to its length term:
# the checksum the linker wrote grows by the bytes added. A file without a checksum
# (0) keeps none.
# Usage: tools/pad-executable.sh FILE.exe
set -euo pipefail
file=$1

# le32 OFFSET: the 32-bit little-endian number at OFFSET.
le32() { od -An -tu4 -j "$1" -N4 "$file" | tr -d ' '; }

size=$(stat -c %s "$file")
padding=$(((8 - size % 8) % 8))
((padding != 0)) || exit 0
# The checksum follows the PE signature, the file header (20 bytes) and 64 bytes of
# the optional header.
checksum_field=$(($(le32 60) + 4 + 20 + 64))
checksum=$(le32 "$checksum_field")
head -c "$padding" /dev/zero >>"$file"
if ((checksum != 0)); then
  checksum=$((checksum + padding))
  printf "$(printf '\\%03o' $((checksum & 255)) $((checksum >> 8 & 255)) \
    $((checksum >> 16 & 255)) $((checksum >> 24 & 255)))" |
    dd of="$file" bs=1 seek="$checksum_field" conv=notrunc status=none
fi
