#!/usr/bin/env bash
# Prints the time the build gives its outputs, in seconds since 1970: SOURCE_DATE_EPOCH
# when it is set, or else the time of the last commit of the sources, so that a plain
# build of a commit reproduces too. Prints nothing outside a git clone.
# Usage: tools/source-date-epoch.sh
set -euo pipefail
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  echo "$SOURCE_DATE_EPOCH"
else
  git -C "$(dirname "${BASH_SOURCE[0]}")" log -1 --format=%ct 2>/dev/null || true
fi
