#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz tree (make fuzz-build), each for the given seconds on
# its corpus in tests/fuzz/corpus: what a run adds goes to BUILD/scratch/NAME, what
# crashes to BUILD/artifacts/NAME, the run's output to BUILD/logs/NAME.log. Exits
# non-zero when a target failed.
#
#   tools/fuzz.sh BUILD SECONDS [NAME...]    fuzz (every target when no name is given)
#   tools/fuzz.sh --merge BUILD [NAME...]    merge what the runs added into the corpora,
#                                            keeping only inputs that reach new branches
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fuzz_dir=$here/../tests/fuzz

merge=false
if [[ ${1:-} == --merge ]]; then
  merge=true
  shift
fi
build_dir=$(cd "${1:?the fuzz tree}" && pwd)
shift
if ! $merge; then
  seconds=${1:?seconds per target}
  shift
fi
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=($(ls "$fuzz_dir/corpus"))
fi

status=0
for name in "${targets[@]}"; do
  target=$build_dir/bin/fuzz-$name
  corpus=$fuzz_dir/corpus/$name
  scratch=$build_dir/scratch/$name
  mkdir -p "$scratch" "$build_dir/artifacts/$name" "$build_dir/logs"
  log=$build_dir/logs/$name.log
  if $merge; then
    "$target" -merge=1 "$corpus" "$scratch" >"$log" 2>&1 || { status=1; echo "fuzz: $name: merge failed, see $log"; continue; }
    echo "fuzz: $name: $(grep -a -o 'MERGE-OUTER: [0-9]* new files' "$log" || echo 'merged'); corpus: $(ls "$corpus" | wc -l) files"
    continue
  fi
  dictionary=()
  [[ -f $fuzz_dir/dictionaries/$name.dict ]] && dictionary=(-dict="$fuzz_dir/dictionaries/$name.dict")
  if "$target" -max_total_time="$seconds" -timeout=10 "${dictionary[@]}" \
      -artifact_prefix="$build_dir/artifacts/$name/" "$scratch" "$corpus" >"$log" 2>&1; then
    echo "fuzz: $name: nothing found in ${seconds}s ($(grep -a -o 'Done [0-9]* runs' "$log" | tr -dc '0-9') inputs)"
  else
    status=1
    echo "fuzz: $name: FAILED; the input is in $build_dir/artifacts/$name, the report in $log"
    grep -a -m 3 -E 'ERROR|runtime error|fuzz target:' "$log" | sed 's/^/fuzz:   /' || true
  fi
done
exit $status
