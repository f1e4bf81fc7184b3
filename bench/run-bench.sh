#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark and writes the results as markdown tables to BUILD/bench/results.md:
# the portable core natively (Google Benchmark, optimised tree without sanitizers), then for each
# edition (the win32 tree, and the win64 tree when given) the requests against the direct shell
# calls under Wine in that tree's own prefix, a selection across folders against one of one
# folder, what one read of a kept menu costs, the DLL's first menu, the isolating class against
# the in-process one, a profile, size and imports.
#
#   run-bench.sh BUILD HOST_RELEASE_TREE WIN32_TREE [WIN64_TREE]
#
# The whole run stays on one CPU, the idlest of a one-second look, or KELVO_BENCH_CPU (a CPU
# number, or "none" to leave the scheduler free).
#
# KELVO_BENCH_ROWS overrides the compared requests and their pairs ("CALL:N:PAIRS,...", the folder's
# menu "ShowFolderMenu:PAIRS"), for a quick look; KELVO_BENCH_ISOLATED_ROWS the isolated ShowMenu's
# ("N:PAIRS,...") and KELVO_BENCH_COLD_STARTS its surrogate's cold starts, KELVO_BENCH_ACROSS_ROWS
# the selection across folders' ("N:FOLDERS:PAIRS,..."). KELVO_BENCH_PARTS names the parts to run
# (default all of them): core, requests, across, read-costs, first-menu, isolated, profile, size;
# results.md then holds those alone.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
release=$2
trees=("$(cd "$3" && pwd)")
[[ $# -ge 4 ]] && trees+=("$(cd "$4" && pwd)")
out=$build/bench
mkdir -p "$out"
wine_run=$root/scripts/wine-run
# Each row's pairs are enough for its verdict to repeat from run to run: the 95 % range of its
# median a good deal narrower than the distance to its goal (docs/performance.md).
default_rows=ShellContextMenu:1:2001,ShellContextMenu:10:401,ShellContextMenu:100:201
default_rows+=,ShellContextMenu:1000:61,ShellContextMenu:10000:15,ShellContextMenu:32767:5
default_rows+=,ShowMenu:1:2001,ShowMenu:100:201,ShowMenu:1000:61
default_rows+=,ShowFolderMenu:2001
default_rows+=,GetMenu:1:2001,GetMenu:100:201,GetMenu:1000:61,InvokeVerb:1:2001,InvokeVerb:100:201
rows=${KELVO_BENCH_ROWS:-$default_rows}
first_menu_runs=7
# The isolated request is judged at one path against a goal about fifty times its pairs' 95 %
# range; 1000 paths show where the surrogate's share goes as the shell's work grows.
isolated_rows=${KELVO_BENCH_ISOLATED_ROWS:-1:401,1000:31}
cold_starts=${KELVO_BENCH_COLD_STARTS:-7}
# 1000 files in ten folders against 1000 in one, judged against its goal as the paired rows of
# the same size are; two files in two folders against two in one, reported.
across_rows=${KELVO_BENCH_ACROSS_ROWS:-1000:10:61,2:2:2001}
parts=" ${KELVO_BENCH_PARTS:-core requests across read-costs first-menu isolated profile size} "
parts=${parts//,/ }
wants() { [[ $parts == *" $1 "* ]]; }

log() { printf '[bench %s] %s\n' "$(date +%T)" "$*"; }
# A part that fails does not end the run: its last lines go to the terminal and into the results
# in its table's place, and the run exits 1 at the end.
failed_parts=0
part_failed() {
    local part=$1
    tail -n 20 "$eout/$part.log"
    { echo "**This part failed**; the last lines of its log (\`$part.log\`):"; echo; echo '```';
        tail -n 20 "$eout/$part.log" | tr -d '\r'; echo '```'; } >"$eout/$part.failed"
    log "$edition: the $part part failed; the run goes on"
    failed_parts=$((failed_parts + 1))
}
failure_note() {
    if [[ -s $eout/$1.failed ]]; then
        cat "$eout/$1.failed"
        echo
    fi
}
# A Unix path as Wine sees it (the Z: drive is the Unix root).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The CPU of those this process may use that was idle the longest over one second.
idlest_cpu() {
    local allowed range cpu
    local -a cpus=()
    allowed=$(sed -n 's/^Cpus_allowed_list:\s*//p' /proc/self/status)
    for range in ${allowed//,/ }; do
        for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do cpus+=("cpu$cpu"); done
    done
    local first
    first=$(grep '^cpu[0-9]' /proc/stat)
    sleep 1
    { echo "$first"; grep '^cpu[0-9]' /proc/stat; } | awk -v allowed=" ${cpus[*]} " '
        index(allowed, " " $1 " ") == 0 { next }
        { idle = $5 + $6 }
        $1 in before {
            if (best == "" || idle - before[$1] > most) { most = idle - before[$1]; best = $1 }
            next
        }
        { before[$1] = idle }
        END { sub(/^cpu/, "", best); print best }'
}

# Every request is mostly round trips to Wine's server. With the benchmark, the server, Xvfb and
# Wine's desktop free to run anywhere, each round trip wakes another CPU, and where the scheduler
# puts them changes from second to second: requests then take three times as long and the pairs'
# ratios spread over 8 to 10 %. On one CPU both sides run alike and the spread is a few tenths.
cpus_usable=$(nproc)
cpu=${KELVO_BENCH_CPU:-$(idlest_cpu)}
if [[ $cpu != none ]]; then
    taskset -pc "$cpu" $$ >/dev/null
    log "on CPU $cpu alone"
fi

started=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# --- The portable core, natively. ---
rm -f "$out/core.md"
if wants core; then
    log "core: Google Benchmark"
    "$release/bench/core/CoreBench" --benchmark_min_time=0.2 --benchmark_color=false \
        --markdown="$out/core.md" >"$out/core.log" 2>&1 || {
        cat "$out/core.log"
        exit 1
    }
fi

# --- The files: 32767 in one folder, made once. ---
# Wine looks up a name that is missing by reading the whole folder (its names are matched without
# regard to case), and the shell asks for desktop.ini in every folder it binds, once per parse.
# An empty desktop.ini stops that scan, which Windows does not have, from hiding everything else.
files=$out/files
if [[ ! -f "$files/file32767.txt" || ! -f "$files/desktop.ini" ]]; then
    log "making 32767 files in $files"
    mkdir -p "$files"
    (cd "$files" && seq -f 'file%05g.txt' 1 32767 | xargs touch && touch desktop.ini)
fi

# --- The files of a selection across folders: 1000 in one folder, 100 in each of ten. ---
# Both sides' files lie at the same depth, each folder with its empty desktop.ini (as above).
across=$out/across
if [[ ! -f "$across/d09/file00100.txt" || ! -f "$across/one/desktop.ini" ]]; then
    log "making the files of a selection across folders in $across"
    mkdir -p "$across/one"
    (cd "$across/one" && seq -f 'file%05g.txt' 1 1000 | xargs touch && touch desktop.ini)
    for ((d = 0; d < 10; d++)); do
        dir=$across/$(printf 'd%02d' "$d")
        mkdir -p "$dir"
        (cd "$dir" && seq -f 'file%05g.txt' 1 100 | xargs touch && touch desktop.ini)
    done
fi

# --- One edition under Wine: bench_edition TREE writes its tables to $out/EDITION/. ---
# Each tree has a prefix of its own: the win32 tree a 32-bit one, the win64 tree a WoW64 one,
# whose programs wine-run starts with the 64-bit loader. The DLL is registered there for the runs
# and unregistered afterwards.
registered=()
unregister_all() {
    local entry winedir program
    for entry in "${registered[@]}"; do
        IFS='|' read -r winedir program dll <<<"$entry"
        "$wine_run" "$winedir" "$program" /u /s "$(winpath "$dll")" >/dev/null 2>&1 || true
    done
}
trap unregister_all EXIT

# register WINEDIR REGSVR32 DLL LOG: the DLL registered in that prefix until the run ends.
register() {
    "$wine_run" "$1" "$2" /s "$(winpath "$3")" >"$4" 2>&1 || {
        cat "$4"
        exit 1
    }
    registered+=("$1|$2|$3")
}

# The edition a tree builds: what its prefix is made for.
edition_of() {
    local arch=win32
    [[ -s "$1/wine/arch" ]] && arch=$(<"$1/wine/arch")
    printf '%s' "$arch"
}

# Sets isolated_dir to the Wine directory where an edition's isolated requests run, with what its
# surrogate needs registered: the win32 tree's own prefix; for the win64 tree the WoW64 prefix its
# isolated tests use (wine-isolated, whose arch file the tree's configuration writes). Wine 8
# starts the 32-bit surrogate for every DllSurrogate activation in a WoW64 prefix, so both editions
# are registered there, as on a 64-bit Windows that has both (tests/server/isolated-prefix.sh).
isolated_prefix() {
    local tree=$1 edition=$2 eout=$3 win32_dll
    isolated_dir=$tree/wine
    [[ $edition == win64 ]] || return 0
    isolated_dir=$tree/wine-isolated
    # shellcheck source=/dev/null
    win32_dll=$(source "${trees[0]}/bench/wine/bench-paths.sh" && printf '%s' "$server_dll")
    log "$edition: registering both editions in $isolated_dir"
    register "$isolated_dir" 'C:\windows\syswow64\regsvr32.exe' "$win32_dll" \
        "$eout/register-isolated-win32.log"
    register "$isolated_dir" 'C:\windows\system32\regsvr32.exe' "$server_dll" \
        "$eout/register-isolated-win64.log"
    ln -sfn "$files" "$isolated_dir/prefix/drive_c/kelvo-bench"
}

bench_edition() {
    local tree=$1 edition winedir eout server_dll size_goal_kib bench_exe objdump nm
    edition=$(edition_of "$tree")
    winedir=$tree/wine
    eout=$out/$edition
    rm -rf "$eout"
    mkdir -p "$eout"
    # What the tree knows: where the DLL and the benchmark are, and its binutils.
    # shellcheck source=/dev/null
    source "$tree/bench/wine/bench-paths.sh"

    # The 64-bit edition's isolated requests need a prefix of their own (isolated_prefix).
    if [[ $edition == win32 ]] || wants requests || wants across || wants read-costs ||
        wants first-menu || wants profile; then
        log "$edition: registering $server_dll"
        register "$winedir" regsvr32 "$server_dll" "$eout/register.log"
        # A short path in the prefix's C: drive: every level of a path costs each parse, and a
        # shorter path leaves the component's share of the time larger, not smaller.
        ln -sfn "$files" "$winedir/prefix/drive_c/kelvo-bench"
        ln -sfn "$across" "$winedir/prefix/drive_c/kelvo-across"
    fi

    if wants requests; then
        log "$edition: requests through COM against the direct calls, in pairs: $rows"
        KELVO_TIMEOUT=3600 "$wine_run" "$winedir" "$bench_exe" pairs "$folder" "$rows" \
            "$(winpath "$eout/requests.md")" \
            >"$eout/requests.log" 2>&1 || part_failed requests
    fi

    if wants across; then
        log "$edition: ShowMenu across folders against one folder, in pairs: $across_rows"
        KELVO_TIMEOUT=1200 "$wine_run" "$winedir" "$bench_exe" across "$across_folder" \
            "$across_rows" "$(winpath "$eout/across.md")" \
            >"$eout/across.log" 2>&1 || part_failed across
    fi

    if wants read-costs; then
        log "$edition: one read of a kept menu, per call"
        KELVO_TIMEOUT=300 "$wine_run" "$winedir" "$bench_exe" read-costs "$folder" \
            "$(winpath "$eout/read-costs.md")" \
            >"$eout/read-costs.log" 2>&1 || part_failed read-costs
    fi

    if wants first-menu; then
        log "$edition: first menu, cold and warm"
        KELVO_TIMEOUT=300 "$wine_run" "$winedir" "$bench_exe" first-menu "$folder" \
            "$first_menu_runs" "$(winpath "$eout/first-menu.md")" \
            >"$eout/first-menu.log" 2>&1 || part_failed first-menu
    fi

    if wants isolated; then
        isolated_prefix "$tree" "$edition" "$eout"
        log "$edition: IsolatedShellContext.ShowMenu against ShellContext.ShowMenu, in pairs:" \
            "$isolated_rows; $cold_starts cold starts of the surrogate"
        KELVO_TIMEOUT=1200 "$wine_run" "$isolated_dir" "$bench_exe" isolated "$folder" \
            "$isolated_rows" "$cold_starts" "$(winpath "$eout/isolated.md")" \
            >"$eout/isolated.log" 2>&1 || part_failed isolated
    fi

    # Where a request's time goes: a sampling profile of component requests alone. perf does not
    # see the DLL that Wine loaded as a mapping of its file and cannot name it; the program prints
    # where the DLL lies and the samples are counted by address.
    if [[ $perf_usable -eq 1 ]] && wants profile; then
        log "$edition: profile, component requests alone under perf"
        if KELVO_TIMEOUT=300 perf record -q -F 1999 -o "$eout/profile.data" -- \
            "$wine_run" "$winedir" "$bench_exe" profile "$folder" 1000 5 >"$eout/profile.log" 2>&1; then
            range() { tr -d '\r' <"$eout/profile.log" | sed -n "s/^module $1 //p"; }
            local dll_first dll_end exe_first exe_end
            read -r dll_first dll_end <<<"$(range KelvoShellContext.dll)"
            read -r exe_first exe_end <<<"$(range ShellMenuBench.exe)"
            pad() { printf 'x%016x' "$((16#$1))"; }
            perf script -i "$eout/profile.data" -F comm,ip,dso 2>/dev/null | awk \
                -v dll_first="$(pad "$dll_first")" -v dll_end="$(pad "$dll_end")" \
                -v exe_first="$(pad "$exe_first")" -v exe_end="$(pad "$exe_end")" '
                $1 ~ /^ShellMenuBench/ {
                    ip = sprintf("%16s", $2); gsub(/ /, "0", ip); ip = "x" ip
                    where = $3
                    if (ip >= dll_first && ip < dll_end) where = "KelvoShellContext.dll (own code)"
                    else if (ip >= exe_first && ip < exe_end) where = "ShellMenuBench.exe (own code)"
                    gsub(/[()]/, "", where)
                    count[where]++; total++
                }
                END {
                    for (w in count) printf "%d\t%s\n", count[w], w
                    printf "%d\t(all samples)\n", total
                }' | sort -rn >"$eout/profile.rows"
            tr -d '\r' <"$eout/profile.log" | sed -n 's/^requests //p' >"$eout/profile.summary"
        else
            log "$edition: perf record failed; see $eout/profile.log"
        fi
    fi

    wants size || return 0
    log "$edition: size and imports"
    local dll_bytes size_limit=$((size_goal_kib * 1024)) system32_names dll
    dll_bytes=$(stat -c %s "$server_dll")
    local -a imports foreign=()
    mapfile -t imports < <("$objdump" -p "$server_dll" | sed -n 's/^\s*DLL Name: //p')
    system32_names=$(ls "$winedir/prefix/drive_c/windows/system32")
    for dll in "${imports[@]}"; do
        # A system DLL is one that the system itself provides, not a runtime that came with MinGW.
        if [[ "$dll" =~ ^(libgcc|libstdc|libwinpthread|libssp|mingw) ]] ||
            ! grep -qix -- "$dll" <<<"$system32_names"; then
            foreign+=("$dll")
        fi
    done

    {
        echo "| goal | measured | met |"
        echo "|---|---|---|"
        echo "| at most $size_goal_kib KiB stripped | $dll_bytes bytes ($((dll_bytes * 10 / 1024 / 10)).$((dll_bytes * 10 / 1024 % 10)) KiB) | $([[ $dll_bytes -le $size_limit ]] && echo yes || echo '**no**') |"
        echo "| system DLLs only | ${imports[*]} | $([[ ${#foreign[@]} -eq 0 ]] && echo yes || echo "**no**: ${foreign[*]}") |"
        echo
        echo "Sections of the stripped DLL:"
        echo
        echo "| section | bytes |"
        echo "|---|---:|"
        "$objdump" -h "$server_dll" | while read -r index name size _; do
            if [[ "$index" =~ ^[0-9]+$ ]]; then printf '| %s | %d |\n' "$name" "$((16#$size))"; fi
        done
        if [[ -f "$server_dll.debug" ]]; then
            echo
            echo "Largest functions and data (symbols of the DLL's debug file):"
            echo
            echo "| symbol | bytes |"
            echo "|---|---:|"
            "$nm" --size-sort -r -C -S --defined-only "$server_dll.debug" 2>/dev/null |
                grep -E '^[0-9a-f]+ [0-9a-f]+ [TtDdBbRr] [^.]' >"$eout/dll-symbols.txt" || true
            head -n 15 "$eout/dll-symbols.txt" |
                while read -r _ size _ symbol; do
                    printf '| `%s` | %d |\n' "${symbol//|/\\|}" "$((16#$size))"
                done
        fi
    } >"$eout/size.md"
}

# The part of results.md for one edition, from the tables bench_edition left.
edition_section() {
    local edition=$1 title=$2 eout=$out/$1
    echo "## $title"
    echo
    if [[ -s $eout/requests.md || -s $eout/requests.failed ]]; then
        echo "### Requests through COM against the same shell calls made directly"
        echo
        echo "Files in one folder ($folder), menu closed by an Escape posted before each request;"
        echo "each row's pairs (component, direct) spread over the whole run, the side that goes"
        echo "first alternating; verdicts on the median of the pairs' own ratios."
        echo
        [[ -s $eout/requests.md ]] && cat "$eout/requests.md" && echo
        failure_note requests
    fi
    if [[ -s $eout/across.md || -s $eout/across.failed ]]; then
        echo "### A selection across folders against one of one folder"
        echo
        echo "\`ShowMenu\` (the host window as hWnd, the point in pixels, \`smoExplore\`) for N files"
        echo "spread evenly over several folders ($across_folder\\d00, d01, ...: one menu through"
        echo "the component's results folder) against N files of one folder ($across_folder\\one:"
        echo "the folder's own handler), both through COM, the menu closed by an Escape posted"
        echo "before each request; each row's pairs spread over the whole run, the side that goes"
        echo "first alternating; verdicts on the median of the pairs' own ratios."
        echo
        [[ -s $eout/across.md ]] && cat "$eout/across.md" && echo
        failure_note across
    fi
    if [[ -s $eout/read-costs.md || -s $eout/read-costs.failed ]]; then
        echo "### A kept menu read through IDispatch"
        echo
        [[ -s $eout/read-costs.md ]] && cat "$eout/read-costs.md" && echo
        failure_note read-costs
    fi
    if [[ -s $eout/first-menu.md || -s $eout/first-menu.failed ]]; then
        echo "### The DLL on the way to its first menu (1 path)"
        echo
        echo "From CLSIDFromProgID (component) or the first shell call (baseline) to the menu's"
        echo "WM_INITMENUPOPUP at the owner window."
        echo
        [[ -s $eout/first-menu.md ]] && cat "$eout/first-menu.md" && echo
        failure_note first-menu
    fi
    if [[ -s $eout/isolated.md || -s $eout/isolated.failed ]]; then
        echo "### IsolatedShellContext.ShowMenu against ShellContext.ShowMenu"
        echo
        echo "The same request of the same files ($folder) through both classes, in pairs spread"
        echo "over the run, the side that goes first alternating. The in-process menu is closed"
        echo "by an Escape posted to the host's window before the request; the isolated one,"
        echo "which stands on the surrogate's own window, by an Escape posted to that window as"
        echo "it takes the foreground, before its menu is built. $isolated_where"
        echo
        [[ -s $eout/isolated.md ]] && cat "$eout/isolated.md" && echo
        failure_note isolated
    fi
    if [[ -s "$eout/profile.rows" ]]; then
        local rows total
        rows=$(<"$eout/profile.rows")
        echo "### Where a request's time goes"
        echo
        echo "A perf profile of component requests alone ($(<"$eout/profile.summary")): the samples"
        echo "of the benchmark process, kernel included, by where they fell. Wine's server is a"
        echo "process of its own and not counted."
        echo
        echo "| where | samples | share |"
        echo "|---|---:|---:|"
        total=$(awk -F'\t' '$2 == "(all samples)" {print $1}' <<<"$rows")
        awk -F'\t' -v total="$total" '$2 != "(all samples)" && (NR <= 12 || $2 ~ /own code/) {
            printf "| %s | %d | %.2f %% |\n", $2, $1, 100 * $1 / total }' <<<"$rows"
        echo "| all | $total | 100 % |"
        echo
    fi
    if [[ -s $eout/size.md ]]; then
        echo "### The DLL's size and imports"
        echo
        cat "$eout/size.md"
        echo
    fi
}

perf_usable=0
if command -v perf >/dev/null && perf record -q -o /dev/null -- true >/dev/null 2>&1; then
    perf_usable=1
fi
folder='C:\kelvo-bench'
across_folder='C:\kelvo-across'
editions=()
for tree in "${trees[@]}"; do
    bench_edition "$tree"
    editions+=("$(edition_of "$tree")")
done

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
elapsed=$(($(date +%s) - started))

{
    echo "# KelvoShellContext benchmarks"
    echo
    echo "| machine | |"
    echo "|---|---|"
    echo "| date | $(date -u '+%Y-%m-%d %H:%M UTC') |"
    echo "| commit | $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- 2>/dev/null || echo ' (with local changes)') |"
    echo "| CPU | $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//') |"
    echo "| nproc | $cpus_usable |"
    echo "| Wine | $(wine --version)$([[ -x /usr/lib/wine/wine64 ]] && echo "; 64-bit loader $(/usr/lib/wine/wine64 --version)") |"
    echo "| kernel | $(uname -sr) |"
    echo "| CPU of the run | $([[ $cpu == none ]] && echo 'any (not pinned)' || echo "$cpu alone (taskset)") |"
    echo "| load average before, after | $load_before; $load_after |"
    echo "| run time | ${elapsed} s |"
    echo
    for edition in "${editions[@]}"; do
        case $edition in
            win32)
                isolated_where="The surrogate is the 32-bit one of the same prefix."
                edition_section win32 "32-bit edition (win32 tree, 32-bit prefix)"
                ;;
            win64)
                isolated_where="The isolated requests ran in the WoW64 prefix wine-isolated with both"
                isolated_where+=" editions registered: the 64-bit host's in-process side is the"
                isolated_where+=" 64-bit DLL, its surrogate the 32-bit one that Wine starts there."
                edition_section win64 "64-bit edition (win64 tree, WoW64 prefix)"
                ;;
        esac
    done
    if [[ -s $out/core.md ]]; then
        echo "## The portable core (native, Release, no sanitizers)"
        echo
        cat "$out/core.md"
    fi
} >"$out/results.md"

log "done in ${elapsed} s: $out/results.md"
if [[ $failed_parts -gt 0 ]]; then
    log "$failed_parts part(s) failed; results.md says which"
    exit 1
fi
