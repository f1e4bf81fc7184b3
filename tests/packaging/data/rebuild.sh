#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release 1.0.0 kept as test data, rebuilt from its commit and compared byte for byte: a clean
# clone of 9e72b26 (where `make dist` builds 1.0), `make dist` in it, and both packages equal to
# the ones kept here (KelvoShellContext-1.0.0-x86.msi, -x64.msi, with their SHA256SUMS); the 1.0
# IDL kept beside the server's tests (tests/server/data/) is that commit's too. The upgrade and
# compatibility tests use these files; this script shows that they are the real 1.0 release.
# Not run by `make test`: it builds a whole release (about a minute). See docs/releasing.md.
#
#   tests/packaging/data/rebuild.sh [KEEP_DIR]   KEEP_DIR: where the clone stays (otherwise a
#                                                temporary folder that goes when the script ends)
set -euo pipefail

readonly commit=9e72b265613044f93669d55ab56bf8fb56deae10
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
packages=(KelvoShellContext-1.0.0-x86.msi KelvoShellContext-1.0.0-x64.msi)

git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null ||
    { echo "rebuild: $commit is not in this repository's history" >&2; exit 1; }

if [[ -n ${1:-} ]]; then
    work=$(realpath -m "$1")
    rm -rf "$work" && mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-rebuild-1.0.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
clone=$work/KelvoShellContext-1.0

failures=0
fail() {
    echo "rebuild: $*" >&2
    failures=$((failures + 1))
}

(cd "$here" && sha256sum --quiet -c SHA256SUMS) || fail "the kept packages do not match their SHA256SUMS"

echo "rebuild: building $commit in $clone"
if ! (git clone -q --no-local "$root" "$clone" &&
    git -C "$clone" checkout -q --detach "$commit" &&
    make -C "$clone" dist) >"$clone.log" 2>&1; then
    tail -n 30 "$clone.log" >&2
    echo "rebuild: the build failed (give a KEEP_DIR to keep its log)" >&2
    exit 1
fi

for package in "${packages[@]}"; do
    if cmp -s "$clone/build/dist/$package" "$here/$package"; then
        echo "rebuild: $package is the same, byte for byte"
    else
        fail "$package differs from the one $commit builds"
    fi
done
cmp -s <(git -C "$root" show "$commit:src/server/KelvoShellContext.idl") \
    "$root/tests/server/data/KelvoShellContext-1.0.idl" ||
    fail "tests/server/data/KelvoShellContext-1.0.idl is not the IDL of $commit"

[[ $failures -eq 0 ]] || exit 1
echo "rebuild: the kept 1.0 release is the one $commit builds"
