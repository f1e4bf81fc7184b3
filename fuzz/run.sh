#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs each fuzz target for a bounded time on its committed seeds and prints what it reached.
# Usage: fuzz/run.sh BUILD_DIR SECONDS. New inputs land in BUILD_DIR/corpus/<target>; a crash
# leaves its input in BUILD_DIR/artifacts and makes the script fail.
set -uo pipefail

build=$1
seconds=${2:-60}
source_dir=$(cd "$(dirname "$0")" && pwd)
targets=(item_id_list path_array twips menu_arguments)

mkdir -p "$build/artifacts" "$build/logs"
status=0
summary=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    log="$build/logs/$target.log"
    mkdir -p "$corpus"
    echo "fuzz: $target for ${seconds}s"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$corpus" "$source_dir/corpus/$target" >"$log" 2>&1
    rc=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    units=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
    line=$(printf '%-14s executions %-10s coverage %-5s features %-6s corpus %s' \
        "$target" "${executions:-?}" "${cov:-?}" "${features:-?}" "${units:-?}")
    if [[ $rc -ne 0 ]]; then
        status=1
        line+="  FAILED (exit $rc; see $log and $build/artifacts)"
        tail -n 30 "$log"
    fi
    summary+=("$line")
done

echo
echo "fuzz summary (${seconds}s per target; coverage = instrumented edges reached):"
printf '  %s\n' "${summary[@]}"
exit $status
