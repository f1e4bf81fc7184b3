#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds an MSI package of KelvoShellContext with wixl: the DLL (or both editions' DLLs) as files
# under Program Files, and the registry as data, one row per value that DllRegisterServer writes,
# taken from the same rows (src/server/RegistryRows.inc). No self-registration, no custom action:
# the DLL's code never runs during an install.
#
#   make-msi.sh x86 VERSION OUTPUT.msi DLL32
#   make-msi.sh x64 VERSION OUTPUT.msi DLL32 DLL64
#
# x86: the 32-bit edition, for 32-bit and 64-bit Windows. x64: both editions for 64-bit Windows,
# the 32-bit DLL under Program Files (x86) in the 32-bit registry view, the 64-bit one under
# Program Files in the 64-bit view. Per machine. VERSION (a.b.c) is the DLL's; a package of a
# higher version replaces an installed one, a lower one is refused.
#
# Two builds of the same DLLs make the same package, byte for byte: the product code follows the
# version, the package code the content, and every time in it (the cabinet's file times, the
# summary information's dates) is the source's date (scripts/source-date).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
rows_file=$here/../src/server/RegistryRows.inc
source_date=$here/../scripts/source-date

arch=$1 version=$2 output=$3
dll32=$4
dll64=${5:-}
case $arch in
    x86) [[ -z $dll64 ]] || { echo "make-msi: x86 takes the 32-bit DLL only" >&2; exit 2; } ;;
    x64) [[ -n $dll64 ]] || { echo "make-msi: x64 takes both DLLs" >&2; exit 2; } ;;
    *) echo "usage: $0 x86|x64 VERSION OUTPUT.msi DLL32 [DLL64]" >&2 && exit 2 ;;
esac
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-msi: version a.b.c, not $version" >&2; exit 2; }

# Fixed for good: the packages' upgrade codes (one per package kind, so that a newer package of a
# kind replaces the older one) and the components' identities (the same file at the same place
# keeps its component GUID across versions).
declare -A upgrade_code=([x86]='{8B4C1D52-3E0A-4F7B-9C61-2D5E7A90B314}'
    [x64]='{C2F6A8E1-57D3-4B09-8A4E-61B9D0C3F725}')
readonly component32='{5D2E9B47-A1C8-4F36-B07D-93E4F1A6C258}'
readonly component64='{E8A13C6F-2B94-4D71-A5E0-7C38B9D4F612}'
# The AppID of each edition's surrogate, as src/platform/Edition.h gives it to DllRegisterServer.
declare -A surrogate_appid=([win32]='{4ADDC71F-01EA-4648-8C56-694CAE1197C6}'
    [win64]='{C4BC3631-AE6D-4C85-AD96-F2331942175C}')

