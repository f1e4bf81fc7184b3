#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares two releases (two `make dist` folders) file by file and names every file that differs
# or that only one of them has. For an archive it names the entries that differ, or says that
# only what it records of them (times, permissions, order) does; for an MSI package, the tables
# and streams that differ. Exit 0 when every file is identical, 1 otherwise.
#
#   compare-releases.sh FIRST SECOND
set -euo pipefail

first=$(cd "$1" && pwd)
second=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files_of() {
    (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

# diff -rq's lines for two folders unpacked under $work/1 and $work/2, in the terms of this report.
inner_differences() {
    diff -rq "$work/1" "$work/2" | sed -e "s|^Files $work/1/\(.*\) and .* differ\$|differs: \1|" \
        -e "s|^Only in $work/1/*\(.*\): |only in the first: \1/|" \
        -e "s|^Only in $work/2/*\(.*\): |only in the second: \1/|" -e 's|: /|: |' || true
}

# What differs inside two archives, a line each.
archive_differences() {
    mkdir -p "$work/1" "$work/2"
    unzip -qq -o "$1" -d "$work/1"
    unzip -qq -o "$2" -d "$work/2"
    local entries_differ=no
    if ! diff <(zipinfo -1 "$1") <(zipinfo -1 "$2") >/dev/null; then
        echo "the entries or their order differ"
        entries_differ=yes
    fi
    local differing
    differing=$(inner_differences)
    [[ -n $differing ]] && echo "$differing"
    [[ -z $differing && $entries_differ == no ]] &&
        echo "the same entries with the same bytes: what the archive records of them (times, permissions) differs"
    rm -rf "$work/1" "$work/2"
}

# What differs inside two MSI packages: the tables and streams msidump writes.
package_differences() {
    mkdir -p "$work/1" "$work/2"
    msidump -d "$work/1" -t -s "$1" >/dev/null
    msidump -d "$work/2" -t -s "$2" >/dev/null
    local differing
    differing=$(inner_differences)
    if [[ -n $differing ]]; then
        echo "$differing"
    else
        echo "the same tables and streams: the compound file around them differs"
    fi
    rm -rf "$work/1" "$work/2"
}

status=0
while read -r file; do
    echo "only in $first: $file"
    status=1
done < <(comm -23 <(files_of "$first") <(files_of "$second"))
while read -r file; do
    echo "only in $second: $file"
    status=1
done < <(comm -13 <(files_of "$first") <(files_of "$second"))

compared=0
while read -r file; do
    compared=$((compared + 1))
    if cmp -s "$first/$file" "$second/$file"; then
        echo "identical: $file"
        continue
    fi
    status=1
    echo "differs: $file"
    case $file in
        *.zip) archive_differences "$first/$file" "$second/$file" | sed 's/^/    /' ;;
        *.msi) package_differences "$first/$file" "$second/$file" | sed 's/^/    /' ;;
    esac
done < <(comm -12 <(files_of "$first") <(files_of "$second"))

if ((status == 0)); then
    echo "compare-releases: all $compared files identical"
else
    echo "compare-releases: the releases differ"
fi
exit $status
