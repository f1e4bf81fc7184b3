#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A signed release, with a throwaway self-signed code-signing certificate: every DLL (in the
# archive and in each package), both demo hosts and both packages carry a signature that
# osslsigncode verifies against that certificate, and the signature is all that differs from an unsigned release. The
# signed DLLs still register and serve the real menu under Wine, and the signed packages install
# and uninstall there. An encrypted key signs with its passphrase from a file. Wrong inputs (a key
# that is not the certificate's, a missing file, an expired certificate, half of the pair, a
# missing or wrong passphrase, an unreachable time-stamp server) and a signing step that fails
# midway stop the release with a clear message and leave no release behind.
#
#   signed-release.sh WINE_RUN WORKDIR WIN32_TREE WIN64_TREE
# WORKDIR holds the certificates, the releases and a WoW64 prefix of this test's own.
set -uo pipefail

wine_run=$1 workdir=$2 win32_tree=$3 win64_tree=$4
here=$(cd "$(dirname "$0")" && pwd)
make_dist=$here/../../packaging/make-dist.sh
# shellcheck source=../server/script-support.sh
source "$here/../server/script-support.sh"
# shellcheck source=/dev/null
source "$win32_tree/edition-client.sh" && client32=$client
# shellcheck source=/dev/null
source "$win64_tree/edition-client.sh" && client64=$client

keys=$workdir/keys
releases=$workdir/releases
prefix=$workdir/wine
rm -rf "$keys" "$releases"
mkdir -p "$keys" "$releases"

# certificate NAME [faketime date]: NAME-cert.pem and NAME-key.pem, valid for 30 days from now (or
# from the date given).
certificate() {
    local name=$1 clock=(env)
    [[ -n ${2:-} ]] && clock=(env TZ=UTC faketime "$2")
    "${clock[@]}" openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Kelvo $name" \
        -addext extendedKeyUsage=codeSigning \
        -keyout "$keys/$name-key.pem" -out "$keys/$name-cert.pem" 2>/dev/null ||
        fail "openssl could not make the $name certificate"
}
certificate signing
certificate other
certificate expired '2020-01-01 00:00:00'
cert=$keys/signing-cert.pem key=$keys/signing-key.pem
# The same key encrypted, as organisations keep theirs, with its passphrase in a file.
printf 'correct horse battery\n' >"$keys/passphrase"
printf 'wrong horse\n' >"$keys/wrong-passphrase"
openssl pkey -in "$key" -aes256 -passout "file:$keys/passphrase" -out "$keys/encrypted-key.pem" ||
    fail "openssl could not encrypt the key"

# dist DIR [SETTINGS...]: make-dist.sh into DIR with the settings given; its output in DIR.log.
dist() {
    local dir=$1
    shift
    env "$@" bash "$make_dist" "$win32_tree" "$win64_tree" "$dir" >"$dir.log" 2>&1
}

step "an unsigned and a signed release"
dist "$releases/unsigned" || { fail "the unsigned release failed:"; cat "$releases/unsigned.log" >&2; }
dist "$releases/signed" SIGN_CERT="$cert" SIGN_KEY="$key" ||
    { fail "the signed release failed:"; cat "$releases/signed.log" >&2; }
dist "$releases/signed-encrypted" SIGN_CERT="$cert" SIGN_KEY="$keys/encrypted-key.pem" \
    SIGN_KEY_PASSWORD_FILE="$keys/passphrase" ||
    { fail "the release signed with the encrypted key failed:"; cat "$releases/signed-encrypted.log" >&2; }
[[ $failures -eq 0 ]] || finish signed-release

