#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a release archive's contents (its folder, staged or unpacked) against its own documents:
# every relative link of every Markdown file in it (inline links, images and link definitions,
# outside code) leads to a file or folder inside the archive, and a link's #anchor to a heading of
# the document it names; and every file that README.md's table of examples names in its first
# column (a link or a code span) is in the archive. make-dist.sh runs it on the release before it
# zips it, and the archive test on the unpacked archive.
#
#   check-links.sh ARCHIVE_FOLDER
# Prints one line per fault, "FILE:LINE: TARGET: what is wrong", and exits 1 when there is one.
set -euo pipefail

root=$(cd "$1" && pwd)
faults=0
fault() {
    echo "$1" >&2
    faults=$((faults + 1))
}

# The lines of a Markdown file as a reader of its links sees them: fenced code blocks emptied and
# code spans taken out, so that what a listing shows is never taken for a link. Byte-wise, so that
# any encoding passes through.
prose() {
    LC_ALL=C awk '
        /^[ \t]*(```|~~~)/ { fenced = !fenced; print ""; next }
        fenced { print ""; next }
        { gsub(/`[^`]*`/, ""); print }' "$1"
}

# FILE's links, "LINE<tab>TARGET" each: [text](target), ![alt](target), [label]: target.
links_of() {
    prose "$1" | LC_ALL=C awk '
        {
            line = $0
            if (match(line, /^ *\[[^]]+\]: */)) {
                target = substr(line, RSTART + RLENGTH)
                sub(/[ \t].*/, "", target)
                print NR "\t" target
                next
            }
            while (match(line, /\]\([^)]*\)/)) {
                target = substr(line, RSTART + 2, RLENGTH - 3)
                line = substr(line, RSTART + RLENGTH)
                sub(/^[ \t]+/, "", target)
                sub(/[ \t].*/, "", target)  # an optional "title" follows the target
                print NR "\t" target
            }
        }'
}

# The anchors FILE's headings give, one a line, as the usual Markdown renderers make them: lower
# case, punctuation but "-" and "_" dropped, spaces as "-", and "-1", "-2"... for a repeated one.
anchors_of() {
    prose "$1" | LC_ALL=C awk '
        /^#+[ \t]/ {
            text = $0
            sub(/^#+[ \t]+/, "", text)
            sub(/[ \t]+#*[ \t]*$/, "", text)
            text = tolower(text)
            gsub(/[!-,.\/:-@[-^`{-~]/, "", text)
            gsub(/[ \t]/, "-", text)
            anchor = text
            if (text in seen) anchor = text "-" seen[text]
            seen[text]++
            print anchor
        }'
}

# The percent escapes of a link target, as the file name it stands for.
unescape() { printf '%b' "${1//%/\\x}"; }

inside_archive() { [[ $1 == "$root" || $1 == "$root"/* ]]; }

# check_link DOCUMENT LINE TARGET
check_link() {
    local document=$1 line=$2 target=$3 where path anchor resolved
    where=${document#"$root"/}:$line
    target=${target#<}
    target=${target%>}
    # A URL (http:, https:, mailto:...) points outside the archive on purpose.
    [[ $target =~ ^[A-Za-z][A-Za-z0-9+.-]*: ]] && return 0
    path=${target%%#*}
    anchor=
    [[ $target == *#* ]] && anchor=${target#*#}
    if [[ -z $path ]]; then
        resolved=$document
    elif [[ $path == /* ]]; then
        fault "$where: $target: an absolute path, which no unpacked archive has"
        return
    else
        resolved=$(realpath -m "$(dirname "$document")/$(unescape "$path")")
        if ! inside_archive "$resolved"; then
            fault "$where: $target: leads outside the archive"
            return
        elif [[ ! -e $resolved ]]; then
            fault "$where: $target: no such file in the archive (${resolved#"$root"/})"
            return
        fi
    fi
    if [[ -n $anchor && $resolved == *.md && -f $resolved ]] &&
        ! anchors_of "$resolved" | grep -qxF -- "$anchor"; then
        fault "$where: $target: no heading of ${resolved#"$root"/} has the anchor #$anchor"
    fi
}

while IFS= read -r -d '' document; do
    while IFS=$'\t' read -r line target; do
        [[ -n $target ]] && check_link "$document" "$line" "$target"
    done < <(links_of "$document")
done < <(find "$root" -type f -name '*.md' -print0 | LC_ALL=C sort -z)

# The table of examples: the rows under README.md's "## Examples" heading; each row's first cell
# names its example by a link or a code span, with / or \ between the folders.
readme=$root/README.md
if [[ ! -f $readme ]]; then
    fault "README.md: not in the archive"
else
    while IFS=$'\t' read -r line name; do
        name=${name//\\//}
        [[ -e $root/$name ]] || fault "README.md:$line: $name: the table of examples names it, but the archive has no such file"
    done < <(LC_ALL=C awk '
        /^## / { in_table = ($0 ~ /^## Examples[ \t]*$/); next }
        in_table && /^\|/ {
            rows++
            if (rows <= 2) next  # the header and the line under it
            cell = $0
            sub(/^\|/, "", cell)
            sub(/\|.*/, "", cell)
            while (match(cell, /\]\([^)]*\)|`[^`]*`/)) {
                piece = substr(cell, RSTART, RLENGTH)
                cell = substr(cell, RSTART + RLENGTH)
                if (piece ~ /^`/) name = substr(piece, 2, length(piece) - 2)
                else name = substr(piece, 3, length(piece) - 3)
                sub(/#.*/, "", name)
                if (name != "") print NR "\t" name
            }
        }' "$readme")
fi

if ((faults > 0)); then
    echo "check-links: $faults link(s) of the archive's documents lead nowhere in it" >&2
    exit 1
fi
