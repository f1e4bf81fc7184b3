#!/usr/bin/env bash
# Registers or unregisters the tests' shell folder, KelvoTestFolder.dll, in the prefix with
# `reg`, and checks the registry after it: the class with its in-process server (Apartment) and
# ShellFolder\Attributes SFGAO_FOLDER | SFGAO_HASSUBFOLDER, which is all the desktop needs to
# resolve "::{CLSID}". In a WoW64 prefix wine-run starts `reg` as a 64-bit program, so the
# 64-bit tree's DLL lands in the 64-bit view and the 32-bit tree's in its win32 prefix. ctest
# runs "register" as the setup of the fixture KelvoTestFolderRegistered, "unregister" after it.
#
#   folder-registration.sh register|unregister WINE_RUN WINEDIR DLL CLSID
set -uo pipefail

# The shared helpers (fail, finish, windows_path); they name the component's class `clsid`.
# shellcheck source=../server/script-support.sh
source "$(dirname "$0")/../server/script-support.sh"
mode=$1 wine_run=$2 winedir=$3 dll=$4 folder_clsid=$5
key="HKCR\\CLSID\\$folder_clsid"
windows_dll=$(windows_path "$dll")
readonly folder_attributes=0xa0000000
if [[ ${folder_clsid^^} == "${clsid^^}" ]]; then
    echo "$0: $folder_clsid is the component's class, not the test folder's" >&2
    exit 2
fi

reg() { "$wine_run" "$winedir" reg "$@" 2>&1 | tr -d '\r'; }

# expect KEY VALUE-NAME|"" TYPE DATA: the value (the default one for "") is of TYPE and holds DATA.
expect() {
    local key=$1 name=$2 type=$3 data=$4 output actual
    if [[ -z $name ]]; then
        output=$(reg query "$key" /ve)
        name='(Default)'
    else
        output=$(reg query "$key" /v "$name")
    fi
    actual=$(awk -v name="$name" -v type="$type" '$1 == name && $2 == type {
        sub(/^ *[^ ]+ +[^ ]+ +/, ""); print; exit }' <<<"$output")
    [[ $actual == "$data" ]] || fail "$key [$name] should be $type \"$data\"; reg query shows: $output"
}

case $mode in
    register)
        reg add "$key" /ve /d "Kelvo test folder" /f >/dev/null
        reg add "$key\\InprocServer32" /ve /d "$windows_dll" /f >/dev/null
        reg add "$key\\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null
        reg add "$key\\ShellFolder" /v Attributes /t REG_DWORD /d $((folder_attributes)) /f >/dev/null
        expect "$key\\InprocServer32" "" REG_SZ "$windows_dll"
        expect "$key\\InprocServer32" ThreadingModel REG_SZ Apartment
        expect "$key\\ShellFolder" Attributes REG_DWORD "$folder_attributes"
        ;;
    unregister)
        reg delete "$key" /f >/dev/null
        if "$wine_run" "$winedir" reg query "$key" >/dev/null 2>&1; then
            fail "$key is still there"
        fi
        ;;
    *)
        echo "usage: $0 register|unregister WINE_RUN WINEDIR DLL CLSID" >&2
        exit 2
        ;;
esac

finish "test folder $mode"
