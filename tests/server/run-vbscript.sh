#!/usr/bin/env bash
# Runs a VBScript under Wine's cscript and passes only when it exits 0 and prints its success
# line: cscript also exits 0, silently, when the script cannot be parsed or dies of an error.
#
#   run-vbscript.sh WINE_RUN WINEDIR SCRIPT SUCCESS_LINE
set -uo pipefail

wine_run=$1 winedir=$2 script=$3 success=$4
windows_script="Z:${script//\//\\}"

output=$("$wine_run" "$winedir" cscript.exe //nologo "$windows_script" 2>&1)
status=$?
printf '%s\n' "$output"
if [[ $status -ne 0 ]]; then
    echo "run-vbscript: cscript exited with $status" >&2
    exit 1
fi
if ! grep -qxF -- "$success" <<<"${output//$'\r'/}"; then
    echo "run-vbscript: the script did not print \"$success\"" >&2
    exit 1
fi
