#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The KelvoShellContext.dll of one edition out of an MSI package: the build takes the 1.0
# release's DLLs from its packages kept as test data (data/), for the tests that run 1.0 beside
# or before this version. The edition is told by the PE header's machine, not by the folder that
# msiextract happens to make of the package's directories.
#
#   extract-dll.sh PACKAGE.msi win32|win64 OUTPUT.dll
set -euo pipefail

package=$1 edition=$2 output=$3
case $edition in
    win32) machine=014c ;;
    win64) machine=8664 ;;
    *) echo "usage: $0 PACKAGE.msi win32|win64 OUTPUT.dll" >&2 && exit 2 ;;
esac

# A little-endian number of BYTES bytes at OFFSET in FILE, as hexadecimal digits.
number_at() {
    od -An -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n' | fold -w2 | tac | tr -d '\n'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
msiextract -C "$work" "$package" >/dev/null
found=()
while IFS= read -r -d '' dll; do
    header=$((16#$(number_at "$dll" 60 4)))
    [[ $(number_at "$dll" "$((header + 4))" 2) == "$machine" ]] && found+=("$dll")
done < <(find "$work" -type f -name KelvoShellContext.dll -print0)
[[ ${#found[@]} -eq 1 ]] ||
    { echo "extract-dll: $package holds ${#found[@]} $edition DLLs, not one" >&2; exit 1; }
mkdir -p "$(dirname "$output")"
cp "${found[0]}" "$output"
