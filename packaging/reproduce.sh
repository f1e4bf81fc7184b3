#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make reproduce`: builds the release of the last commit twice, each in a clean clone of its own,
# and compares every shipped file (compare-releases.sh). The two builds differ in everything a
# build must not depend on: the clone's path, the time they run at, the time zone, the locale and
# the umask. Uncommitted changes are not part of either build.
#
#   reproduce.sh [KEEP_DIR]   KEEP_DIR: where the clones stay (otherwise a temporary folder that
#                             goes when the script ends)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse HEAD)
[[ -z $(git -C "$root" status --porcelain) ]] ||
    echo "reproduce: the working tree has uncommitted changes; they are not built"

if [[ -n ${1:-} ]]; then
    work=$(realpath -m "$1")
    rm -rf "$work" && mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-reproduce.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
first=$work/first/KelvoShellContext
second=$work/second/a/longer/path/kelvo-copy

# build CLONE UMASK SETTINGS...: a clean clone of the commit at CLONE, made and built with that
# umask and the environment settings given.
build() {
    local clone=$1 mask=$2
    shift 2
    echo "reproduce: building $commit in $clone (umask $mask $*)"
    if ! (umask "$mask" &&
        git clone -q --no-local "$root" "$clone" &&
        git -C "$clone" checkout -q --detach "$commit" &&
        env "$@" make -C "$clone" dist) >"$clone.log" 2>&1; then
        tail -n 30 "$clone.log" >&2
        echo "reproduce: the build in $clone failed (give a KEEP_DIR to keep its log)" >&2
        exit 1
    fi
}

mkdir -p "$(dirname "$first")" "$(dirname "$second")"
build "$first" 022 TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8
build "$second" 077 TZ=Pacific/Kiritimati LC_ALL= LANG=de_DE.UTF-8 LANGUAGE=de

bash "$root/packaging/compare-releases.sh" "$first/build/dist" "$second/build/dist"
