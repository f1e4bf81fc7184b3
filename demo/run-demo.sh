#!/usr/bin/env bash
# `make demo`: registers KelvoShellContext.dll in the build tree's own Wine prefix and runs the
# demo host of the same tree. With a $DISPLAY it runs on it for you to try; without one it runs
# under the prefix's Xvfb in self-test mode and saves a picture of the window with the context
# menu open: OUTPUT_DIR/demo.png for the 32-bit tree, OUTPUT_DIR/demo-win64.png for the 64-bit
# one; and one with the menu bar's File menu open beside it (demo-file-menu.png,
# demo-file-menu-win64.png). In the 64-bit tree's WoW64 prefix wine-run starts regsvr32 with the 64-bit loader, so the
# 64-bit DLL lands in the 64-bit view of the registry, where the 64-bit host looks for it.
#
#   run-demo.sh BUILD_DIR OUTPUT_DIR [FOLDER]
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
    KELVO_TIMEOUT=${KELVO_TIMEOUT:-86400} "$wine_run" "$winedir" "$demo" "${arguments[@]}"
    exit 0
fi

suffix=
[[ $edition == win32 ]] || suffix=-$edition
bmp=$output/demo$suffix.bmp png=$output/demo$suffix.png
file_bmp=$output/demo-file-menu$suffix.bmp file_png=$output/demo-file-menu$suffix.png
rm -f "$bmp" "$png" "$file_bmp" "$file_png"
status=0
KELVO_TIMEOUT=${KELVO_TIMEOUT:-120} "$wine_run" "$winedir" "$demo" --self-test \
    --screenshot "$(windows_path "$bmp")" --file-menu-screenshot "$(windows_path "$file_bmp")" \
    "${arguments[@]}" || status=$?
# Each picture as PNG: the BMP it came from, the PNG, what it shows.
for picture in "$bmp $png its context menu" "$file_bmp $file_png its File menu"; do
    read -r from to shows <<<"$picture"
    if [[ -s "$from" ]]; then
        convert "$from" "$to"
        rm -f "$from"
        echo "demo: the window with $shows: $to"
    fi
done
exit $status
