# What the test scripts share for their checks, sourced by each: a failed check is said
# at once and counted, so that a script goes on and shows every fault in one run;
# finish_checks then gives the verdict. A script sets failure_context (say, the
# installation scope) to have it named in each failure.
failures=0
failure_context=

fail() {
  echo "FAILED${failure_context:+ ($failure_context)}: $*" >&2
  failures=$((failures + 1))
}

# finish_checks NAME SUMMARY: exits 1 after any failure; otherwise says what held.
finish_checks() {
  if ((failures > 0)); then
    echo "$1: $failures failure(s)" >&2
    exit 1
  fi
  echo "$1: $2"
}
