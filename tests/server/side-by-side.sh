#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Both editions in one WoW64 prefix, as on a 64-bit Windows that has 32-bit and 64-bit hosts:
# each registered with its own regsvr32, a 32-bit and a 64-bit client (EditionClientTest, built
# in each tree) each getting its own DLL, type library and menu; unregistering either leaves the
# other working; registering again restores both; unregistering both leaves nothing in either
# registry view. Every step also checks the registry as the other edition's view sees it. First,
# this version registered over each earlier release's editions (1.0, then 1.1), as regsvr32 left
# them on a machine that has that release: each edition takes its part of the earlier library's
# key away, the last one the key, and the registry is then the one this version writes on a
# machine that never had an earlier release; and over a 1.1 edition beside a 1.0 one of the other
# bitness, where each earlier key goes with the last edition of its own release.
#
#   side-by-side.sh WINE_RUN WINEDIR PATHS32 PATHS64
# PATHSnn: a file that sets dll=, former_dll_1_0= and former_dll_1_1= (the 1.0 and 1.1 releases')
# and client= for that edition (edition-client.sh of its tree).
set -uo pipefail

wine_run=$1 winedir=$2
# shellcheck source=/dev/null
source "$3" && dll32=$dll former32_1_0=$former_dll_1_0 former32_1_1=$former_dll_1_1 client32=$client
# shellcheck source=/dev/null
source "$4" && dll64=$dll former64_1_0=$former_dll_1_0 former64_1_1=$former_dll_1_1 client64=$client

# shellcheck source=script-support.sh
source "$(dirname "$0")/script-support.sh"

# The system folder of each edition's programs in a WoW64 prefix.
system_folder() { [[ $1 == 32 ]] && echo 'C:\windows\syswow64' || echo 'C:\windows\system32'; }
edition_dll() { [[ $1 == 32 ]] && echo "$dll32" || echo "$dll64"; }
edition_client() { [[ $1 == 32 ]] && echo "$client32" || echo "$client64"; }
platform() { [[ $1 == 32 ]] && echo win32 || echo win64; }

# regsvr32 EDITION [/u]: the edition's own regsvr32, silent.
regsvr32() {
    local edition=$1
    shift
    "$wine_run" "$winedir" "$(system_folder "$edition")\\regsvr32.exe" /s "$@" \
        "$(windows_path "$(edition_dll "$edition")")" || fail "regsvr32 $* of the $edition-bit DLL"
}

# regsvr32_former EDITION VERSION: the edition's DLL of that earlier release (1.0, 1.1) registered.
regsvr32_former() {
    local edition=$1 version=$2 former
    former="former${edition}_${version/./_}"
    "$wine_run" "$winedir" "$(system_folder "$edition")\\regsvr32.exe" /s "$(windows_path "${!former}")" ||
        fail "regsvr32 of the $edition-bit $version DLL"
}

# Both views' rows of the component, the 32-bit view's first.
rows() {
    component_rows "$wine_run" "$winedir" "$(system_folder 32)\\reg.exe"
    component_rows "$wine_run" "$winedir" "$(system_folder 64)\\reg.exe"
}

# expect_rows EXPECTED WHAT: both views hold exactly the rows EXPECTED.
expect_rows() {
    local now
    now=$(rows)
    [[ -n $1 ]] || fail "no rows to compare with for $2"
    if [[ $now != "$1" ]]; then
        fail "the rows differ from $2 (< expected, > now):"
        diff <(echo "$1") <(echo "$now") >&2
    fi
}

# present|absent EDITION KEY: the key as the edition's own reg.exe (its registry view) sees it.
expect_key() {
    local want=$1 edition=$2 key=$3 seen=absent
    reg_query "$wine_run" "$winedir" "$(system_folder "$edition")\\reg.exe" "HKCR\\$key" >/dev/null
    case $? in
        0) seen=present ;;
        2) seen="not readable" ;;
    esac
    [[ $seen == "$want" ]] || fail "HKCR\\$key is $seen in the $edition-bit view, expected $want"
}

# What the registry holds for EDITION when it is registered (present) or not (absent).
expect_edition() {
    local want=$1 edition=$2 interface
    expect_key "$want" "$edition" "CLSID\\$clsid\\InprocServer32"
    for interface in "${interfaces[@]}"; do
        expect_key "$want" "$edition" "Interface\\$interface"
    done
    expect_key "$want" "$edition" "TypeLib\\$libid\\$typelib_version\\0\\$(platform "$edition")"
    expect_key "$want" "$edition" "TypeLib\\$libid\\$typelib_version\\409\\$(platform "$edition")"
}