signed=$releases/signed
name=$(cd "$signed" && ls -- *.zip)
name=${name%.zip}
rm -rf "$workdir/open" && mkdir -p "$workdir/open/unsigned" "$workdir/open/signed"
unzip -qq "$releases/unsigned/$name.zip" -d "$workdir/open/unsigned"
unzip -qq "$signed/$name.zip" -d "$workdir/open/signed"
for package in "$signed"/*.msi; do
    mkdir -p "$workdir/open/signed/$(basename "$package")"
    (cd "$workdir/open/signed/$(basename "$package")" && msiextract "$package" >/dev/null) ||
        fail "msiextract $(basename "$package")"
done

verify() {
    local output
    if ! output=$(osslsigncode verify -CAfile "$cert" -in "$1" 2>&1); then
        fail "osslsigncode verify failed for $2:"
        printf '%s\n' "$output" >&2
    elif ! grep -qF 'Subject: /CN=Kelvo signing' <<<"$output"; then
        fail "$2 is not signed with the test certificate"
    else
        echo "verified: $2"
    fi
}
digests() { sha256sum "$@" | cut -c1-64 | LC_ALL=C sort | tr '\n' ' '; }

step "every program and package verifies"
archive_dll() { echo "$workdir/open/signed/$name/$1/KelvoShellContext.dll"; }
for folder in x86 x64; do
    for program in KelvoShellContext.dll KelvoShellContextDemo.exe; do
        verify "$workdir/open/signed/$name/$folder/$program" "$folder/$program in the archive"
    done
done
for package in "$signed"/*.msi; do
    verify "$package" "$(basename "$package")"
    mapfile -t held < <(find "$workdir/open/signed/$(basename "$package")" -name KelvoShellContext.dll)
    for dll in "${held[@]}"; do verify "$dll" "${dll#"$workdir/open/signed/"}"; done
    # The x86 package holds the 32-bit DLL, the x64 one both: the archive's signed files.
    if [[ $package == *-x86.msi ]]; then
        expected=$(digests "$(archive_dll x86)")
    else
        expected=$(digests "$(archive_dll x86)" "$(archive_dll x64)")
    fi
    [[ ${#held[@]} -gt 0 && $(digests "${held[@]}") == "$expected" ]] ||
        fail "$(basename "$package") does not hold the archive's signed DLLs"
done
for package in "$releases/signed-encrypted"/*.msi; do
    verify "$package" "$(basename "$package") signed with the encrypted key"
done
(cd "$signed" && sha256sum --quiet -c SHA256SUMS) || fail "the release's SHA256SUMS does not match"
(cd "$workdir/open/signed/$name" && sha256sum --quiet -c SHA256SUMS) || fail "the archive's SHA256SUMS does not match"

step "the signatures are all that differs from the unsigned release"
differing=$(diff -rq "$workdir/open/unsigned/$name" "$workdir/open/signed/$name" | sed "s|$workdir/open/[a-z]*/$name/||g" |
    awk '{print $2}' | LC_ALL=C sort | tr '\n' ' ')
[[ $differing == "SHA256SUMS x64/KelvoShellContext.dll x64/KelvoShellContextDemo.exe x86/KelvoShellContext.dll x86/KelvoShellContextDemo.exe " ]] ||
    fail "the archives differ in: $differing"
for folder in x86 x64; do
    for program in KelvoShellContext.dll KelvoShellContextDemo.exe; do
        osslsigncode verify -in "$workdir/open/unsigned/$name/$folder/$program" >/dev/null 2>&1 &&
            fail "the unsigned release's $folder/$program carries a signature"
    done
done

step "wrong inputs stop the release and leave none behind"
# expect_refused LABEL MESSAGE SETTINGS...: make-dist.sh with those settings fails, says MESSAGE,
# and leaves neither a release (an earlier one is there before) nor a partial one.
expect_refused() {
    local label=$1 message=$2 dir=$releases/refused
    shift 2
    mkdir -p "$dir" && touch "$dir/an-earlier-release"
    if dist "$dir" "$@"; then
        fail "$label: the release was made"
    elif ! grep -qF "$message" "$dir.log"; then
        fail "$label: the message does not say '$message':"
        cat "$dir.log" >&2
    else
        echo "refused ($label): $(tail -n 1 "$dir.log")"
    fi
    [[ ! -e $dir ]] || fail "$label: a release was left in $dir"
    local leftovers
    leftovers=$(find "$releases" -maxdepth 1 -name '.refused.partial.*')
    [[ -z $leftovers ]] || fail "$label: a partial release was left: $leftovers"
}

# A case a line: what make-dist.sh is given, and what its message must say.
printf 'not a key\n' >"$keys/not-a-key.pem"
while IFS='|' read -r label settings message; do
    # shellcheck disable=SC2086
    expect_refused "$label" "$message" $settings
