#!/usr/bin/env bash
# The native image tool stopped from outside: SIGTERM, SIGINT and SIGHUP, sent to the
# tool or to its process group (as a CI job's cancellation and Ctrl+C send them), while
# it copies and while wixl runs. Each time the tool ends with 128 and the signal's
# number and says it was stopped, wixl ends with it, and the staging directory and the
# parents made for DEST are gone while a parent that another job filled meanwhile stays.
# The moments are conditions, never times: a stand-in read(2) that announces the copy of
# one file and waits for a signal there, and a stand-in wixl, which takes wixl's
# arguments, writes part of its package, announces itself and waits until it is ended.
# A later run removes the staging directory of a run that was killed (SIGKILL).
# Usage: tests/scripts/image-tool-stops.sh BUILD_DIR HOST_BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
host_build_dir=$(cd "$2" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/script-checks.sh"
tool=$host_build_dir/bin/stovel-image
launcher=$build_dir/bin/stovel-launcher.exe
require_built image-tool-stops "$tool" "$launcher"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stovel-stops.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/in/lib" "$tmp/bin" "$tmp/out"
echo 'a library' >"$tmp/in/lib/a.jar"
echo 'the file whose copy waits' >"$tmp/in/lib/slow.jar"

# The stand-in read: the first read of slow.jar writes to the announcement FIFO and
# waits for a signal (sigsuspend, with the stop signals blocked until then, so that
# none slips in between), then reads on as read(2) does.
cat >"$tmp/slow-read.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

ssize_t read(int fd, void *buffer, size_t count) {
    static int announced;
    ssize_t (*next)(int, void *, size_t) = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (!announced && length > 9 && memcmp(target + length - 9, "/slow.jar", 9) == 0) {
        announced = 1;
        sigset_t stops, previous, none;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGHUP);
        sigprocmask(SIG_BLOCK, &stops, &previous);
        int announcement = open(getenv("STOVEL_TEST_ANNOUNCE"), O_WRONLY);
        if (write(announcement, "copying\n", 8) != 8) {
            abort();
        }
        close(announcement);
        sigemptyset(&none);
        sigsuspend(&none);
        sigprocmask(SIG_SETMASK, &previous, NULL);
    }
    return next(fd, buffer, count);
}
EOF
cc -shared -fPIC -o "$tmp/slow-read.so" "$tmp/slow-read.c" -ldl
# The loader splits LD_PRELOAD at blanks, which the test's directory may hold (TMPDIR):
# the stand-in is named alone there and found through LD_LIBRARY_PATH.
library_path=$tmp${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
# The stand-in wixl: wixl's command line (-a x64 -o PACKAGE SOURCE), part of a package
# written, its process id announced; it waits until it is ended.
cat >"$tmp/bin/wixl" <<'EOF'
#!/bin/bash
[[ $1 == -a && $3 == -o && -f $5 ]] || { echo "wixl: unexpected arguments: $*" >&2; exit 2; }
head -c 65536 /dev/zero >"$4"
echo $$ >"$STOVEL_TEST_ANNOUNCE"
exec tail -f /dev/null
EOF
chmod +x "$tmp/bin/wixl"

image=(--launcher "$launcher" --name Demo --copy "$tmp/in/lib" --app-version 1.0.0 --vendor V --product-name P
  --runtime-dir-value runtime --main-class org.example.Main --main-class-elsewhere)
package=(--type msi --upgrade-code 0B9C3F4E-2D1A-4E5F-8A7B-6C5D4E3F2A1B)

# announcement FIFO: a FIFO the stand-ins write a line to, held open on descriptor 3
# (so that they never wait for a reader).
announcement() {
  rm -f "$1"
  mkfifo "$1"
  exec 3<>"$1"
}
# wait_for PID: the stand-in's line (a process id for wixl), or "ended" when the tool
# ended without one; sets said.
wait_for() {
  { tail --pid="$1" -f /dev/null; echo ended >&3; } &
  read -r said <&3
}

# stopped CASE SIGNAL TARGET MOMENT: runs the tool into DEST under parents it makes
# (out/CASE/made/...) beside a folder another job fills meanwhile (out/CASE/other), sends
# the signal to the tool or its group at the moment (copy, wixl) and checks the result.
stopped() {
  local name=$1 signal=$2 target=$3 moment=$4
  local announce=$tmp/announce-$name dest=$tmp/out/$name/made/deeper/image
  local args=("${image[@]}" --dest "$dest") preload=
  if [[ $moment == copy ]]; then
    preload=slow-read.so
  else
    args=("${image[@]}" "${package[@]}" --dest "$dest")
  fi
  announcement "$announce"
  local before other
  before=$(tree_snapshot "$tmp/out")
  set -m
  STOVEL_TEST_ANNOUNCE=$announce LD_LIBRARY_PATH=$library_path LD_PRELOAD=$preload ASAN_OPTIONS=verify_asan_link_order=0 \
    PATH="$tmp/bin:$PATH" "$tool" "${args[@]}" >"$tmp/$name.out" 2>&1 </dev/null &
  local pid=$!
  set +m
  wait_for "$pid"
  if [[ $said == ended ]]; then
    fail "$name: the tool ended before the $moment: $(cat "$tmp/$name.out")"
    wait "$pid" || true
    return
  fi
  mkdir -p "$tmp/out/$name/other" && echo 'another job' >"$tmp/out/$name/other/notes.txt"
  other=$(tree_snapshot "$tmp/out/$name/other")
  if [[ $target == group ]]; then kill "-$signal" -- "-$pid"; else kill "-$signal" "$pid"; fi
  local status=0
  wait "$pid" || status=$?
  local expected=$((128 + $(kill -l "$signal")))
  ((status == expected)) || fail "$name: exit status $status, not $expected: $(cat "$tmp/$name.out")"
  grep -q "Stopped by SIG$signal" "$tmp/$name.out" || fail "$name: no word of the stop: $(cat "$tmp/$name.out")"
  if [[ $moment == wixl ]] && kill -0 "$said" 2>/dev/null; then
    fail "$name: wixl outlived the tool"
    kill -KILL "$said"
  fi
  # The other job's folder, and the parent it kept, as the job left them; around them
  # all as it was.
  check_unchanged "$name: the stop" "$tmp/out/$name/other" "$other"
  [[ $(ls -A "$tmp/out/$name") == other ]] || fail "$name: left behind: $(ls -A "$tmp/out/$name" | tr '\n' ' ')"
  rm -r "${tmp:?}/out/$name"
  check_nothing_left "$name: the stop" "$tmp/out" "$before"
}

stopped term-copy TERM tool copy
stopped int-group-copy INT group copy
stopped hup-wixl HUP tool wixl
stopped term-group-wixl TERM group wixl

# A run killed outright leaves its staging directory; the next run into the same place
# removes it, and leaves alone the one of a process that still runs.
announce=$tmp/announce-killed
announcement "$announce"
STOVEL_TEST_ANNOUNCE=$announce LD_LIBRARY_PATH=$library_path LD_PRELOAD=slow-read.so ASAN_OPTIONS=verify_asan_link_order=0 \
  "$tool" "${image[@]}" --dest "$tmp/out/killed/image" >/dev/null 2>&1 </dev/null &
killed=$!
wait_for "$killed"
[[ $said == copying ]] || fail "killed: the tool ended before the copy"
kill -KILL "$killed"
wait "$killed" || true
stale=$(cd "$tmp/out/killed" && echo .stovel-staging-*)
[[ -d $tmp/out/killed/$stale ]] || fail "killed: no staging directory left to try the clean-up on"
# .stovel-staging-OWNER-PID-N: the same owner for a process that still runs (this
# script), another owner (a machine or container whose processes cannot be asked) for
# the id of the killed one.
owner=${stale#.stovel-staging-}
owner=${owner%%-*}
other_owner=$( [[ $owner == 00000000 ]] && echo 11111111 || echo 00000000)
mkdir "$tmp/out/killed/.stovel-staging-$owner-$$-0" "$tmp/out/killed/.stovel-staging-$other_owner-$killed-0"
status=0
"$tool" "${image[@]}" --dest "$tmp/out/killed/image" >"$tmp/later.out" 2>&1 </dev/null || status=$?
((status == 0)) || fail "the later run failed ($status): $(cat "$tmp/later.out")"
left=$(cd "$tmp/out/killed" && echo .stovel-staging-* image)
[[ $left == ".stovel-staging-$other_owner-$killed-0 .stovel-staging-$owner-$$-0 image" ||
  $left == ".stovel-staging-$owner-$$-0 .stovel-staging-$other_owner-$killed-0 image" ]] ||
  fail "the later run left: $left"

finish_checks "image-tool-stops" "every stop ended the tool and its wixl, and left only what others made"
