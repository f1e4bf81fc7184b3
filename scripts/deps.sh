#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need; quick and silent when all are present.
set -euo pipefail

packages=(
    cmake ninja-build make googletest libbenchmark-dev clang libclang-rt-14-dev
    g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    mingw-w64-tools
    wine wine32:i386 libwine-dev:i386 wine64
    xvfb xauth x11-apps xdotool imagemagick zip unzip wixl msitools faketime osslsigncode openssl
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "deps: installing ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
    echo "deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
    echo "deps: run 'sudo make deps' once, then try again." >&2
    exit 1
fi
if ! command -v apt-get >/dev/null; then
    echo "deps: no apt-get here; install these packages by hand: ${missing[*]}" >&2
    exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
log=$(mktemp)
if ! { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"; } >"$log" 2>&1; then
    echo "deps: apt-get could not install the packages (is a package archive reachable?); its last lines:" >&2
    tail -n 15 "$log" >&2
    rm -f "$log"
    exit 1
fi
rm -f "$log"
echo "deps: done"
