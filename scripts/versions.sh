#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the versions of what the Windows tests run on: the Debian packages of Wine, Xvfb,
# MinGW-w64 and xdotool as installed, and what the programs say of themselves.
set -uo pipefail

packages=(wine wine32:i386 wine64 xvfb xserver-common xdotool g++-mingw-w64-i686-posix
    g++-mingw-w64-x86-64-posix mingw-w64-tools mingw-w64-common)
echo "== versions =="
for package in "${packages[@]}"; do
    printf '%-28s %s\n' "$package" \
        "$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || echo 'not installed')"
done
printf '%-28s %s\n' "wine --version" "$(wine --version 2>/dev/null || echo 'not found')"
if [[ -x /usr/lib/wine/wine64 ]]; then
    printf '%-28s %s\n' "wine64 --version" "$(/usr/lib/wine/wine64 --version 2>/dev/null)"
fi
printf '%-28s %s\n' "i686-w64-mingw32-g++-posix" \
    "$(i686-w64-mingw32-g++-posix --version 2>/dev/null | head -n 1 || echo 'not found')"
printf '%-28s %s\n' "x86_64-w64-mingw32-g++-posix" \
    "$(x86_64-w64-mingw32-g++-posix --version 2>/dev/null | head -n 1 || echo 'not found')"
printf '%-28s %s\n' "nproc" "$(nproc)"
echo "== =="
