#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release step is reproducible on its own: two releases made from the same trees in different
# time zones, locales and umasks are identical file for file. And the comparison that
# `make reproduce` ends with names what differs when a difference is planted: an archive whose
# times follow the local time zone, a changed byte of a DLL inside the archive, a changed table of
# a package, a file only one release has.
#
#   release-comparison.sh WORKDIR WIN32_TREE WIN64_TREE
set -uo pipefail

workdir=$1 win32_tree=$2 win64_tree=$3
here=$(cd "$(dirname "$0")" && pwd)
make_dist=$here/../../packaging/make-dist.sh
compare=$here/../../packaging/compare-releases.sh
# shellcheck source=../server/script-support.sh
source "$here/../server/script-support.sh"

rm -rf "$workdir"
mkdir -p "$workdir"

# release NAME UMASK SETTINGS...: make-dist.sh into WORKDIR/NAME with that umask and settings.
release() {
    local name=$1 mask=$2
    shift 2
    (umask "$mask" && env "$@" bash "$make_dist" "$win32_tree" "$win64_tree" "$workdir/$name") \
        >"$workdir/$name.log" 2>&1 || { fail "the release $name failed:"; cat "$workdir/$name.log" >&2; }
}

step "two releases in different time zones, locales and umasks"
release first 022 TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8
release second 077 TZ=Pacific/Kiritimati LC_ALL= LANG=de_DE.UTF-8 LANGUAGE=de
[[ $failures -eq 0 ]] || finish release-comparison
if output=$(bash "$compare" "$workdir/first" "$workdir/second"); then
    echo "$output" | tail -n 1
else
    fail "the two releases differ:"
    echo "$output" >&2
fi
archive=$(cd "$workdir/first" && ls -- *.zip)
package=$(cd "$workdir/first" && ls -- *-x86.msi)

# The archive of the planted release, opened for changing and made again (entries sorted, as the
# release makes it) with the given time zone.
open_archive() {
    rm -rf "$workdir/open" && mkdir -p "$workdir/open"
    unzip -qq "$workdir/planted/$archive" -d "$workdir/open"
}
remake_archive() {
    rm "$workdir/planted/$archive"
    (cd "$workdir/open" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort |
        TZ=$1 zip -qX -@ "$workdir/planted/$archive")
}
plant_zone_times() {
    open_archive
    remake_archive America/New_York
}
plant_dll_byte() {
    open_archive
    local dll
    dll=$(find "$workdir/open" -path '*/x64/KelvoShellContext.dll')
    printf '\x7f' | dd of="$dll" bs=1 seek=1024 conv=notrunc status=none
    touch -r "$(dirname "$dll")/KelvoShellContext.tlb" "$dll"
    remake_archive UTC
}
plant_package_table() {
    msibuild "$workdir/planted/$package" \
        -q "UPDATE Property SET Value = 'Someone else' WHERE Property = 'Manufacturer'"
}
plant_missing_file() { rm "$workdir/planted/SHA256SUMS"; }

step "planted differences are named"
# A case a line: the plant, and what the comparison must name.
while IFS='|' read -r plant expected; do
    rm -rf "$workdir/planted"
    cp -a "$workdir/second" "$workdir/planted"
    "$plant"
    if output=$(bash "$compare" "$workdir/first" "$workdir/planted"); then
        fail "$plant: the comparison found no difference"
    elif ! grep -qF -- "$expected" <<<"$output"; then
        fail "$plant: the comparison does not name '$expected':"
        echo "$output" >&2
    else
        echo "$plant: named ($(grep -F -- "$expected" <<<"$output" | head -n 1 | sed 's/^ *//'))"
    fi
done <<EOF
plant_zone_times|differs: $archive
plant_zone_times|what the archive records of them (times, permissions) differs
plant_dll_byte|x64/KelvoShellContext.dll
plant_package_table|Property.idt
plant_missing_file|only in $workdir/first: SHA256SUMS
EOF

finish release-comparison
