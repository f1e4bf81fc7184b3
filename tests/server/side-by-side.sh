#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Both editions in one WoW64 prefix, as on a 64-bit Windows that has 32-bit and 64-bit hosts:
# each registered with its own regsvr32, a 32-bit and a 64-bit client (EditionClientTest, built
# in each tree) each getting its own DLL, type library and menu; unregistering either leaves the
# other working; registering again restores both; unregistering both leaves nothing in either
# registry view. Every step also checks the registry as the other edition's view sees it.
#
#   side-by-side.sh WINE_RUN WINEDIR PATHS32 PATHS64
# PATHSnn: a file that sets dll= and client= for that edition (edition-client.sh of its tree).
set -uo pipefail

wine_run=$1 winedir=$2
# shellcheck source=/dev/null
source "$3" && dll32=$dll client32=$client
# shellcheck source=/dev/null
source "$4" && dll64=$dll client64=$client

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
    expect_key "$want" "$edition" "TypeLib\\$libid\\1.0\\0\\$(platform "$edition")"
    expect_key "$want" "$edition" "TypeLib\\$libid\\1.0\\409\\$(platform "$edition")"
}

# The keys both editions share, seen from either view.
expect_shared() {
    local want=$1 edition
    for edition in 32 64; do
        expect_key "$want" "$edition" "$progid"
        expect_key "$want" "$edition" "TypeLib\\$libid\\1.0"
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

step "both registered, each with its own regsvr32"
regsvr32 32
regsvr32 64
both_registered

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
expect_edition absent 32
expect_edition absent 64
expect_shared absent
for edition in 32 64; do
    expect_key absent "$edition" "CLSID\\$clsid"
    expect_key absent "$edition" "TypeLib\\$libid"
done

finish "side by side"
