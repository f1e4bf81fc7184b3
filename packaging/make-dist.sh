#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make dist`: the release in DIST. The archive KelvoShellContext-<version>.zip holds each
# edition's DLL, type library and demo host in a folder of its own (x86/, x64/), the C++ header
# and GUID file once (both trees generate them alike, which is checked), README, LICENSE, the
# documents and the examples, with SHA-256 sums inside (SHA256SUMS). Every relative link of the
# shipped documents must lead inside the archive (check-links.sh), or no release is made. Beside it the two MSI packages, made here from
# the DLLs the archive holds, and DIST/SHA256SUMS with the sums of all three.
#
#   make-dist.sh WIN32_TREE WIN64_TREE DIST
#
# Two builds of one commit make the same release, byte for byte: the archive's entries are sorted,
# with the source's date as their time (scripts/source-date) and fixed permissions, and the
# packages are reproducible themselves (make-msi.sh).
#
# Signing: with SIGN_CERT and SIGN_KEY (PEM files) both DLLs and both demo hosts are signed before
# they go into the archive (and the DLLs into the packages), and then both packages (Authenticode,
# SHA-256, with osslsigncode); SIGN_TIMESTAMP_URL adds an RFC 3161 time stamp from that server;
# SIGN_KEY_PASSWORD_FILE names a file whose first line is the passphrase of an encrypted key
# (never asked for on the terminal). The certificate and key are checked first. The release is built aside and put in DIST only when it is whole: a failure
# leaves no DIST at all, never a partly signed one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
win32=$(cd "$1" && pwd)
win64=$(cd "$2" && pwd)
dist=$(realpath -m "$3")

fail() {
    echo "dist: $*" >&2
    exit 1
}

# --- Signing ---

sign_cert=${SIGN_CERT:-}
sign_key=${SIGN_KEY:-}
sign_timestamp_url=${SIGN_TIMESTAMP_URL:-}
sign_password_file=${SIGN_KEY_PASSWORD_FILE:-}

# Stops before anything is built unless both files are there, the key is the certificate's and the
# certificate is valid now.
check_signing_inputs() {
    [[ -n $sign_cert && -n $sign_key ]] || fail "signing needs both SIGN_CERT and SIGN_KEY"
    local variable file
    for variable in SIGN_CERT SIGN_KEY ${sign_password_file:+SIGN_KEY_PASSWORD_FILE}; do
        file=${!variable}
        [[ -f $file && -r $file ]] || fail "$variable: no such readable file: $file"
    done
    command -v osslsigncode >/dev/null || fail "osslsigncode is missing (make deps)"
    openssl x509 -in "$sign_cert" -noout 2>/dev/null ||
        fail "SIGN_CERT is not a PEM certificate: $sign_cert"
    local key_public passphrase=pass:
    [[ -n $sign_password_file ]] && passphrase=file:$sign_password_file
    if ! key_public=$(openssl pkey -in "$sign_key" -passin "$passphrase" -pubout 2>/dev/null); then
        [[ -z $sign_password_file ]] && grep -q ENCRYPTED "$sign_key" &&
            fail "SIGN_KEY is encrypted: give its passphrase in SIGN_KEY_PASSWORD_FILE: $sign_key"
        fail "SIGN_KEY is not a PEM private key${sign_password_file:+, or the passphrase is wrong}: $sign_key"
    fi
    [[ $(openssl x509 -in "$sign_cert" -noout -pubkey) == "$key_public" ]] ||
        fail "the key $sign_key does not match the certificate $sign_cert"
    local not_before not_after
    not_before=$(openssl x509 -in "$sign_cert" -noout -startdate | cut -d= -f2)
    not_after=$(openssl x509 -in "$sign_cert" -noout -enddate | cut -d= -f2)
    openssl x509 -in "$sign_cert" -noout -checkend 0 >/dev/null ||
        fail "the certificate $sign_cert expired on $not_after"
    (($(date -d "$not_before" +%s) <= $(date +%s))) ||
        fail "the certificate $sign_cert is not valid before $not_before"
}

