#!/usr/bin/env bash
# `make demo`: registers KelvoShellContext.dll in the build tree's own Wine prefix and runs the
# demo host of the same tree. With a $DISPLAY it runs on it for you to try; without one it runs
# under the prefix's Xvfb in self-test mode and saves a picture of the window with the context
# menu open: OUTPUT_DIR/demo.png for the 32-bit tree, OUTPUT_DIR/demo-win64.png for the 64-bit
# one; and one with the menu bar's File menu open beside it (demo-file-menu.png,
# demo-file-menu-win64.png). The 32-bit tree's self-test runs a second time with --isolated
# (KelvoShellContext.IsolatedShellContext for every request, the menu in the system's surrogate)
# and saves demo-isolated.png. In the 64-bit tree's WoW64 prefix wine-run starts regsvr32 with the
# 64-bit loader, so the 64-bit DLL lands in the 64-bit view of the registry, where the 64-bit host
# looks for it; that prefix holds the 64-bit edition alone, and Wine 8 serves every isolated
# request there with the 32-bit surrogate, which would need the 32-bit edition registered beside
# it (tests/server/isolated-prefix.sh makes such a prefix for the tests): so the 64-bit demo runs
# in process only. ISOLATED=1 runs the demo on a display with --isolated.
#
#   [ISOLATED=1] run-demo.sh BUILD_DIR OUTPUT_DIR [FOLDER]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$1" && pwd)
output=$(mkdir -p "$2" && cd "$2" && pwd)
folder=${3:-}
winedir=$tree/wine
wine_run=$here/../scripts/wine-run
# The tree's edition, from the kind of its prefix (wine-run reads the same file).
edition=win32
[[ -s $winedir/arch ]] && edition=$(<"$winedir/arch")

# shellcheck source=/dev/null
source "$tree/demo/demo-paths.sh"  # dll= and demo=, written by the build

# Wine shows the Unix root as drive Z:.
windows_path() {
    local path
    path=$(realpath -m "$1")
    echo "Z:${path//\//\\}"
}

arguments=()
if [[ -n "$folder" ]]; then
    [[ -d "$folder" ]] || { echo "demo: no such folder: $folder" >&2; exit 2; }
    arguments+=("$(windows_path "$folder")")
fi

# A prefix's processes must all see one display: end the prefix's server when switching between
# the Xvfb of the tests and a real display, before and after.
end_prefix_server() {
    WINEPREFIX=$winedir/prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$winedir/prefix wineserver -w 2>/dev/null || true
}

if [[ -n "${DISPLAY:-}" ]]; then
    end_prefix_server
    trap end_prefix_server EXIT
fi

echo "demo: the $edition edition, $dll"
"$wine_run" "$winedir" regsvr32 "$(windows_path "$dll")"

if [[ -n "${DISPLAY:-}" ]]; then
    echo "demo: running on $DISPLAY; right-click the files, close the window to end"
    isolated=()
    [[ ${ISOLATED:-} == 1 ]] && isolated=(--isolated)
    KELVO_TIMEOUT=${KELVO_TIMEOUT:-86400} "$wine_run" "$winedir" "$demo" "${isolated[@]}" \
        "${arguments[@]}"
    exit 0
fi

suffix=
[[ $edition == win32 ]] || suffix=-$edition

# self_test NAME SHOWS [--file-menu] [DEMO-ARGUMENTS...]: the self-test, its context menu's picture
# as OUTPUT_DIR/NAME.png (and with --file-menu the File menu's as demo-file-menu$suffix.png);
# SHOWS says what the picture shows. Its exit status is the self-test's.
self_test() {
    local name=$1 shows=$2 status=0
    shift 2
    local pictures=("$output/$name.bmp $output/$name.png $shows")
    local options=(--screenshot "$(windows_path "$output/$name.bmp")")
    if [[ ${1:-} == --file-menu ]]; then
        shift
        local file=$output/demo-file-menu$suffix
        pictures+=("$file.bmp $file.png its File menu")
        options+=(--file-menu-screenshot "$(windows_path "$file.bmp")")
    fi
    for picture in "${pictures[@]}"; do
        read -r from to _ <<<"$picture"
        rm -f "$from" "$to"
    done
    KELVO_TIMEOUT=${KELVO_TIMEOUT:-120} "$wine_run" "$winedir" "$demo" --self-test "${options[@]}" \
        "$@" || status=$?
    # Each picture as PNG: the BMP it came from, the PNG, what it shows.
    for picture in "${pictures[@]}"; do
        read -r from to what <<<"$picture"
        if [[ -s "$from" ]]; then
            convert "$from" "$to"
            rm -f "$from"
            echo "demo: the window with $what: $to"
        fi
    done
    return $status
}

status=0
self_test "demo$suffix" "its context menu" --file-menu "${arguments[@]}" || status=$?
if [[ $edition == win32 ]]; then
    echo "demo: again with --isolated"
    self_test demo-isolated "the surrogate's context menu" --isolated "${arguments[@]}" ||
        status=$?
else
    echo "demo: not isolated: the $edition prefix has no 32-bit edition for Wine's surrogate"
fi
exit $status
