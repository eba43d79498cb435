#!/usr/bin/env bash
# Until the demonstration image exists, says what was built.
set -euo pipefail
build_dir=${1:-build}
echo "Built:"
ls -1 "$build_dir/bin"/*.exe
