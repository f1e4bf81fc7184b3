#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make test`'s runner: the host tree built and its ctest run, then each Windows tree built in
# turn, its suite started as soon as its tree is built, so that the 32-bit suite runs while the
# 64-bit tree builds: much of a Wine test is waiting, and on a machine of two cores the 64-bit
# build is as long as a suite. Each Windows suite has its own Wine prefixes and, the display being
# unset for them, its own Xvfb for each prefix (wine-run starts one per prefix), so that they do
# not meet one another or a developer's desktop. While they run, every line carries its tree's
# name; at the end each tree's ctest summary follows as ctest printed it, the last tree's last.
#
#   run-suites.sh JOBS HOST_TREE WINDOWS_TREE... -- CTEST_ARGS...
# JOBS: the build's parallel jobs.
set -uo pipefail

jobs=$1
host=$2
shift 2
trees=()
while [[ $# -gt 0 && $1 != -- ]]; do
    trees+=("$1")
    shift
done
[[ $# -gt 0 ]] && shift
ctest_args=("$@")

status=0
if cmake --build "$host" -j "$jobs"; then
    (cd "$host" && ctest "${ctest_args[@]}") || status=1
else
    status=1
fi

unset DISPLAY
logs=()
pids=()
for tree in "${trees[@]}"; do
    name=$(basename "$tree")
    mkdir -p "$tree/Testing"
    log=$(cd "$tree" && pwd)/Testing/make-test.log
    logs+=("$log")
    # A later tree's build may read an earlier one's files, never the reverse.
    if ! cmake --build "$tree" -j "$jobs" 2>&1 | sed -u "s/^/[$name build] /"; then
        echo "[$name] the build failed; its suite does not run" | tee "$log"
        status=1
        continue
    fi
    (
        cd "$tree" && ctest "${ctest_args[@]}" 2>&1 | tee "$log" | sed -u "s/^/[$name] /"
        exit "${PIPESTATUS[0]}"
    ) &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done

# The summary: from ctest's "% tests passed" line to its end, for each tree.
for i in "${!trees[@]}"; do
    echo
    echo "== $(basename "${trees[$i]}") =="
    if grep -q '% tests passed' "${logs[$i]}"; then
        sed -n '/% tests passed/,$p' "${logs[$i]}"
    else
        cat "${logs[$i]}"
    fi
done
exit $status
