#!/usr/bin/env bash
# The tree's C and C++ sources in the house format of .clang-format (clang-format 14):
#   tools/format.sh          reformats them in place
#   tools/format.sh --check  changes nothing and fails, naming the files, where one differs
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' '*.c')
if [[ "${1:-}" == "--check" ]]; then
  if ! clang-format-14 --dry-run -Werror "${sources[@]}" 2>/dev/null; then
    clang-format-14 --dry-run "${sources[@]}" 2>&1 | grep -oE '^[^:]+\.(cpp|h|c)' | sort -u |
      sed 's/^/format: not in the house format: /' >&2
    echo "format: run tools/format.sh (or make format) and commit the result" >&2
    exit 1
  fi
  echo "format: every source is in the house format"
else
  clang-format-14 -i "${sources[@]}"
fi