# A name-based UUID (version 5 form, SHA-1 over the namespace's text and the name): the product
# code of one version of one package kind is the same in every build.
name_uuid() {
    local hash
    hash=$(printf '%s/%s' "$1" "$2" | sha1sum | cut -c1-32)
    printf '{%s-%s-5%s-%x%s-%s}\n' "${hash:0:8}" "${hash:8:4}" "${hash:13:3}" \
        $(((16#${hash:16:1} & 3) | 8)) "${hash:17:3}" "${hash:20:12}" | tr 'a-f' 'A-F'
}

xml_escape() {
    local text=$1
    text=${text//&/&amp;}
    text=${text//</&lt;}
    text=${text//>/&gt;}
    text=${text//\"/&quot;}
    printf '%s' "$text"
}

# The rows as "scope|key|name|data" (no field holds a quote or a bar), the C escapes undone.
read_rows() {
    sed -n 's/^KELVO_REGISTRY_ROW(\([A-Za-z]*\), "\([^"]*\)", "\([^"]*\)", "\([^"]*\)")$/\1|\2|\3|\4/p' \
        "$rows_file" | sed 's/\\\\/\\/g'
}

# The RegistryValue elements of one edition: PLATFORM (win32|win64), FILE_ID, DIRECTORY_ID, and
# whether the rows of the keys both views share go with it. The Former rows name what an earlier
# version wrote: nothing to write, and the upgrade removes what an earlier package installed.
registry_values() {
    local platform=$1 file_id=$2 directory_id=$3 with_shared=$4 scope key name data
    while IFS='|' read -r scope key name data; do
        [[ $scope == Former ]] && continue
        [[ $scope == Shared && $with_shared == no ]] && continue
        key=${key//\[Platform\]/$platform}
        key=${key//\[SurrogateAppID\]/${surrogate_appid[$platform]}}
        data=${data//\[SurrogateAppID\]/${surrogate_appid[$platform]}}
        data=${data//\[DllPath\]/[#$file_id]}
        data=${data//\[DllFolder\]/[$directory_id]}
        printf '            <RegistryValue Root="HKCR" Key="%s"' "$(xml_escape "$key")"
        [[ -n $name ]] && printf ' Name="%s"' "$(xml_escape "$name")"
        printf ' Type="string" Value="%s"/>\n' "$(xml_escape "$data")"
    done < <(read_rows)
}

# One edition's folder, file and registry: PLATFORM FOLDER_ID WIN64 COMPONENT_GUID DLL SHARED.
edition_directory() {
    local platform=$1 folder=$2 win64=$3 guid=$4 dll=$5 with_shared=$6
    local id=${platform^}
    cat <<EOF
      <Directory Id="$folder">
        <Directory Id="InstallFolder$id" Name="KelvoShellContext">
          <Component Id="Dll$id" Guid="$guid" Win64="$win64">
            <File Id="Dll$id" Name="KelvoShellContext.dll" Source="$(xml_escape "$dll")" KeyPath="yes"/>
$(registry_values "$platform" "Dll$id" "InstallFolder$id" "$with_shared")
          </Component>
        </Directory>
      </Directory>
EOF
}

[[ -s $rows_file ]] && [[ -n $(read_rows) ]] || { echo "make-msi: no rows in $rows_file" >&2; exit 1; }

# wixl takes file sources relative to where it runs: the DLLs are copied into its folder, with the
# source's date as their time, which the cabinet records.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/x86" "$work/x64"
cp "$dll32" "$work/x86/KelvoShellContext.dll"
[[ -n $dll64 ]] && cp "$dll64" "$work/x64/KelvoShellContext.dll"
epoch=$("$source_date" epoch)
touch -d "@$epoch" "$work"/x86/* "$work"/x64/* 2>/dev/null || true
output=$(realpath -m "$output")

product_code=$(name_uuid "${upgrade_code[$arch]}" "$version")
if [[ $arch == x86 ]]; then
    directories=$(edition_directory win32 ProgramFilesFolder no "$component32" x86/KelvoShellContext.dll yes)
    components='<ComponentRef Id="DllWin32"/>'
    title='KelvoShellContext (32-bit)'
else
    # The shared keys (the ProgID, the type library's version key) are written once, with the
    # 64-bit edition: Windows shares them between the views anyway, and Wine's installer would
    # put a second ProgID key of the 32-bit component's into the 32-bit view, which no
    # unregistration of either edition then removes.
    directories="$(edition_directory win32 ProgramFilesFolder no "$component32" x86/KelvoShellContext.dll no)
$(edition_directory win64 ProgramFiles64Folder yes "$component64" x64/KelvoShellContext.dll yes)"
    components='<ComponentRef Id="DllWin32"/><ComponentRef Id="DllWin64"/>'
    title='KelvoShellContext (32-bit and 64-bit)'
fi

wxs=$work/KelvoShellContext.wxs
cat >"$wxs" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="$product_code" Name="$title" Language="1033" Version="$version"
           Manufacturer="Norvik" UpgradeCode="${upgrade_code[$arch]}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"
             Description="$title $version" Manufacturer="Norvik"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of KelvoShellContext is already installed."/>
    <Media Id="1" Cabinet="KelvoShellContext.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
$directories
    </Directory>
    <Feature Id="KelvoShellContext" Title="KelvoShellContext" Level="1">
      $components
    </Feature>
  </Product>
</Wix>
EOF

# Every table and stream but the summary information, as msidump writes them: what the package
# code is derived from, so that a package whose content changes gets a new one.
content_digest() {
    local dump=$work/dump
    rm -rf "$dump" && mkdir "$dump"
    msidump -d "$dump" -t -s "$1" >/dev/null
    (cd "$dump" && find . -type f ! -name '*SummaryInformation*' | LC_ALL=C sort |
        xargs -d '\n' sha256sum | sha256sum | cut -c1-64)
}

# wixl stamps the clock's time into the summary information and draws a random package code:
# it runs on a clock stopped at the source's date, and msibuild then sets the package code (and
# with it the subject and template it writes, as wixl had them).
mkdir -p "$(dirname "$output")"
(cd "$work" && "$source_date" frozen -- wixl -a "$arch" -o "$output" KelvoShellContext.wxs)
package_code=$(name_uuid "${upgrade_code[$arch]}" "package/$version/$(content_digest "$output")")
template=$(msiinfo suminfo "$output" | sed -n 's/^Template: //p')
[[ -n $template ]] || { echo "make-msi: no template in $output's summary information" >&2; exit 1; }
"$source_date" frozen -- msibuild "$output" -s "$title $version" Norvik "$template" "$package_code"
[[ -n ${KELVO_KEEP_WXS:-} ]] && cp "$wxs" "$output.wxs"
echo "make-msi: $output ($arch, $version, product $product_code, package $package_code)"
