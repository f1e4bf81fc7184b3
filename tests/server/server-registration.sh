#!/usr/bin/env bash
# Registers or unregisters KelvoShellContext.dll with Wine's regsvr32, twice, and checks after
# each run that the exit code is 0 and that `reg query` shows every key present (register) or
# every key gone (unregister). ctest runs "register" as the setup of the tests that need the
# registered server, and "unregister" after them.
#
#   server-registration.sh register|unregister WINE_RUN WINEDIR DLL
set -uo pipefail

mode=$1 wine_run=$2 winedir=$3 dll=$4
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
        fail "$key is still there after unregistration:"
        query "$key" /s >&2
    fi
}

check_registered() {
    expect_value "HKCR\\$progid" "" "$progid"
    expect_value "HKCR\\$progid\\CLSID" "" "$clsid"
    expect_value "HKCR\\CLSID\\$clsid" "" "$progid"
    expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" "" "$windows_dll"
    expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" ThreadingModel Apartment
    expect_value "HKCR\\CLSID\\$clsid\\ProgID" "" "$progid"
    expect_value "HKCR\\TypeLib\\$libid\\1.0" "" "Norvik ShellContext v1.0"
    expect_value "HKCR\\TypeLib\\$libid\\1.0\\FLAGS" "" "0"
    expect_value "HKCR\\TypeLib\\$libid\\1.0\\HELPDIR" "" "${windows_dll%\\*}\\"
    expect_value "HKCR\\TypeLib\\$libid\\1.0\\0\\$platform" "" "$windows_dll"
    expect_value "HKCR\\TypeLib\\$libid\\1.0\\409\\$platform" "" "$windows_dll"
    expect_value "HKCR\\Interface\\$iid" "" "_ShellContext"
    expect_value "HKCR\\Interface\\$iid\\ProxyStubClsid" "" "$automation_proxy"
    expect_value "HKCR\\Interface\\$iid\\ProxyStubClsid32" "" "$automation_proxy"
    expect_value "HKCR\\Interface\\$iid\\TypeLib" "" "$libid"
    expect_value "HKCR\\Interface\\$iid\\TypeLib" Version "1.0"
}

check_unregistered() {
    expect_absent "HKCR\\$progid"
    expect_absent "HKCR\\CLSID\\$clsid"
    expect_absent "HKCR\\TypeLib\\$libid"
    expect_absent "HKCR\\Interface\\$iid"
}

case $mode in
    register) flag=() check=check_registered ;;
    unregister) flag=(/u) check=check_unregistered ;;
    *)
        echo "usage: $0 register|unregister WINE_RUN WINEDIR DLL" >&2
        exit 2
        ;;
esac

for run in 1 2; do
    "$wine_run" "$winedir" regsvr32 /s "${flag[@]}" "$windows_dll"
    status=$?
    [[ $status -eq 0 ]] || fail "regsvr32 ${flag[*]} run $run exited with $status"
    $check
done

finish "$mode (twice)"
