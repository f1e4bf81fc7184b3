#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One MSI package in a fresh Wine prefix that regsvr32 never touched, installed silently over the
# 1.0.0 package of its kind, and over the 1.1.0 one (the real ones, kept as test data): it
# upgrades each in place, one product left, holding this version's DLLs, and clients of each
# edition it holds create the object from the installed DLL (EditionClientTest: by ProgID, its
# own DLL of this version and type library for locale 0 and 0x409, properties early- and
# late-bound, the real menu with "&Copy"); the registry it wrote is the same after either upgrade
# and equals what a fresh install writes and what regsvr32 writes for the installed paths,
# nothing of 1.0's or 1.1's left; a second install of the same version changes
# nothing; a newer package replaces it, an older one is refused; a damaged or missing DLL fails
# the client's creation without a crash; uninstalling leaves no file, folder or key of the
# component.
#
#   package-install.sh WINE_RUN WORKDIR x86|x64 win32|win64 PACKAGES.sh PATHS32 [PATHS64]
# The fourth argument is the prefix's kind: the x86 package on 32-bit or on 64-bit Windows.
# PACKAGES.sh sets formers=(...) (the 1.0.0 and 1.1.0 packages), release=, newer=, older= (this
# version, a newer and an older one), release_version= and newer_version= (a.b.c.d), release_dll32=,
# release_dll64= and newer_dll32=, newer_dll64= (the DLLs the release and the newer package hold);
# PATHSnn sets dll= and client= for an edition.
set -uo pipefail

wine_run=$1 workdir=$2 kind=$3 prefix_kind=$4
# shellcheck source=/dev/null
source "$5"
# shellcheck source=/dev/null
source "$6" && client32=$client
client64=
if [[ $kind == x64 ]]; then
    # shellcheck source=/dev/null
    source "$7" && client64=$client
fi

# shellcheck source=../server/script-support.sh
source "$(dirname "$0")/../server/script-support.sh"

run() { "$wine_run" "$workdir" "$@"; }

# The editions this package holds, and where each one's DLL is installed: on 64-bit Windows the
# 32-bit one goes under Program Files (x86).
if [[ $kind == x86 ]]; then
    editions=(32)
else
    editions=(32 64)
