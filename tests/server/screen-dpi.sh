#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The 1.1 call's points at another screen dpi: in a prefix of its own whose screen has 144 dots
# per inch (15 twips a pixel become 10), the DLL registered there, the placement tests run again;
# then the DLL is unregistered. Pixels and screen points must not move, twips must follow the dpi.
#
#   screen-dpi.sh WINE_RUN WINEDIR DLL TEST_PROGRAM
set -uo pipefail

wine_run=$1 winedir=$2 dll=$3 program=$4
run() { "$wine_run" "$winedir" "$@"; }

# The setting is read as each program starts, so it goes in before any of them.
run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null || exit 1
run regsvr32 /s "Z:${dll//\//\\}" || { echo "screen-dpi: regsvr32 failed" >&2; exit 1; }
KELVO_EXPECTED_DPI=144 run "$program" --gtest_color=no \
    --gtest_filter='ShowMenuTest.PixelsAndScreenPointsPutTheMenuWhereTheySay'
status=$?
run regsvr32 /s /u "Z:${dll//\//\\}"
exit $status
