#!/usr/bin/env bash
# `make demo`: registers KelvoShellContext.dll in the build's own Wine prefix and runs the demo
# host. With a $DISPLAY it runs on it for you to try; without one it runs under the prefix's Xvfb
# in self-test mode and saves a picture of the window with the context menu open.
#
#   run-demo.sh WIN32_BUILD_DIR OUTPUT_DIR [FOLDER]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
win32=$(cd "$1" && pwd)
output=$(mkdir -p "$2" && cd "$2" && pwd)
folder=${3:-}
winedir=$win32/wine
wine_run=$here/../scripts/wine-run

# shellcheck source=/dev/null
source "$win32/demo/demo-paths.sh"  # dll= and demo=, written by the build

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

"$wine_run" "$winedir" regsvr32 "$(windows_path "$dll")"

if [[ -n "${DISPLAY:-}" ]]; then
    echo "demo: running on $DISPLAY; right-click the files, close the window to end"
    KELVO_TIMEOUT=${KELVO_TIMEOUT:-86400} "$wine_run" "$winedir" "$demo" "${arguments[@]}"
    exit 0
fi

bmp=$output/demo.bmp png=$output/demo.png
rm -f "$bmp" "$png"
status=0
KELVO_TIMEOUT=${KELVO_TIMEOUT:-120} "$wine_run" "$winedir" "$demo" --self-test \
    --screenshot "$(windows_path "$bmp")" "${arguments[@]}" || status=$?
if [[ -s "$bmp" ]]; then
    convert "$bmp" "$png"
    rm -f "$bmp"
    echo "demo: the window with its context menu: $png"
fi
exit $status
