#!/usr/bin/env bash
# Checks the DLL's export and import tables with objdump: it exports exactly the four entry points
# of an in-process server, undecorated, and imports from system DLLs only (no MinGW runtime DLL).
#
#   check-exports.sh OBJDUMP DLL
set -euo pipefail

objdump=$1 dll=$2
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

echo "exports: $exports"
echo "imports: $(tr '\n' ' ' <<<"$imports")"
exit $status
