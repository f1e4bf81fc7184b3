#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Both editions in one WoW64 prefix, as on a 64-bit Windows that has 32-bit and 64-bit hosts:
# each registered with its own regsvr32, a 32-bit and a 64-bit client (EditionClientTest, built
# in each tree) each getting its own DLL, type library and menu; unregistering either leaves the
# other working; registering again restores both; unregistering both leaves nothing in either
# registry view. Every step also checks the registry as the other edition's view sees it. First,
# this version registered over the 1.0 release's editions, as regsvr32 left them on a machine
# upgraded from 1.0: each edition takes its part of 1.0's library key away, the last one the
# key, and the registry is then the one this version writes on a machine that never had 1.0.
#
#   side-by-side.sh WINE_RUN WINEDIR PATHS32 PATHS64
# PATHSnn: a file that sets dll=, former_dll= (the 1.0 release's) and client= for that edition
# (edition-client.sh of its tree).
set -uo pipefail

wine_run=$1 winedir=$2
# shellcheck source=/dev/null
source "$3" && dll32=$dll former32=$former_dll client32=$client
# shellcheck source=/dev/null
source "$4" && dll64=$dll former64=$former_dll client64=$client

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

# regsvr32_former EDITION: the edition's 1.0 DLL registered.
regsvr32_former() {
    local edition=$1 former=$former32
    [[ $edition == 64 ]] && former=$former64
    "$wine_run" "$winedir" "$(system_folder "$edition")\\regsvr32.exe" /s "$(windows_path "$former")" ||
        fail "regsvr32 of the $edition-bit 1.0 DLL"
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
    "$wine_run" "$winedir" "$(system_folder "$edition")\\reg.exe" query "HKCR\\$key" \
        >/dev/null 2>&1 && seen=present
    [[ $seen == "$want" ]] || fail "HKCR\\$key is $seen in the $edition-bit view, expected $want"
}

# What the registry holds for EDITION when it is registered (present) or not (absent).
expect_edition() {
    local want=$1 edition=$2
    expect_key "$want" "$edition" "CLSID\\$clsid\\InprocServer32"
    expect_key "$want" "$edition" "Interface\\$iid"
    expect_key "$want" "$edition" "Interface\\$iid2"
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
        expect_key absent "$edition" "Interface\\$iid"
    done
}
# The 1.0 library's key, or a key beneath it.
former_key() { echo "TypeLib\\$libid\\$former_typelib_version${1:+\\$1}"; }

step "the 32-bit edition alone, for the rows it writes"
regsvr32 32
rows_alone=$(rows)
regsvr32 32 /u
expect_nothing_left

step "registered over the 32-bit 1.0 edition: nothing of 1.0 is left"
regsvr32_former 32
expect_key present 32 "$(former_key '0\win32')"
regsvr32 32
expect_key absent 32 "$(former_key)"
expect_rows "$rows_alone" "the 32-bit edition's alone"
client 32 registered
regsvr32 32 /u
expect_nothing_left

step "both 1.0 editions registered, the 32-bit one replaced: the 64-bit 1.0 keeps its key"
regsvr32_former 32
regsvr32_former 64
regsvr32 32
for locale in 0 409; do
    expect_key absent 32 "$(former_key "$locale\\win32")"
    expect_key present 64 "$(former_key "$locale\\win64")"
done
expect_edition present 32

# In the order of the registration below: HELPDIR names the folder of the edition registered last.
step "then the 64-bit one replaced: nothing of 1.0 is left"
regsvr32 64
expect_key absent 32 "$(former_key)"
expect_key absent 64 "$(former_key)"
both_registered
rows_over_former=$(rows)
regsvr32 64 /u
regsvr32 32 /u
expect_nothing_left

step "both registered, each with its own regsvr32: as over 1.0"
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
