# SPDX-License-Identifier: MIT
# Sourced by the test scripts that check the registry and run clients under Wine: the component's
# names as the registry holds them, a count of failed checks, and a run of EditionClientTest.

readonly clsid='{454CBE53-4D8F-400D-A2C6-C0FC5304425F}'
readonly libid='{3687C90D-45C3-4D97-AA72-334DFB8BEE73}'
readonly progid='KelvoShellContext.ShellContext'
# Every interface that registration writes a key for, with its name: _ShellContext (1.0),
# _ShellContext2 (1.1), then 1.2's _ShellContext3 and the menu's objects.
readonly interface_rows=(
    '{E790693C-F569-444F-A949-78C21312894E} _ShellContext'
    '{00A250C4-7E47-47C5-BDBF-B7830A651867} _ShellContext2'
    '{F56E359B-FA81-4D81-A640-43F2E6FA8CAF} _ShellContext3'
    '{12A745DC-07FA-4F26-8BE2-450F3BCB87F6} _ShellMenu'
    '{3352C8A3-7DFD-40D9-BFF0-0725FD7FCA59} _ShellMenuItems'
    '{B0DAC1E7-43B8-4AEB-A6E9-5EE166FA7C3F} _ShellMenuItem'
    '{13FAA63A-D87A-44F3-8B5F-1C8C17A5EE09} _IsolatedShellContext'
)
readonly interfaces=("${interface_rows[@]%% *}")
# The isolating class, and the AppID under which each edition's surrogate runs ShellContext.
readonly isolated_clsid='{9ECF1962-D404-47FA-A567-9D6B5E21BA76}'
readonly isolated_progid='KelvoShellContext.IsolatedShellContext'
declare -A surrogate_appid=([win32]='{4ADDC71F-01EA-4648-8C56-694CAE1197C6}'
    [win64]='{C4BC3631-AE6D-4C85-AD96-F2331942175C}')
# The type library's version key, and those that the releases 1.0 and 1.1 registered.
readonly typelib_version=1.2
readonly former_typelib_versions=(1.0 1.1)
# Everything registration writes lies beneath these keys.
readonly component_keys=("$progid" "CLSID\\$clsid" "TypeLib\\$libid"
    "${interfaces[@]/#/Interface\\}" "$isolated_progid" "CLSID\\$isolated_clsid"
    "AppID\\${surrogate_appid[win32]}" "AppID\\${surrogate_appid[win64]}")

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
step() { echo "== $*"; }
# A Unix path as Wine sees it (the Z: drive is the Unix root).
windows_path() { echo "Z:${1//\//\\}"; }

# run_edition_client WINE_RUN WINEDIR CLIENT DLL STATE LABEL [VERSION]: EditionClientTest, told
# which DLL it must get (a Windows path), in what state (KELVO_EXPECT_REGISTERED: 1, 0 or broken)
# and of which file version (a.b.c.d; by default the client's own tree's); a failure is counted
# and its output shown, a pass summed up in a line.
run_edition_client() {
    local wine_run=$1 winedir=$2 client=$3 dll=$4 state=$5 label=$6 version=${7:-} output status=0
    output=$(KELVO_EXPECT_DLL=$dll KELVO_EXPECT_REGISTERED=$state KELVO_EXPECT_VERSION=$version \
        "$wine_run" "$winedir" "$client" --gtest_color=no 2>&1) || status=$?
    if [[ $status -ne 0 ]]; then
        fail "the $label client (expecting '$state') failed with $status:"
        printf '%s\n' "$output" >&2
    else
        echo "$label client ($state): $(tr -d '\r' <<<"$output" | grep -E '^\[  PASSED ' | tr '\n' ' ')"
    fi
}

# reg_query WINE_RUN WINEDIR REG_EXE ARGS...: reg.exe's query of ARGS, what it printed on standard
# output (carriage returns removed), and its status: 0 found, 1 not found. A run that failed for
# another reason (a Wine process that could not start on a loaded machine) is made again, three
# times in all, so that such a failure is never taken for an absent key; status 2 then.
reg_query() {
    local wine_run=$1 winedir=$2 reg_exe=$3 output status try
    shift 3
    for try in 1 2 3; do
        output=$("$wine_run" "$winedir" "$reg_exe" query "$@" 2>&1)
        status=$?
        output=${output//$'\r'/}
        if [[ $status -eq 0 ]]; then
            printf '%s\n' "$output"
            return 0
        fi
        grep -q 'Unable to find the specified registry' <<<"$output" && return 1
        sleep 1
    done
    printf 'reg_query: %s query %s failed: %s\n' "$reg_exe" "$*" "$output" >&2
    return 2
}

# component_rows WINE_RUN WINEDIR REG_EXE: the component's keys with everything beneath them, as
# that reg.exe (and so its registry view) sees them.
component_rows() {
    local wine_run=$1 winedir=$2 reg_exe=$3 key
    for key in "${component_keys[@]}"; do
        # wine-run merges the program's error output into its own: keys and values only.
        reg_query "$wine_run" "$winedir" "$reg_exe" "HKCR\\$key" /s | grep -E '^(HKEY_|    )'
    done
}

# fresh_prefix WINE_RUN WORKDIR win32|win64: a new prefix of that kind in WORKDIR, made now; what
# an earlier run left running in the old one goes with it.
fresh_prefix() {
    local wine_run=$1 workdir=$2 kind=$3
    if [[ -d $workdir/prefix ]]; then
        WINEPREFIX=$workdir/prefix wineserver -k 2>/dev/null
        WINEPREFIX=$workdir/prefix timeout 20 wineserver -w 2>/dev/null
    fi
    [[ -s $workdir/xvfb.pid ]] && kill "$(<"$workdir/xvfb.pid")" 2>/dev/null
    rm -rf "$workdir"
    mkdir -p "$workdir"
    echo "$kind" >"$workdir/arch"
    "$wine_run" "$workdir" cmd /c exit >/dev/null 2>&1
}

# finish NAME: the summary line, and the exit code the counted failures call for.
finish() {
    if [[ $failures -ne 0 ]]; then
        echo "$1: $failures check(s) failed" >&2
        exit 1
    fi
    echo "$1: ok"
}
