#!/usr/bin/env bash
# Registers or unregisters KelvoShellContext.dll with Wine's regsvr32, twice, and checks after
# each run that the exit code is 0 and that `reg query` shows every key present (register) or
# every key gone (unregister). Registration goes over the 1.0 release's DLL of the edition,
# registered first as a machine upgraded from 1.0 has it: none of 1.0's keys may be left. ctest
# runs "register" as the setup of the tests that need the registered server, and "unregister"
# after them.
#
#   server-registration.sh register WINE_RUN WINEDIR DLL FORMER_DLL
#   server-registration.sh unregister WINE_RUN WINEDIR DLL
set -uo pipefail

mode=$1 wine_run=$2 winedir=$3 dll=$4 former_dll=${5:-}
windows_dll="Z:${dll//\//\\}"
# The edition of the tree: its prefix kind names the type library's platform key. In a WoW64
# prefix wine-run starts `reg` and `regsvr32` as 64-bit programs, which see the 64-bit view.
platform=win32
[[ -s $winedir/arch ]] && platform=$(<"$winedir/arch")

# shellcheck source=script-support.sh
source "$(dirname "$0")/script-support.sh"
readonly automation_proxy='{00020424-0000-0000-C000-000000000046}'

query() {
    "$wine_run" "$winedir" reg query "$@" 2>&1 | tr -d '\r'
}

# expect_value KEY VALUE-NAME|"" TEXT: the value (the default one for "") holds exactly TEXT.
expect_value() {
    local key=$1 name=$2 text=$3 output actual
    if [[ -z $name ]]; then
        output=$(query "$key" /ve)
        name='(Default)'
    else
        output=$(query "$key" /v "$name")
    fi
    actual=$(awk -v name="$name" '$1 == name && $2 == "REG_SZ" {
        sub(/^ *[^ ]+ +REG_SZ +/, ""); print; exit }' <<<"$output")
    if [[ $actual != "$text" ]]; then
        fail "$key [$name] should be \"$text\"; reg query shows:"
        printf '%s\n' "$output" >&2
    fi
}

expect_absent() {
    local key=$1
    if "$wine_run" "$winedir" reg query "$key" >/dev/null 2>&1; then
        fail "$key is there and should not be:"
        query "$key" /s >&2
    fi
}

check_registered() {
    local library="HKCR\\TypeLib\\$libid\\$typelib_version" interface
    expect_value "HKCR\\$progid" "" "$progid"
    expect_value "HKCR\\$progid\\CLSID" "" "$clsid"
    expect_value "HKCR\\CLSID\\$clsid" "" "$progid"
    expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" "" "$windows_dll"
    expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" ThreadingModel Apartment
    expect_value "HKCR\\CLSID\\$clsid\\ProgID" "" "$progid"
    expect_value "$library" "" "Norvik ShellContext v$typelib_version"
    expect_value "$library\\FLAGS" "" "0"
    expect_value "$library\\HELPDIR" "" "${windows_dll%\\*}\\"
    expect_value "$library\\0\\$platform" "" "$windows_dll"
    expect_value "$library\\409\\$platform" "" "$windows_dll"
    expect_absent "HKCR\\TypeLib\\$libid\\$former_typelib_version"
    expect_value "HKCR\\Interface\\$iid" "" "_ShellContext"
    expect_value "HKCR\\Interface\\$iid2" "" "_ShellContext2"
    for interface in "$iid" "$iid2"; do
        expect_value "HKCR\\Interface\\$interface\\ProxyStubClsid" "" "$automation_proxy"
        expect_value "HKCR\\Interface\\$interface\\ProxyStubClsid32" "" "$automation_proxy"
        expect_value "HKCR\\Interface\\$interface\\TypeLib" "" "$libid"
        expect_value "HKCR\\Interface\\$interface\\TypeLib" Version "$typelib_version"
    done
}

check_unregistered() {
    expect_absent "HKCR\\$progid"
    expect_absent "HKCR\\CLSID\\$clsid"
    expect_absent "HKCR\\TypeLib\\$libid"
    expect_absent "HKCR\\Interface\\$iid"
    expect_absent "HKCR\\Interface\\$iid2"
}

case $mode in
    register) flag=() check=check_registered ;;
    unregister) flag=(/u) check=check_unregistered ;;
    *)
        echo "usage: $0 register WINE_RUN WINEDIR DLL FORMER_DLL | unregister WINE_RUN WINEDIR DLL" >&2
        exit 2
        ;;
esac

if [[ $mode == register ]]; then
    windows_former_dll="Z:${former_dll//\//\\}"
    "$wine_run" "$winedir" regsvr32 /s "$windows_former_dll" || fail "regsvr32 of the 1.0 DLL"
    expect_value "HKCR\\TypeLib\\$libid\\$former_typelib_version\\0\\$platform" "" "$windows_former_dll"
    expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" "" "$windows_former_dll"
fi

for run in 1 2; do
    "$wine_run" "$winedir" regsvr32 /s "${flag[@]}" "$windows_dll"
    status=$?
    [[ $status -eq 0 ]] || fail "regsvr32 ${flag[*]} run $run exited with $status"
    $check
done

finish "$mode (twice)"
