#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release archive as a new user meets it: unpacked, it holds every document and example of
# the source, every relative link of every shipped Markdown file leads to a file inside it, and
# every example that README's table names is in it. The link check names a planted fault of each
# kind (a missing example, a missing picture, an example only the table names, a link out of the
# archive, an anchor no heading has) and leaves listings alone; a release whose document links
# to what it does not ship is refused with the document named, and none is left. Each edition's
# demo host imports system DLLs only and, started from the unpacked archive under Wine in a
# prefix where nothing is registered, shows its window with the component's menu on the folder
# its command line gives, through the DLL beside it; away from that DLL it does not.
#
#   release-archive.sh WINE_RUN WORKDIR WIN32_TREE WIN64_TREE
# WORKDIR holds the release, its unpacked archive and a WoW64 prefix of this test's own.
set -uo pipefail

wine_run=$1 workdir=$2 win32_tree=$3 win64_tree=$4
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
make_dist=$source_root/packaging/make-dist.sh
check_links=$source_root/packaging/check-links.sh
# shellcheck source=../server/script-support.sh
source "$here/../server/script-support.sh"

prefix=$workdir/wine
rm -rf "$workdir/release" "$workdir/open" "$workdir/planted" "$workdir/source" "$workdir/refused"
mkdir -p "$workdir"

step "the release"
if ! bash "$make_dist" "$win32_tree" "$win64_tree" "$workdir/release" >"$workdir/release.log" 2>&1; then
    fail "make-dist.sh failed:"
    cat "$workdir/release.log" >&2
    finish release-archive
fi
archive=$(cd "$workdir/release" && ls -- *.zip)
mkdir -p "$workdir/open"
unzip -qq "$workdir/release/$archive" -d "$workdir/open"
unpacked=$workdir/open/${archive%.zip}
[[ -d $unpacked ]] || { fail "$archive holds no folder ${archive%.zip}"; finish release-archive; }

step "every document and example of the source is in the archive"
# By the rule make-dist.sh ships them: all of docs/, all of examples/ but the build's files.
while IFS= read -r file; do
    [[ -f $unpacked/$file ]] && cmp -s "$source_root/$file" "$unpacked/$file" ||
        fail "$file is not in the archive as the source has it"
done < <(cd "$source_root" && find docs examples -type f ! -name CMakeLists.txt | LC_ALL=C sort)
shipped=$(cd "$unpacked" && find docs examples -type f | wc -l)
echo "$shipped documents and examples shipped"

step "every link of the shipped documents leads inside the archive"
if output=$("$check_links" "$unpacked" 2>&1); then
    echo "$(find "$unpacked" -name '*.md' | wc -l) Markdown files, their links and README's table of examples: all resolve"
else
    fail "the archive's documents link to what it does not hold:"
    echo "$output" >&2
fi

step "the demo hosts are in the archive and its sums"
for folder in x86 x64; do
    grep -qE "  $folder/KelvoShellContextDemo\.exe\$" "$unpacked/SHA256SUMS" ||
        fail "SHA256SUMS has no line for $folder/KelvoShellContextDemo.exe"
done
(cd "$unpacked" && sha256sum --quiet -c SHA256SUMS) || fail "the archive's SHA256SUMS does not match"

# Each planted fault, made in a copy of the unpacked archive.
plant_missing_example() { rm "$planted/examples/ShowMenu.py"; }
plant_missing_picture() { rm "$planted/docs/demo.png"; }
plant_missing_demo() { rm "$planted/x64/KelvoShellContextDemo.exe"; }
plant_link_out_of_archive() {
    printf '# Notes\n\nThe request: [its source](../../src/component/ShellContext.cpp).\n' >"$planted/docs/notes.md"
}
plant_missing_anchor() {
    printf '# Notes\n\nSee [the packages](installing.md#the-msi-package).\n' >"$planted/docs/notes.md"
}
plant_listing() {
    printf '# Notes\n\n```\n[not a link](missing.md)\n```\n\nWrite `[text](missing.md)`; see [the packages](installing.md#the-msi-packages) and [notes](#notes).\n' \
        >"$planted/docs/notes.md"
}

step "the link check names planted faults, and leaves listings alone"
# A case a line: the plant, and a line the check must print (a regular expression; none: it passes).
while IFS='|' read -r plant expected; do
    planted=$workdir/planted
    rm -rf "$planted"
    cp -a "$unpacked" "$planted"
    "$plant"
    if output=$("$check_links" "$planted" 2>&1); then
        [[ -z $expected ]] && echo "$plant: passes" || fail "$plant: the check found nothing"
    elif [[ -z $expected ]]; then
        fail "$plant: the check found a fault where there is none:"
        echo "$output" >&2
    elif ! grep -qE -- "$expected" <<<"$output"; then
        fail "$plant: the check prints no line like '$expected':"
        echo "$output" >&2
    else
        echo "$plant: named ($(grep -E -- "$expected" <<<"$output" | head -n 1))"
    fi