# The keys both editions share, seen from either view.
expect_shared() {
    local want=$1 edition
    for edition in 32 64; do
        expect_key "$want" "$edition" "$progid"
        expect_key "$want" "$edition" "TypeLib\\$libid\\$typelib_version"
    done
}

# client EDITION registered|unregistered: the edition's client, told what it must get.
client() {
    local edition=$1 state=$2
    run_edition_client "$wine_run" "$winedir" "$(edition_client "$edition")" \
        "$(windows_path "$(edition_dll "$edition")")" \
        "$([[ $state == registered ]] && echo 1 || echo 0)" "$edition-bit"
}

both_registered() {
    expect_edition present 32
    expect_edition present 64
    expect_shared present
    client 32 registered
    client 64 registered
}

step "a clean start: whatever an earlier run left goes"
regsvr32 64 /u
regsvr32 32 /u

# Nothing of the component in either view.
expect_nothing_left() {
    local edition
    expect_edition absent 32
    expect_edition absent 64
    expect_shared absent
    for edition in 32 64; do
        expect_key absent "$edition" "CLSID\\$clsid"
        expect_key absent "$edition" "TypeLib\\$libid"
    done
}
# former_key VERSION [SUBKEY]: an earlier library's key, or a key beneath it.
former_key() { echo "TypeLib\\$libid\\$1${2:+\\$2}"; }

step "the 32-bit edition alone, for the rows it writes"
regsvr32 32
rows_alone=$(rows)
regsvr32 32 /u
expect_nothing_left

rows_over_former=
for version in "${former_typelib_versions[@]}"; do
    step "registered over the 32-bit $version edition: nothing of $version is left"
    regsvr32_former 32 "$version"
    expect_key present 32 "$(former_key "$version" '0\win32')"
    regsvr32 32
    expect_key absent 32 "$(former_key "$version")"
    expect_rows "$rows_alone" "the 32-bit edition's alone"
    client 32 registered
    regsvr32 32 /u
    expect_nothing_left

    step "both $version editions registered, the 32-bit one replaced: the 64-bit $version keeps its key"
    regsvr32_former 32 "$version"
    regsvr32_former 64 "$version"
    regsvr32 32
    for locale in 0 409; do
        expect_key absent 32 "$(former_key "$version" "$locale\\win32")"
        expect_key present 64 "$(former_key "$version" "$locale\\win64")"
    done
    expect_edition present 32

    # In the order of the registration below: HELPDIR names the folder of the edition registered
    # last.
    step "then the 64-bit one replaced: nothing of $version is left"
    regsvr32 64
    expect_key absent 32 "$(former_key "$version")"
    expect_key absent 64 "$(former_key "$version")"
    both_registered
    if [[ -z $rows_over_former ]]; then
        rows_over_former=$(rows)
    else
        expect_rows "$rows_over_former" "those registered over 1.0"
    fi
    regsvr32 64 /u
    regsvr32 32 /u
    expect_nothing_left
done

step "a 64-bit 1.0 beside a 32-bit 1.1, the 32-bit one replaced: 1.1's key goes, 1.0's stays"
regsvr32_former 64 1.0
regsvr32_former 32 1.1
expect_key present 32 "$(former_key 1.1 '0\win32')"
expect_key present 64 "$(former_key 1.0 '0\win64')"
regsvr32 32
expect_key absent 32 "$(former_key 1.1)"
for locale in 0 409; do
    expect_key present 64 "$(former_key 1.0 "$locale\\win64")"
done
expect_edition present 32

step "then the 64-bit one replaced: nothing of either is left"
regsvr32 64
expect_key absent 64 "$(former_key 1.0)"
both_registered
expect_rows "$rows_over_former" "those registered over 1.0"
regsvr32 64 /u
regsvr32 32 /u
expect_nothing_left

step "both registered, each with its own regsvr32: as over an earlier release"
regsvr32 32
regsvr32 64
both_registered
expect_rows "$rows_over_former" "those registered over 1.0"

for gone in 32 64; do
    kept=$((96 - gone))
    step "the $gone-bit edition unregistered: the $kept-bit one goes on"
    regsvr32 "$gone" /u
    expect_edition absent "$gone"
    expect_edition present "$kept"
    expect_shared present
    client "$kept" registered
    client "$gone" unregistered

    step "the $gone-bit edition registered again: both work"
    regsvr32 "$gone"
    both_registered
done

step "registering either again changes nothing"
regsvr32 32
regsvr32 64
both_registered

step "both unregistered, twice: nothing is left in either view"
for run in 1 2; do
    regsvr32 64 /u
    regsvr32 32 /u
done
expect_nothing_left

finish "side by side"