done <<EOF
a key that is not the certificate's|SIGN_CERT=$cert SIGN_KEY=$keys/other-key.pem|does not match the certificate
a missing certificate|SIGN_CERT=$keys/missing-cert.pem SIGN_KEY=$key|SIGN_CERT: no such readable file
a missing key|SIGN_CERT=$cert SIGN_KEY=$keys/missing-key.pem|SIGN_KEY: no such readable file
an expired certificate|SIGN_CERT=$keys/expired-cert.pem SIGN_KEY=$keys/expired-key.pem|expired on
a certificate without its key|SIGN_CERT=$cert|needs both SIGN_CERT and SIGN_KEY
a key that is no PEM key|SIGN_CERT=$cert SIGN_KEY=$keys/not-a-key.pem|is not a PEM private key
an encrypted key without its passphrase|SIGN_CERT=$cert SIGN_KEY=$keys/encrypted-key.pem|give its passphrase in SIGN_KEY_PASSWORD_FILE
a wrong passphrase|SIGN_CERT=$cert SIGN_KEY=$keys/encrypted-key.pem SIGN_KEY_PASSWORD_FILE=$keys/wrong-passphrase|or the passphrase is wrong
an unreachable time-stamp server|SIGN_CERT=$cert SIGN_KEY=$key SIGN_TIMESTAMP_URL=http://127.0.0.1:9|signing KelvoShellContext.dll failed
a missing passphrase file|SIGN_CERT=$cert SIGN_KEY=$keys/encrypted-key.pem SIGN_KEY_PASSWORD_FILE=$keys/no-passphrase|SIGN_KEY_PASSWORD_FILE: no such readable file
EOF

# A signing tool that signs the DLLs and then fails on the first package: the release already
# holds signed DLLs at that point, and none of it may stay.
shim=$workdir/failing-signer
mkdir -p "$shim"
cat >"$shim/osslsigncode" <<EOF
#!/usr/bin/env bash
for argument in "\$@"; do
    [[ \$argument == *.msi ]] && { echo "signing server unreachable" >&2; exit 1; }
done
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x "$shim/osslsigncode"
expect_refused "a package's signing fails" "signing KelvoShellContext-" \
    PATH="$shim:$PATH" SIGN_CERT="$cert" SIGN_KEY="$key"

step "the signed packages install under Wine, and their DLLs serve the real menu"
fresh_prefix "$wine_run" "$prefix" win64
run() { "$wine_run" "$prefix" "$@"; }
installed32='C:\Program Files (x86)\KelvoShellContext\KelvoShellContext.dll'
installed64='C:\Program Files\KelvoShellContext\KelvoShellContext.dll'
x64_package=$(ls "$signed"/*-x64.msi)
x86_package=$(ls "$signed"/*-x86.msi)
run msiexec /i "$(windows_path "$x64_package")" /qn || fail "msiexec /i of the signed x64 package exited with $?"
run_edition_client "$wine_run" "$prefix" "$client32" "$installed32" 1 "32-bit (signed x64 package)"
run_edition_client "$wine_run" "$prefix" "$client64" "$installed64" 1 "64-bit (signed x64 package)"
run msiexec /x "$(windows_path "$x64_package")" /qn || fail "msiexec /x of the signed x64 package exited with $?"
run msiexec /i "$(windows_path "$x86_package")" /qn || fail "msiexec /i of the signed x86 package exited with $?"
run_edition_client "$wine_run" "$prefix" "$client32" "$installed32" 1 "32-bit (signed x86 package)"
run msiexec /x "$(windows_path "$x86_package")" /qn || fail "msiexec /x of the signed x86 package exited with $?"

step "the signed DLLs register with regsvr32 and serve the real menu"
dll32=$workdir/open/signed/$name/x86/KelvoShellContext.dll
dll64=$workdir/open/signed/$name/x64/KelvoShellContext.dll
run 'C:\windows\syswow64\regsvr32.exe' /s "$(windows_path "$dll32")" || fail "regsvr32 of the signed 32-bit DLL"
run 'C:\windows\system32\regsvr32.exe' /s "$(windows_path "$dll64")" || fail "regsvr32 of the signed 64-bit DLL"
run_edition_client "$wine_run" "$prefix" "$client32" "$(windows_path "$dll32")" 1 "32-bit (signed, regsvr32)"
run_edition_client "$wine_run" "$prefix" "$client64" "$(windows_path "$dll64")" 1 "64-bit (signed, regsvr32)"
run 'C:\windows\syswow64\regsvr32.exe' /s /u "$(windows_path "$dll32")" || fail "regsvr32 /u of the signed 32-bit DLL"
run 'C:\windows\system32\regsvr32.exe' /s /u "$(windows_path "$dll64")" || fail "regsvr32 /u of the signed 64-bit DLL"

finish "signed-release"