done <<'EOF'
plant_missing_example|^README\.md:[0-9]+: examples/ShowMenu\.py: no such file in the archive
plant_missing_example|^README\.md:[0-9]+: examples/ShowMenu\.py: the table of examples names it
plant_missing_picture|^README\.md:[0-9]+: docs/demo\.png: no such file in the archive
plant_missing_demo|^README\.md:[0-9]+: x64/KelvoShellContextDemo\.exe: the table of examples names it
plant_link_out_of_archive|^docs/notes\.md:3: \.\./\.\./src/component/ShellContext\.cpp: leads outside the archive
plant_missing_anchor|^docs/notes\.md:3: installing\.md#the-msi-package: no heading of docs/installing\.md has the anchor #the-msi-package
plant_listing|
EOF

step "a release whose document links to what it does not ship is refused"
# A copy of the source's release scripts and documents, with one link planted in a document.
source_copy=$workdir/source
mkdir -p "$source_copy"
cp -r "$source_root/packaging" "$source_root/scripts" "$source_root/docs" "$source_root/examples" \
    "$source_root/README.md" "$source_root/LICENSE" "$source_copy/"
printf '\nIts sources: [demo/](../demo/).\n' >>"$source_copy/docs/installing.md"
mkdir -p "$workdir/refused" && touch "$workdir/refused/an-earlier-release"
if SOURCE_DATE_EPOCH=$("$source_root/scripts/source-date" epoch) bash "$source_copy/packaging/make-dist.sh" \
    "$win32_tree" "$win64_tree" "$workdir/refused" >"$workdir/refused.log" 2>&1; then
    fail "the release was made"
elif ! grep -qE '^docs/installing\.md:[0-9]+: \.\./demo/: no such file in the archive' "$workdir/refused.log"; then
    fail "the refusal does not name docs/installing.md and its link:"
    cat "$workdir/refused.log" >&2
else
    echo "refused: $(grep -F 'docs/installing.md' "$workdir/refused.log")"
fi
[[ ! -e $workdir/refused ]] || fail "a release was left in $workdir/refused"

step "the demo hosts import system DLLs only"
fresh_prefix "$wine_run" "$prefix" win64
# A DLL the system has is one that the prefix's system folder of the program's bitness holds.
for edition in x86:syswow64 x64:system32; do
    folder=${edition%%:*}
    program=$unpacked/$folder/KelvoShellContextDemo.exe
    mapfile -t imports < <(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
    [[ ${#imports[@]} -gt 0 ]] || fail "$folder/KelvoShellContextDemo.exe: no imports read"
    for import in "${imports[@]}"; do
        [[ -n $(find "$prefix/prefix/drive_c/windows/${edition#*:}" -maxdepth 1 -iname "$import") ]] ||
            fail "$folder/KelvoShellContextDemo.exe imports $import, which is no system DLL"
    done
    echo "$folder/KelvoShellContextDemo.exe imports ${imports[*]}"
done

step "each demo host, started from the unpacked archive, shows the menu on the folder it is given"
# A folder of the user's, with a folder and two files; the host lists folders first and
# right-clicks the first item.
sample=$workdir/sample-folder
rm -rf "$sample" && mkdir -p "$sample/Invoices"
printf 'a\n' >"$sample/Letter.txt"
printf 'b\n' >"$sample/Summary.csv"
# demo PROGRAM LABEL: the demo's self-test on the sample folder, with a picture of its window
# (LABEL.bmp); its output in $output, and success when it exits 0 and says it passed.
demo() {
    local program=$1 label=$2 status=0
    rm -f "$workdir/$label.bmp"
    output=$(KELVO_TIMEOUT=120 "$wine_run" "$prefix" "$program" --self-test \
        --screenshot "$(windows_path "$workdir/$label.bmp")" "$(windows_path "$sample")" 2>&1) || status=$?
    output=$(tr -d '\r' <<<"$output")
    [[ $status -eq 0 ]] && grep -qx 'self-test: passed' <<<"$output"
}
for folder in x86 x64; do
    if ! demo "$unpacked/$folder/KelvoShellContextDemo.exe" "demo-$folder"; then
        fail "the $folder demo host did not show the component's menu:"
        echo "$output" >&2
    elif ! grep -qF "self-test: menu for $(windows_path "$sample/Invoices")" <<<"$output"; then
        fail "the $folder demo host's menu was not for the folder it was given:"
        echo "$output" >&2
    elif [[ ! -s $workdir/demo-$folder.bmp ]]; then
        fail "the $folder demo host left no picture of its window"
    else
        echo "$folder: $(grep -F 'self-test: items: ' <<<"$output")"
    fi
done
# Nothing was registered: the manifest led each host to the DLL beside it.
for reg_exe in 'C:\windows\system32\reg.exe' 'C:\windows\syswow64\reg.exe'; do
    rows=$(component_rows "$wine_run" "$prefix" "$reg_exe")
    [[ -z $rows ]] || fail "the prefix holds the component's keys ($reg_exe):"$'\n'"$rows"
done

# The control: the same program away from the DLL, with nothing registered, finds no component.
mkdir -p "$workdir/alone"
cp "$unpacked/x86/KelvoShellContextDemo.exe" "$workdir/alone/"
if demo "$workdir/alone/KelvoShellContextDemo.exe" demo-alone; then
    fail "the demo host without the DLL beside it passed: something else served it"
else
    echo "without the DLL beside it: $(grep -m 1 -E 'FAILED|error' <<<"$output" || echo 'did not start')"
fi

finish release-archive
