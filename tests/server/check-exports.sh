#!/usr/bin/env bash
# Checks the DLL's export and import tables with objdump: it exports exactly the four entry points
# of an in-process server, undecorated, imports from system DLLs only (no MinGW runtime DLL), and
# is no larger than its edition may be.
#
#   check-exports.sh OBJDUMP DLL MAX_BYTES
set -euo pipefail

objdump=$1 dll=$2 max_bytes=$3
table=$("$objdump" -p "$dll")

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
    sed -nE 's/^\s*\[ *[0-9]+\] +(.*)$/\1/p' | sort | tr '\n' ' ')
expected='DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer '
status=0
if [[ $exports != "$expected" ]]; then
    echo "FAIL: exports are '$exports', expected '$expected'" >&2
    status=1
fi

# The DLLs of Windows itself that a shell component may use.
system='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comctl32|msvcrt)\.dll$'
imports=$(sed -nE 's/^\s*DLL Name: (.*)$/\1/p' <<<"$table")
if [[ -z $imports ]]; then
    echo "FAIL: no import table found" >&2
    status=1
fi
while read -r name; do
    [[ -z $name ]] && continue
    if ! grep -qiE "$system" <<<"$name"; then
        echo "FAIL: imports $name, which is not a system DLL" >&2
        status=1
    fi
done <<<"$imports"

bytes=$(stat -c %s "$dll")
if [[ $bytes -gt $max_bytes ]]; then
    echo "FAIL: the stripped DLL has $bytes bytes, more than $max_bytes" >&2
    status=1
fi

echo "exports: $exports"
echo "imports: $(tr '\n' ' ' <<<"$imports")"
echo "size: $bytes bytes (at most $max_bytes)"
exit $status
