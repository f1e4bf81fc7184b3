#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A 64-bit test program of isolated requests (IsolatedShellContextTest, the demo's
# IsolatedHostWindowTest), in a WoW64 prefix of its own. Wine 8 starts the 32-bit surrogate
# (syswow64\dllhost.exe) for every DllSurrogate activation in a WoW64 prefix, whatever the
# client's bitness and CLSCTX_ACTIVATE_64_BIT_SERVER (probed with +ole: "Activating
# surrogate local server C:\windows\syswow64\dllhost.exe /PROCESSID:{…}"). So here the 64-bit
# host's requests are served by the 32-bit edition, registered beside the 64-bit one as on a
# 64-bit Windows that has both, and the tests' shell folder is registered in both views. The
# suite's own prefix is left alone: it holds the 64-bit edition only.
#
#   isolated-wow64.sh WINE_RUN WINEDIR PATHS32 DLL64 FOLDER32 FOLDER64 FOLDER_CLSID TEST64
# PATHS32: the 32-bit tree's edition-client.sh (dll=); FOLDERnn: each tree's KelvoTestFolder.dll.
set -uo pipefail

wine_run=$1 winedir=$2
# shellcheck source=/dev/null
source "$3" && dll32=$dll
dll64=$4 folder32=$5 folder64=$6 folder_clsid=$7 test=$8

# shellcheck source=script-support.sh
source "$(dirname "$0")/script-support.sh"

run() { "$wine_run" "$winedir" "$@"; }

step "a fresh WoW64 prefix with both editions and both test folders"
fresh_prefix "$wine_run" "$winedir" win64
run 'C:\windows\syswow64\regsvr32.exe' /s "$(windows_path "$dll32")" ||
    fail "regsvr32 of the 32-bit DLL"
run 'C:\windows\system32\regsvr32.exe' /s "$(windows_path "$dll64")" ||
    fail "regsvr32 of the 64-bit DLL"
for view in "syswow64 $folder32" "system32 $folder64"; do
    reg_exe="C:\\windows\\${view%% *}\\reg.exe"
    folder_dll=$(windows_path "${view#* }")
    key="HKCR\\CLSID\\$folder_clsid"
    run "$reg_exe" add "$key" /ve /d "Kelvo test folder" /f >/dev/null &&
        run "$reg_exe" add "$key\\InprocServer32" /ve /d "$folder_dll" /f >/dev/null &&
        run "$reg_exe" add "$key\\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null &&
        run "$reg_exe" add "$key\\ShellFolder" /v Attributes /t REG_DWORD /d $((0xa0000000)) \
            /f >/dev/null || fail "the test folder in the ${view%% *} view"
done

name=$(basename "$test" .exe)
step "the 64-bit host's isolated requests"
run "$test" --gtest_color=no || fail "$name failed"
finish "$name of the 64-bit host"
