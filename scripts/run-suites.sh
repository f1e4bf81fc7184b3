#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make test`'s runner: ctest in the host tree, then in both Windows trees at once. Each Windows
# suite has its own Wine prefix and Xvfb, so they do not meet; running them together halves the
# wall time, since much of a Wine test is waiting. While they run, every line carries its tree's
# name; at the end each tree's ctest summary follows as ctest printed it, the last tree's last.
#
#   run-suites.sh HOST_TREE WINDOWS_TREE... -- CTEST_ARGS...
set -uo pipefail

host=$1
shift
trees=()
while [[ $# -gt 0 && $1 != -- ]]; do
    trees+=("$1")
    shift
done
[[ $# -gt 0 ]] && shift
ctest_args=("$@")

status=0
(cd "$host" && ctest "${ctest_args[@]}") || status=1

logs=()
pids=()
for tree in "${trees[@]}"; do
    name=$(basename "$tree")
    log=$(cd "$tree" && pwd)/Testing/make-test.log
    mkdir -p "$tree/Testing"
    logs+=("$log")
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
    sed -n '/% tests passed/,$p' "${logs[$i]}"
done
exit $status
