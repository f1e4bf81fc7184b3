#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a script under Wine's cscript for a new file of a folder of its own and passes only when it
# exits 0 and prints exactly the lines of EXPECTED: cscript also exits 0, silently, when the script
# cannot be parsed or dies of an error.
#
#   run-script-output.sh WINE_RUN WINEDIR SCRIPT EXPECTED FOLDER
set -uo pipefail

wine_run=$1 winedir=$2 script=$3 expected=$4 folder=$5
windows_path() {
    local path
    path=$(realpath -m "$1")
    echo "Z:${path//\//\\}"
}

rm -rf "$folder"
mkdir -p "$folder"
file=$folder/alpha.txt
printf 'text\n' >"$file"

output=$("$wine_run" "$winedir" cscript.exe //nologo "$(windows_path "$script")" \
    "$(windows_path "$file")" 2>&1)
status=$?
output=${output//$'\r'/}
printf '%s\n' "$output"
if [[ $status -ne 0 ]]; then
    echo "run-script-output: cscript exited with $status" >&2
    exit 1
fi
if ! diff -u "$expected" <(printf '%s\n' "$output"); then
    echo "run-script-output: the script's output differs from $expected" >&2
    exit 1
fi
