#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a registration-free host test (RegFreeClientTest or RegFreePluginHostTest) in a prefix of
# its own where nothing is registered, with its own copies of the program and the DLL in FOLDER:
#
#   client       FOLDER/RegFreeClientTest.exe beside FOLDER/KelvoShellContext.dll, as an
#                application ships the component;
#   plugin-host  FOLDER/host/RegFreePluginHostTest.exe and FOLDER/plug-ins/KelvoShellContext.dll,
#                named to the program by KELVO_PLUGIN_DLL, so that only the activation context
#                made from the DLL can lead to it.
#
# The program checks that the prefix has none of the component's keys. The run goes through
# wine-session, which ends the prefix's Xvfb and server afterwards (the prefix is this test's).
#
#   regfree.sh WINE_SESSION WINE_RUN WINEDIR FOLDER client|plugin-host PROGRAM DLL
set -euo pipefail

wine_session=$1 wine_run=$2 winedir=$3 folder=$4 kind=$5 program=$6 dll=$7
windows_path() { echo "Z:${1//\//\\}"; }

rm -rf "$folder"
case $kind in
    client)
        mkdir -p "$folder"
        cp "$program" "$dll" "$folder/"
        host=$folder/$(basename "$program")
        ;;
    plugin-host)
        mkdir -p "$folder/host" "$folder/plug-ins"
        cp "$program" "$folder/host/"
        cp "$dll" "$folder/plug-ins/"
        host=$folder/host/$(basename "$program")
        export KELVO_PLUGIN_DLL
        KELVO_PLUGIN_DLL=$(windows_path "$(cd "$folder/plug-ins" && pwd)/$(basename "$dll")")
        ;;
    *) echo "usage: $0 WINE_SESSION WINE_RUN WINEDIR FOLDER client|plugin-host PROGRAM DLL" >&2 && exit 2 ;;
esac

"$wine_session" "$winedir" -- "$wine_run" "$winedir" "$host" --gtest_color=no
