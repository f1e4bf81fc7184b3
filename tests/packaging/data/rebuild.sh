#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A release kept as test data, rebuilt from its commit and compared byte for byte: a clean clone of
# the release's commit, `make dist` in it, and both its packages equal to the ones kept here
# (KelvoShellContext-VERSION-x86.msi, -x64.msi, with their SHA256SUMS); the IDL of that release
# kept beside the server's tests (tests/server/data/) is that commit's too. The kept releases:
#   1.0  9e72b26  KelvoShellContext-1.0.0-x86.msi, -x64.msi  tests/server/data/KelvoShellContext-1.0.idl
#   1.1  979a0f7  KelvoShellContext-1.1.0-x86.msi, -x64.msi  tests/server/data/KelvoShellContext-1.1.idl
# The upgrade and compatibility tests use these files; this script shows that they are the real
# releases. Not run by `make test`: it builds a whole release (about a minute each). See
# docs/releasing.md.
#
#   tests/packaging/data/rebuild.sh [RELEASE [KEEP_DIR]]   RELEASE: 1.0 or 1.1 (by default both,
#                                                          one after the other); KEEP_DIR: where
#                                                          the clones stay (otherwise a temporary
#                                                          folder that goes when the script ends)
set -euo pipefail

# The commit that `make dist` built each kept release at.
declare -A release_commits=(
    [1.0]=9e72b265613044f93669d55ab56bf8fb56deae10
    [1.1]=979a0f76260ed4118f08b16dbeb098525b99ebec
)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)

releases=("${!release_commits[@]}")
if [[ -n ${1:-} ]]; then
    [[ -n ${release_commits[$1]:-} ]] ||
        { echo "usage: $0 [1.0|1.1 [KEEP_DIR]]" >&2; exit 2; }
    releases=("$1")
fi
mapfile -t releases < <(printf '%s\n' "${releases[@]}" | sort)

if [[ -n ${2:-} ]]; then
    work=$(realpath -m "$2")
    rm -rf "$work" && mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-rebuild.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi

failures=0
fail() {
    echo "rebuild: $*" >&2
    failures=$((failures + 1))
}

# rebuild RELEASE: that release built in a clone of its own and compared with the kept files.
rebuild() {
    local release=$1 commit=${release_commits[$1]} clone=$work/KelvoShellContext-$1 package
    local idl=tests/server/data/KelvoShellContext-$release.idl
    local packages=("KelvoShellContext-$release.0-x86.msi" "KelvoShellContext-$release.0-x64.msi")

    git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null ||
        { fail "$commit is not in this repository's history"; return; }
    (cd "$here" && grep -F -e "${packages[0]}" -e "${packages[1]}" SHA256SUMS |
        sha256sum --quiet -c -) ||
        fail "the kept $release packages do not match their SHA256SUMS"

    echo "rebuild: building $release from $commit in $clone"
    if ! (git clone -q --no-local "$root" "$clone" &&
        git -C "$clone" checkout -q --detach "$commit" &&
        make -C "$clone" dist) >"$clone.log" 2>&1; then
        tail -n 30 "$clone.log" >&2
        fail "the build of $release failed (give a KEEP_DIR to keep its log)"
        return
    fi

    for package in "${packages[@]}"; do
        if cmp -s "$clone/build/dist/$package" "$here/$package"; then
            echo "rebuild: $package is the same, byte for byte"
        else
            fail "$package differs from the one $commit builds"
        fi
    done
    cmp -s <(git -C "$root" show "$commit:src/server/KelvoShellContext.idl") "$root/$idl" ||
        fail "$idl is not the IDL of $commit"
}

for release in "${releases[@]}"; do
    rebuild "$release"
done

[[ $failures -eq 0 ]] || exit 1
echo "rebuild: the kept releases ${releases[*]} are the ones their commits build"