fi
installed_dll() {
    if [[ $prefix_kind == win64 && $1 == 32 ]]; then
        echo 'C:\Program Files (x86)\KelvoShellContext\KelvoShellContext.dll'
    else
        echo 'C:\Program Files\KelvoShellContext\KelvoShellContext.dll'
    fi
}
# The same file as Unix sees it in the prefix.
installed_file() {
    local path=${1#C:\\}
    echo "$workdir/prefix/drive_c/${path//\\//}"
}
# The system folder of each edition's programs: in a WoW64 prefix the 32-bit ones are apart.
system_folder() {
    [[ $prefix_kind == win64 && $1 == 32 ]] && echo 'C:\windows\syswow64' || echo 'C:\windows\system32'
}
edition_client() { [[ $1 == 32 ]] && echo "$client32" || echo "$client64"; }

msiexec() {
    run msiexec "$@" /qn
}

# The component's keys with everything beneath them, as the edition's reg.exe sees its view.
dump_rows() {
    component_rows "$wine_run" "$workdir" "$(system_folder "$1")\\reg.exe"
}

# expect_same_rows WHAT EDITION A B: the rows A and B of the edition's view are the same.
expect_same_rows() {
    local what=$1 edition=$2 first=$3 second=$4
    [[ -n $first ]] || fail "no rows at all in the $edition-bit view ($what)"
    if [[ $first != "$second" ]]; then
        fail "the $edition-bit view differs between $what:"
        diff <(echo "$first") <(echo "$second") >&2
    fi
}

# Installed products of the component, counted in the list of installed programs: in both views
# on 64-bit Windows, where a 32-bit package's entry lies in the 32-bit one.
product_count() {
    local folders=('C:\windows\system32') folder
    [[ $prefix_kind == win64 ]] && folders+=('C:\windows\syswow64')
    for folder in "${folders[@]}"; do
        run "$folder\\reg.exe" query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s \
            2>/dev/null | tr -d '\r' | grep -E '^\s+DisplayName\s+REG_SZ\s+KelvoShellContext'
    done | wc -l
}
expect_products() {
    local count
    count=$(product_count)
    [[ $count == "$1" ]] || fail "$count KelvoShellContext products installed, expected $1"
}

# client EDITION STATE [VERSION]: the edition's client told what it must find (see
# EditionClientTest).
client() {
    run_edition_client "$wine_run" "$workdir" "$(edition_client "$1")" "$(installed_dll "$1")" \
        "$2" "$1-bit" "${3:-}"
}
# clients_work VERSION: each edition's client gets the installed DLL of that version.
clients_work() {
    local edition
    for edition in "${editions[@]}"; do client "$edition" 1 "$1"; done
}
# installed_dlls_are DLL32 [DLL64]: the installed files are these.
installed_dlls_are() {
    cmp -s "$(installed_file "$(installed_dll 32)")" "$1" || fail "the 32-bit DLL is not $1"
    if [[ $kind == x64 ]]; then
        cmp -s "$(installed_file "$(installed_dll 64)")" "$2" || fail "the 64-bit DLL is not $2"
    fi
}

# in_view EDITION KEY: whether the edition's reg.exe (its registry view) finds HKCR\KEY.
in_view() { reg_query "$wine_run" "$workdir" "$(system_folder "$1")\\reg.exe" "HKCR\\$2" >/dev/null; }

expect_nothing_left() {
    local edition key
    for edition in "${editions[@]}"; do
        [[ ! -e $(installed_file "$(installed_dll "$edition")") ]] ||
            fail "the $edition-bit DLL is still installed"
        [[ ! -d $(dirname "$(installed_file "$(installed_dll "$edition")")") ]] ||
            fail "the $edition-bit install folder is still there"
        for key in "${component_keys[@]}"; do
            if in_view "$edition" "$key"; then
                fail "HKCR\\$key is still there in the $edition-bit view"
            fi
        done
    done
}

step "a fresh $prefix_kind prefix"
fresh_prefix "$wine_run" "$workdir" "$prefix_kind"
for edition in "${editions[@]}"; do
    [[ -z $(dump_rows "$edition") ]] || fail "the new prefix already holds the component"
done

# Each earlier package installed in the emptied prefix, then upgraded in place by this one. The
# rows the first upgrade leaves are what every later step compares with.
declare -A rows_installed=()
for former in "${formers[@]}"; do
    former_version=$(basename "$former" | sed -E 's/^KelvoShellContext-([0-9]+\.[0-9]+)\.[0-9]+-.*/\1/')
    step "install the $former_version.0 package $(basename "$former")"
    msiexec /i "$(windows_path "$former")" ||
        fail "msiexec /i of the $former_version.0 package exited with $?"
    expect_products 1
    for edition in "${editions[@]}"; do
        file=$(installed_file "$(installed_dll "$edition")")
        [[ -s $file ]] || fail "no $edition-bit $former_version DLL installed"
        [[ $edition == 32 ]] && this=$release_dll32 || this=$release_dll64
        if cmp -s "$file" "$this"; then
            fail "the $edition-bit DLL of the $former_version.0 package is this version's"
        fi
    done
    run reg query "HKCR\\TypeLib\\$libid\\$former_version" >/dev/null 2>&1 ||
        fail "the $former_version.0 package registered no $former_version type library"

    step "$(basename "$release") upgrades it in place"
    msiexec /i "$(windows_path "$release")" || fail "msiexec /i exited with $?"
    expect_products 1
    installed_dlls_are "$release_dll32" "$release_dll64"
    for edition in "${editions[@]}"; do
        for version in "${former_typelib_versions[@]}"; do
            if in_view "$edition" "TypeLib\\$libid\\$version"; then
                fail "the $version type library's key is left in the $edition-bit view"
            fi
        done
    done
    clients_work "$release_version"
    for edition in "${editions[@]}"; do
        if [[ -z ${rows_installed[$edition]:-} ]]; then
            rows_installed[$edition]=$(dump_rows "$edition")
        else
            expect_same_rows "the upgrade from 1.0.0 (<) and from $former_version.0 (>)" "$edition" \
                "${rows_installed[$edition]}" "$(dump_rows "$edition")"
        fi
    done
    [[ $former == "${formers[-1]}" ]] && break

    step "uninstalled before the next earlier package, nothing is left"
    msiexec /x "$(windows_path "$release")" || fail "msiexec /x exited with $?"
    expect_products 0
    expect_nothing_left
done

step "the same package again changes nothing"
msiexec /i "$(windows_path "$release")" || fail "the second msiexec /i exited with $?"
expect_products 1
for edition in "${editions[@]}"; do
    [[ $(dump_rows "$edition") == "${rows_installed[$edition]}" ]] ||
        fail "the second install changed the $edition-bit view's rows"
done

step "a newer package replaces it"
msiexec /i "$(windows_path "$newer")" || fail "msiexec /i of the newer package exited with $?"
expect_products 1
installed_dlls_are "$newer_dll32" "$newer_dll64"
clients_work "$newer_version"

step "an older package is refused"
if msiexec /i "$(windows_path "$older")"; then fail "the older package installed"; fi
expect_products 1
installed_dlls_are "$newer_dll32" "$newer_dll64"
clients_work "$newer_version"

step "uninstalled, nothing is left"
msiexec /x "$(windows_path "$newer")" || fail "msiexec /x exited with $?"
expect_products 0
expect_nothing_left

step "a fresh install writes what the upgrades left"
msiexec /i "$(windows_path "$release")" || fail "msiexec /i exited with $?"
for edition in "${editions[@]}"; do
    expect_same_rows "the upgrade (<) and a fresh install (>)" "$edition" \
        "${rows_installed[$edition]}" "$(dump_rows "$edition")"
done

step "a damaged, then a missing DLL fails the creation cleanly"
for edition in "${editions[@]}"; do
    head -c 200 "$(edition_client "$edition")" >"$(installed_file "$(installed_dll "$edition")")"
done
for edition in "${editions[@]}"; do client "$edition" broken; done
for edition in "${editions[@]}"; do rm -f "$(installed_file "$(installed_dll "$edition")")"; done
for edition in "${editions[@]}"; do client "$edition" broken; done
msiexec /x "$(windows_path "$release")" || fail "msiexec /x without the DLL exited with $?"
expect_products 0
expect_nothing_left

# Last, in the emptied prefix, so that regsvr32's entries never mix with the installer's (Wine keeps
# a 32-bit installer component's ProgID apart from the one a 32-bit regsvr32 writes).
step "the installer's rows are those regsvr32 writes for the same paths"
for edition in "${editions[@]}"; do
    file=$(installed_file "$(installed_dll "$edition")")
    mkdir -p "$(dirname "$file")"
    [[ $edition == 32 ]] && cp "$release_dll32" "$file" || cp "$release_dll64" "$file"
    run "$(system_folder "$edition")\\regsvr32.exe" /s "$(installed_dll "$edition")" ||
        fail "regsvr32 of the $edition-bit DLL at its installed path"
done
for edition in "${editions[@]}"; do
    expect_same_rows "the installer (<) and regsvr32 (>)" "$edition" \
        "${rows_installed[$edition]}" "$(dump_rows "$edition")"
done
for edition in "${editions[@]}"; do
    run "$(system_folder "$edition")\\regsvr32.exe" /s /u "$(installed_dll "$edition")" ||
        fail "regsvr32 /u of the $edition-bit DLL"
    file=$(installed_file "$(installed_dll "$edition")")
    rm -f "$file" && rmdir "$(dirname "$file")"
done
expect_nothing_left

finish "package $kind"
