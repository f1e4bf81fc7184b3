#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/wine-session leaves a machine as it found it: the Xvfb and the Wine server that a run
# started end with the run, whether it succeeds, fails or is interrupted, and its exit code is the
# command's; an Xvfb and a server that were running before it are left alone.
#
#   wine-session-test.sh SCRIPTS_DIR WINEDIR
set -uo pipefail

scripts=$1
winedir=$(realpath -m "$2")
session=$scripts/wine-session
wine_run=$scripts/wine-run

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
step() { echo "== $*"; }

alive() { [[ -n $1 ]] && kill -0 "$1" 2>/dev/null; }

# The prefix's Wine server: the process whose folder is named for the prefix.
server_pid() {
    local name pid
    [[ -d $winedir/prefix ]] || return 0
    name=$(printf 'server-%x-%x' "$(stat -c %d "$winedir/prefix")" "$(stat -c %i "$winedir/prefix")")
    for pid in $(pgrep '^wineserver'); do
        [[ $(readlink "/proc/$pid/cwd" 2>/dev/null) == */"$name" ]] && echo "$pid"
    done
}

# A command for the session: one Wine program, then what it started is written down.
record='"$0" "$1" cmd /c exit 0 >/dev/null 2>&1; cat "$1/xvfb.pid" >"$1/seen.xvfb"'

mkdir -p "$winedir"
echo win32 >"$winedir/arch"
rm -f "$winedir/seen.xvfb"

step "a failing command: its exit code, and nothing of it left running"
(unset DISPLAY && "$session" "$winedir" -- bash -c "$record; exit 3" "$wine_run" "$winedir")
status=$?
[[ $status -eq 3 ]] || fail "the session exited with $status, not the command's 3"
xvfb=$(cat "$winedir/seen.xvfb" 2>/dev/null)
[[ -n $xvfb ]] || fail "the command started no Xvfb: nothing was tested"
alive "$xvfb" && fail "the Xvfb the run started ($xvfb) is still running"
[[ -z $(server_pid) ]] || fail "the prefix's Wine server is still running"

step "an interrupted run ends what it started too"
rm -f "$winedir/seen.xvfb"
(unset DISPLAY && exec setsid "$session" "$winedir" -- \
    bash -c "$record; sleep 60" "$wine_run" "$winedir") &
runner=$!
for _ in {1..300}; do [[ -s $winedir/seen.xvfb ]] && break; sleep 0.1; done
xvfb=$(cat "$winedir/seen.xvfb" 2>/dev/null)
# As a terminal's Ctrl-C does: SIGINT to the run's whole process group.
kill -INT -- "-$runner" 2>/dev/null
wait "$runner"
status=$?
[[ $status -ne 0 ]] || fail "the interrupted session exited with 0"
[[ -n $xvfb ]] || fail "the interrupted command started no Xvfb: nothing was tested"
alive "$xvfb" && fail "the Xvfb of the interrupted run ($xvfb) is still running"
[[ -z $(server_pid) ]] || fail "the prefix's Wine server is still running after the interrupt"

step "what was running before the run stays running"
(unset DISPLAY && "$wine_run" "$winedir" cmd /c exit 0 >/dev/null 2>&1)
before_xvfb=$(cat "$winedir/xvfb.pid" 2>/dev/null)
before_server=$(server_pid)
alive "$before_xvfb" && [[ -n $before_server ]] || fail "wine-run left no Xvfb and server to keep"
(unset DISPLAY && "$session" "$winedir" -- "$wine_run" "$winedir" cmd /c exit 0 >/dev/null 2>&1) ||
    fail "the session around a passing program failed"
alive "$before_xvfb" || fail "the Xvfb that was running before the run was ended"
[[ $(server_pid) == "$before_server" ]] || fail "the Wine server that was running before was ended"
# This test's own leftovers go.
WINEPREFIX=$winedir/prefix wineserver -k 2>/dev/null
kill "$before_xvfb" 2>/dev/null

if [[ $failures -ne 0 ]]; then
    echo "wine-session: $failures check(s) failed" >&2
    exit 1
fi
echo "wine-session: ok"
