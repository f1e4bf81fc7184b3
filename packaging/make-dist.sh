#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make dist`: the release in DIST. The archive KelvoShellContext-<version>.zip holds each
# edition's DLL and type library in a folder of its own (x86/, x64/), the C++ header and GUID file
# once (both trees generate them alike, which is checked), README, LICENSE, the documents and the
# examples, with SHA-256 sums inside (SHA256SUMS). Beside it the two MSI packages, and
# DIST/SHA256SUMS with the sums of all three.
#
#   make-dist.sh WIN32_TREE WIN64_TREE DIST
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
win32=$(cd "$1" && pwd)
win64=$(cd "$2" && pwd)
dist=$(realpath -m "$3")

version=$(source "$win32/dist-contents.sh" && echo "$version")
name=KelvoShellContext-$version
stage=$dist/$name
rm -rf "$dist"
mkdir -p "$stage/docs" "$stage/examples"

for tree in "$win32" "$win64"; do
    # shellcheck source=/dev/null
    source "$tree/dist-contents.sh"
    mkdir -p "$stage/$folder"
    cp "${edition_files[@]}" "$stage/$folder/"
    for file in "${interface_files[@]}"; do
        shipped=$stage/$(basename "$file")
        if [[ ! -e $shipped ]]; then
            cp "$file" "$shipped"
        elif ! cmp -s "$file" "$shipped"; then
            echo "dist: $file differs from the other edition's" >&2
            exit 1
        fi
    done
done

cd "$root"
shopt -s nullglob
cp README.md LICENSE "$stage/"
cp docs/*.md docs/*.png "$stage/docs/"
cp examples/*.vbs examples/*.cpp examples/*.bas examples/*.manifest "$stage/examples/"

(cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
    xargs sha256sum >SHA256SUMS)
(cd "$dist" && zip -qrX "$name.zip" "$name")
rm -rf "$stage"

# The packages, as the trees built them.
packages=()
for tree in "$win32" "$win64"; do
    # shellcheck source=/dev/null
    source "$tree/packaging/packages.sh"
    cp "$release" "$dist/"
    packages+=("$(basename "$release")")
done
(cd "$dist" && sha256sum "$name.zip" "${packages[@]}" >SHA256SUMS)

echo "dist: $dist/$name.zip ${packages[*]/#/$dist/}"
cat "$dist/SHA256SUMS"
