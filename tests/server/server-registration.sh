#!/usr/bin/env bash
# Registers or unregisters KelvoShellContext.dll with Wine's regsvr32, twice, and checks after
# each run that the exit code is 0 and that `reg query` shows every key present (register) or
# every key gone (unregister). Registration goes over each earlier release's DLL of the edition in
# turn (1.0, then 1.1), each registered first as a machine that has that release has it: none of
# the earlier library keys may be left. ctest runs "register" as the setup of the tests that need
# the registered server, and "unregister" after them.
#
#   server-registration.sh register WINE_RUN WINEDIR DLL [VERSION FORMER_DLL]...
#   server-registration.sh unregister WINE_RUN WINEDIR DLL
# VERSION: the library version (1.0, 1.1) of the release whose DLL FORMER_DLL is.
set -uo pipefail

mode=$1 wine_run=$2 winedir=$3 dll=$4
shift 4
formers=("$@")
windows_dll="Z:${dll//\//\\}"
# The edition of the tree: its prefix kind names the type library's platform key. In a WoW64
# prefix wine-run starts `reg` and `regsvr32` as 64-bit programs, which see the 64-bit view.
platform=win32
[[ -s $winedir/arch ]] && platform=$(<"$winedir/arch")

# shellcheck source=script-support.sh
source "$(dirname "$0")/script-support.sh"
readonly automation_proxy='{00020424-0000-0000-C000-000000000046}'

query() {
    reg_query "$wine_run" "$winedir" reg "$@" 2>&1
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

# expect_empty KEY VALUE-NAME: the value is there and holds the empty string.
expect_empty() {
    local key=$1 name=$2 output
    output=$(query "$key" /v "$name")
    if ! awk -v name="$name" '$1 == name && $2 == "REG_SZ" && NF == 2 { found = 1 }
            END { exit !found }' <<<"$output"; then
        fail "$key [$name] should be an empty string; reg query shows:"
        printf '%s\n' "$output" >&2
    fi
}

expect_absent() {
    local key=$1
    reg_query "$wine_run" "$winedir" reg "$key" >/dev/null 2>&1
    local status=$?
    [[ $status -eq 2 ]] && fail "$key cannot be read"
    if [[ $status -eq 0 ]]; then
        fail "$key is there and should not be:"
        query "$key" /s >&2
    fi
}

check_registered() {
    local library="HKCR\\TypeLib\\$libid\\$typelib_version" interface version row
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
    for version in "${former_typelib_versions[@]}"; do
        expect_absent "HKCR\\TypeLib\\$libid\\$version"
    done
    for row in "${interface_rows[@]}"; do
        interface=${row%% *}
        expect_value "HKCR\\Interface\\$interface" "" "${row#* }"
        expect_value "HKCR\\Interface\\$interface\\ProxyStubClsid" "" "$automation_proxy"
        expect_value "HKCR\\Interface\\$interface\\ProxyStubClsid32" "" "$automation_proxy"
        expect_value "HKCR\\Interface\\$interface\\TypeLib" "" "$libid"
        expect_value "HKCR\\Interface\\$interface\\TypeLib" Version "$typelib_version"
    done
}

# ShellContext out of process through this edition's AppID, and the isolating class: checked
# once, after the last registration (the earlier releases wrote none of it).
check_isolation_registered() {
    expect_value "HKCR\\CLSID\\$clsid" AppID "${surrogate_appid[$platform]}"
    expect_value "HKCR\\AppID\\${surrogate_appid[$platform]}" "" "$progid"
    expect_empty "HKCR\\AppID\\${surrogate_appid[$platform]}" DllSurrogate
    expect_value "HKCR\\$isolated_progid" "" "$isolated_progid"
    expect_value "HKCR\\$isolated_progid\\CLSID" "" "$isolated_clsid"
    expect_value "HKCR\\CLSID\\$isolated_clsid" "" "$isolated_progid"
    expect_value "HKCR\\CLSID\\$isolated_clsid\\InprocServer32" "" "$windows_dll"
    expect_value "HKCR\\CLSID\\$isolated_clsid\\InprocServer32" ThreadingModel Apartment
    expect_value "HKCR\\CLSID\\$isolated_clsid\\ProgID" "" "$isolated_progid"
}

check_unregistered() {
    expect_absent "HKCR\\$progid"
    expect_absent "HKCR\\CLSID\\$clsid"
    expect_absent "HKCR\\$isolated_progid"
    expect_absent "HKCR\\CLSID\\$isolated_clsid"
    expect_absent "HKCR\\AppID\\${surrogate_appid[$platform]}"
    expect_absent "HKCR\\TypeLib\\$libid"
    for interface in "${interfaces[@]}"; do expect_absent "HKCR\\Interface\\$interface"; done
}

case $mode in
    register) flag=() check=check_registered ;;
    unregister) flag=(/u) check=check_unregistered ;;
    *)
        echo "usage: $0 register WINE_RUN WINEDIR DLL [VERSION FORMER_DLL]... | unregister WINE_RUN WINEDIR DLL" >&2
        exit 2
        ;;
esac

# register_former VERSION DLL: that release's DLL registered, its own library key in place.
register_former() {
    local version=$1 windows_former_dll="Z:${2//\//\\}"
    "$wine_run" "$winedir" regsvr32 /s "$windows_former_dll" || fail "regsvr32 of the $version DLL"
    expect_value "HKCR\\TypeLib\\$libid\\$version\\0\\$platform" "" "$windows_former_dll"
    expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" "" "$windows_former_dll"
}

# This DLL twice, checked after each run.
register_twice() {
    local run status
    for run in 1 2; do
        "$wine_run" "$winedir" regsvr32 /s "${flag[@]}" "$windows_dll"
        status=$?
        [[ $status -eq 0 ]] || fail "regsvr32 ${flag[*]} run $run exited with $status"
        $check
    done
}

if [[ $mode == register ]]; then
    [[ ${#formers[@]} -gt 0 && $((${#formers[@]} % 2)) -eq 0 ]] ||
        { echo "register: give each earlier release as VERSION FORMER_DLL" >&2; exit 2; }
    for ((i = 0; i < ${#formers[@]}; i += 2)); do
        step "over the ${formers[i]} release's DLL"
        register_former "${formers[i]}" "${formers[i + 1]}"
        register_twice
    done
    check_isolation_registered
else
    register_twice
fi

finish "$mode (twice)"
