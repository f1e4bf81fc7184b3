#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A test program of isolated requests (IsolatedShellContextTest, the demo's IsolatedHostWindowTest)
# in a prefix of its own, with its own Xvfb (wine-run starts one per prefix when the suite runs
# without a display), so that it needs neither the suite's prefix nor its desktop and runs beside
# the suite's other tests.
#
# The 32-bit tree's prefix is a 32-bit one with the 32-bit edition. The 64-bit tree's is a WoW64
# prefix with both editions: Wine 8 starts the 32-bit surrogate (syswow64\dllhost.exe) for every
# DllSurrogate activation in a WoW64 prefix, whatever the client's bitness and
# CLSCTX_ACTIVATE_64_BIT_SERVER (probed with +ole: "Activating surrogate local server
# C:\windows\syswow64\dllhost.exe /PROCESSID:{…}"), so the 64-bit host's requests are served by the
# 32-bit edition, registered beside the 64-bit one as on a 64-bit Windows that has both. The tests'
# shell folder is registered in each view that has an edition.
#
#   isolated-prefix.sh WINE_RUN WINEDIR win32|win64 FOLDER_CLSID TEST (SYSTEM_FOLDER DLL FOLDER_DLL)...
# SYSTEM_FOLDER: where that view's regsvr32.exe and reg.exe are (C:\windows\system32, or
# C:\windows\syswow64 for the 32-bit view of a WoW64 prefix); DLL: that view's edition of the
# component; FOLDER_DLL: that view's KelvoTestFolder.dll.
set -uo pipefail

wine_run=$1 winedir=$2 kind=$3 folder_clsid=$4 test=$5
shift 5

# shellcheck source=script-support.sh
source "$(dirname "$0")/script-support.sh"

run() { "$wine_run" "$winedir" "$@"; }

step "a fresh $kind prefix with the component and the test folder in each view"
fresh_prefix "$wine_run" "$winedir" "$kind"
while [[ $# -ge 3 ]]; do
    system=$1 dll=$2 folder_dll=$(windows_path "$3")
    shift 3
    run "$system\\regsvr32.exe" /s "$(windows_path "$dll")" || fail "regsvr32 of $dll"
    reg_exe="$system\\reg.exe"
    key="HKCR\\CLSID\\$folder_clsid"
    run "$reg_exe" add "$key" /ve /d "Kelvo test folder" /f >/dev/null &&
        run "$reg_exe" add "$key\\InprocServer32" /ve /d "$folder_dll" /f >/dev/null &&
        run "$reg_exe" add "$key\\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null &&
        run "$reg_exe" add "$key\\ShellFolder" /v Attributes /t REG_DWORD /d $((0xa0000000)) \
            /f >/dev/null || fail "the test folder in the view of $system"
done

name=$(basename "$test" .exe)
step "the host's isolated requests"
run "$test" --gtest_color=no || fail "$name failed"
finish "$name in a $kind prefix of its own"