# Signs FILE in place (a PE file or an MSI package).
sign() {
    local file=$1 signed=$1.signed log
    log=$(mktemp)
    if ! osslsigncode sign -h sha256 -certs "$sign_cert" -key "$sign_key" -n KelvoShellContext \
        ${sign_password_file:+-readpass "$sign_password_file"} \
        ${sign_timestamp_url:+-ts "$sign_timestamp_url"} -in "$file" -out "$signed" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log" "$signed"
        fail "signing $(basename "$file") failed"
    fi
    rm -f "$log"
    mv "$signed" "$file"
}

# An earlier release goes first, so that a failure never leaves one that looks like this run's.
rm -rf "$dist"
signing=no
if [[ -n $sign_cert || -n $sign_key ]]; then
    check_signing_inputs
    sign_cert=$(realpath "$sign_cert")
    sign_key=$(realpath "$sign_key")
    [[ -z $sign_password_file ]] || sign_password_file=$(realpath "$sign_password_file")
    signing=yes
fi

# --- The release, built aside ---

read -r version package_version < <(source "$win32/dist-contents.sh" && echo "$version $package_version")
epoch=$("$root/scripts/source-date" epoch)
name=KelvoShellContext-$version

mkdir -p "$(dirname "$dist")"
partial=$(mktemp -d "$(dirname "$dist")/.$(basename "$dist").partial.XXXXXX")
trap 'rm -rf "$partial"' EXIT
stage=$partial/$name
mkdir -p "$stage/docs" "$stage/examples"

for tree in "$win32" "$win64"; do
    # shellcheck source=/dev/null
    source "$tree/dist-contents.sh"
    mkdir -p "$stage/$folder"
    cp "${edition_files[@]}" "$stage/$folder/"
    if [[ $signing == yes ]]; then
        for program in "${signed_files[@]}"; do
            sign "$stage/$folder/$(basename "$program")"
        done
    fi
    for file in "${interface_files[@]}"; do
        shipped=$stage/$(basename "$file")
        if [[ ! -e $shipped ]]; then
            cp "$file" "$shipped"
        elif ! cmp -s "$file" "$shipped"; then
            fail "$file differs from the other edition's"
        fi
    done
done

# Every document and every example, by rule rather than by name, so that a new one ships without
# a change here: all of docs/, and all of examples/ but the build's CMakeLists.txt files. Then
# whatever a shipped document links to must be in the archive (check-links.sh names each link
# that leads nowhere).
cd "$root"
cp README.md LICENSE "$stage/"
find docs -type f -print0 | xargs -0 cp --parents -t "$stage"
find examples -type f ! -name CMakeLists.txt -print0 | xargs -0 cp --parents -t "$stage"
"$root/packaging/check-links.sh" "$stage" ||
    fail "a document of the release links to what the archive does not hold (above)"

(cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
    xargs -d '\n' sha256sum >SHA256SUMS)

# What the archive records of each entry besides its bytes: its time (the source's date, as a
# DOS time in UTC), its permissions and its place in the entry order.
chmod -R u=rwX,go=rX "$stage"
find "$stage" -exec touch -h -d "@$epoch" {} +
(cd "$partial" && find "$name" | LC_ALL=C sort | TZ=UTC zip -qX -@ "$name.zip")

# The packages, from the DLLs the archive holds (signed ones when signing).
dll32=$stage/x86/KelvoShellContext.dll
dll64=$stage/x64/KelvoShellContext.dll
packages=("KelvoShellContext-$package_version-x86.msi" "KelvoShellContext-$package_version-x64.msi")
"$root/packaging/make-msi.sh" x86 "$package_version" "$partial/${packages[0]}" "$dll32" >/dev/null
"$root/packaging/make-msi.sh" x64 "$package_version" "$partial/${packages[1]}" "$dll32" "$dll64" >/dev/null
rm -rf "$stage"
if [[ $signing == yes ]]; then
    for package in "${packages[@]}"; do
        sign "$partial/$package"
    done
fi

(cd "$partial" && sha256sum "$name.zip" "${packages[@]}" >SHA256SUMS)
chmod 755 "$partial"
chmod 644 "$partial"/*
mv "$partial" "$dist"
trap - EXIT

echo "dist: $dist/$name.zip ${packages[*]/#/$dist/}$([[ $signing == yes ]] && echo ' (signed)')"
cat "$dist/SHA256SUMS"
