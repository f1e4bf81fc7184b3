#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release step is reproducible on its own: two releases made from the same trees in different
# time zones, locales and umasks are identical file for file; no shipped file names a build path;
# every time in them is the source's date (or SOURCE_DATE_EPOCH's); a package's product code
# follows its version and its package code its content. And the comparison that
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
source_date=$here/../../scripts/source-date
epoch=$("$source_date" epoch)

# Every file the release ships, unpacked: the archive's entries, and each package's tables and
# streams with the files of its cabinet.
unpack_release() {
    local release=$1 into=$2 msi
    rm -rf "$into" && mkdir -p "$into/archive"
    cp "$release"/* "$into/"
    unzip -qq "$release/$archive" -d "$into/archive"
    for msi in "$release"/*.msi; do
        mkdir -p "$into/$(basename "$msi").dump" "$into/$(basename "$msi").files"
        msidump -d "$into/$(basename "$msi").dump" -t -s "$msi" >/dev/null
        (cd "$into/$(basename "$msi").files" && msiextract "$msi" >/dev/null)
    done
}
unpack_release "$workdir/first" "$workdir/unpacked"

step "no build path in any shipped file"
for path in "$(cd "$here/../.." && pwd)" "$(cd "$win32_tree" && pwd)" "$(cd "$win64_tree" && pwd)"; do
    named=$(grep -rlF -- "$path" "$workdir/unpacked" | sed "s|$workdir/unpacked/||")
    [[ -z $named ]] || fail "these files name $path: $named"
done
echo "no file names the source or a build folder"

step "every time in the release is the source's date"
# The archive's entries (zipinfo shows their DOS times as recorded), the packages' summary
# information, and each DLL's and demo host's PE time stamp.
recorded=$(date -u -d "@$epoch" '+%y-%b-%d %H:%M')
other_times=$(zipinfo "$workdir/first/$archive" | grep -E '^[-d]' | grep -vF " $recorded " || true)
[[ -z $other_times ]] || fail "archive entries not at the source's date ($recorded UTC): $other_times"
for msi in "$workdir/first"/*.msi; do
    for field in Created 'Last saved'; do
        stamped=$(msiinfo suminfo "$msi" | sed -n "s/^$field: //p")
        [[ $(date -u -d "$stamped" +%s) == "$epoch" ]] ||
            fail "$(basename "$msi"): $field is $stamped, not the source's date"
    done
done
for edition in x86:$win32_tree x64:$win64_tree; do
    for program in KelvoShellContext.dll KelvoShellContextDemo.exe; do
        shipped=${edition%%:*}/$program
        stamped=$(x86_64-w64-mingw32-objdump -p "$workdir/unpacked/archive/${archive%.zip}/$shipped" 2>/dev/null |
            sed -n 's/^Time\/Date[[:space:]]*//p' | head -n 1)
        # The tree's program was linked at the date its stamp file held then, which is the release's.
        [[ -n $stamped && $(TZ=UTC date -d "$stamped" +%s) == "$(<"${edition#*:}/source-date-epoch")" ]] ||
            fail "$shipped: PE time stamp '$stamped' is not its tree's source date"
    done
done
# An explicit SOURCE_DATE_EPOCH wins over the last commit's.
release explicit 022 SOURCE_DATE_EPOCH=1700000000
other_times=$(zipinfo "$workdir/explicit/$archive" | grep -E '^[-d]' | grep -vF ' 23-Nov-14 22:13 ' || true)
[[ -z $other_times ]] || fail "with SOURCE_DATE_EPOCH=1700000000 the archive holds other times: $other_times"
stamped=$(msiinfo suminfo "$workdir/explicit/$package" | sed -n 's/^Created: //p')
[[ $(date -u -d "$stamped" +%s) == 1700000000 ]] || fail "with SOURCE_DATE_EPOCH the package was created $stamped"
echo "the archive, the packages, the DLLs and the demo hosts carry $(date -u -d "@$epoch") and nothing else"

step "a package's product code follows its version, its package code its content"
codes() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
dll32=$workdir/unpacked/archive/${archive%.zip}/x86/KelvoShellContext.dll
cp "$dll32" "$workdir/changed.dll"
printf '\x7f' | dd of="$workdir/changed.dll" bs=1 seek=1024 conv=notrunc status=none
version=${package#KelvoShellContext-}
version=${version%-x86.msi}
make_msi=$here/../../packaging/make-msi.sh
"$make_msi" x86 "$version" "$workdir/again.msi" "$dll32" >/dev/null
"$make_msi" x86 "$version" "$workdir/changed.msi" "$workdir/changed.dll" >/dev/null
mapfile -t released < <(codes "$workdir/first/$package")
mapfile -t again < <(codes "$workdir/again.msi")
mapfile -t changed < <(codes "$workdir/changed.msi")
[[ ${#released[@]} -eq 2 ]] || fail "no product and package code read from $package"
[[ ${again[*]} == "${released[*]}" ]] || fail "the same DLL gave other codes: ${again[*]} (released: ${released[*]})"
[[ ${changed[0]} == "${released[0]}" ]] || fail "a changed DLL of the same version changed the product code"
[[ ${changed[1]} != "${released[1]}" ]] || fail "a changed DLL kept the package code ${released[1]}"
echo "product ${released[0]}, package ${released[1]}; with a changed DLL, package ${changed[1]}"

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
