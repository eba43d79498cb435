#!/usr/bin/env bash
# The pages a packager reads stay true to the tool: docs/packaging.md names every option
# that the image tool's --help lists, and every relative link and picture of README.md and
# the pages of docs/ leads to a file of the repository.
# Usage: tests/scripts/user-pages.sh SOURCE_DIR IMAGE_TOOL
set -euo pipefail
source_dir=$(cd "$1" && pwd)
tool=$2
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"

mapfile -t options < <("$tool" --help | grep -o -- '--[a-z][a-z0-9-]*' | LC_ALL=C sort -u)
((${#options[@]} > 10)) || fail "--help lists hardly any option: ${options[*]}"
for option in "${options[@]}"; do
  grep -q -- "\`$option\b" "$source_dir/docs/packaging.md" ||
    fail "docs/packaging.md does not name $option, which --help lists"
done

# Markdown links and pictures outside code: ](target), the target relative to the page,
# without its #anchor; addresses with a scheme and anchors within the page are not files.
for page in "$source_dir/README.md" "$source_dir"/docs/*.md; do
  while read -r target; do
    target=${target%%#*}
    [[ -z $target || $target == *://* ]] && continue
    [[ -e $(dirname "$page")/$target ]] || fail "${page#"$source_dir"/} leads to $target, which is missing"
  done < <(awk '/^ *```/ { code = !code; next } !code { gsub(/`[^`]*`/, ""); print }' "$page" |
    grep -o '](\([^)]*\))' | sed 's/^](//; s/)$//')
done

finish_checks user-pages "docs/packaging.md names the ${#options[@]} options of --help, and the pages' links lead to files"
