#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a script that opens the shell's menu with ShowMenu (examples/ShowMenu.vbs or ShowMenu.js)
# under Wine's cscript, for two files of a folder of its own, while KeySender, a program of its
# own, puts the cursor at a point, waits for the menu there, chooses "&Delete" by its access key
# and answers the shell's confirmation with Yes. Passes when both exit 0, the files are gone and
# the script printed the delete command as its choice (cscript also exits 0, silently, when the
# script cannot be parsed or dies of an error). KEY "none" is for a script that shows no menu but
# deletes by verb: KeySender then only answers the confirmation. VERB, when given, goes before the
# files on the script's command line (examples/InvokeVerb.vbs takes the verb first).
#
#   run-menu-script.sh WINE_RUN WINEDIR KEY_SENDER SCRIPT FOLDER [KEY [VERB]]
set -uo pipefail

wine_run=$1 winedir=$2 key_sender=$3 script=$4 folder=$5 key=${6:-d} verb=${7:-}
cursor=(--cursor 800 500)
[[ $key == none ]] && cursor=()
windows_path() {
    local path
    path=$(realpath -m "$1")
    echo "Z:${path//\//\\}"
}

rm -rf "$folder" "$folder.ready"
mkdir -p "$folder"
files=("$folder/alpha.txt" "$folder/beta.txt")
for file in "${files[@]}"; do printf 'text\n' >"$file"; done

KELVO_TIMEOUT=90 "$wine_run" "$winedir" "$key_sender" "${cursor[@]}" \
    --ready "$(windows_path "$folder.ready")" --answer yes "$key" >"$folder.keys" 2>&1 &
sender=$!
for ((tenth = 0; tenth < 300; tenth++)); do
    [[ -e $folder.ready ]] && break
    sleep 0.1
done
if [[ ! -e $folder.ready ]]; then
    kill "$sender" 2>/dev/null
    wait "$sender"
    cat "$folder.keys"
    echo "run-menu-script: KeySender did not start" >&2
    exit 1
fi

output=$(KELVO_TIMEOUT=90 "$wine_run" "$winedir" cscript.exe //nologo "$(windows_path "$script")" \
    ${verb:+"$verb"} "$(windows_path "${files[0]}")" "$(windows_path "${files[1]}")" 2>&1)
status=$?
wait "$sender"
sender_status=$?
output=${output//$'\r'/}
printf '%s\n' "$output"
cat "$folder.keys"

failed=0
fail() {
    echo "run-menu-script: $*" >&2
    failed=1
}
[[ $status -eq 0 ]] || fail "cscript exited with $status"
[[ $sender_status -eq 0 ]] || fail "KeySender exited with $sender_status"
required=("ChosenVerb: delete" "ChosenText: &Delete" "Flags: DeleteClick")
# A script that reports the host item at all must report none.
grep -q '^ChosenHostItem:' <<<"$output" && required+=("ChosenHostItem: 0")
for line in "${required[@]}"; do
    grep -qxF -- "$line" <<<"$output" || fail "the script did not print \"$line\""
done
for file in "${files[@]}"; do
    [[ ! -e $file ]] || fail "$file is still there"
done
exit $failed
