// SPDX-License-Identifier: MIT
// The selection across folders against the one-folder selection. Both sides are the same
// ShellContext.ShowMenu request of the same number of files (the host's window as hWnd, the point
// in its client pixels, smoExplore), the menu closed by the Escape posted before the request; they
// differ only in where the files lie.
#include "AcrossFoldersRequests.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "ComShellMenu.h"

namespace kelvo::bench {

namespace {

using Microsoft::WRL::ComPtr;

// The goal from this many paths on: across folders ÷ one folder.
constexpr double kGoalRatio = 1.10;
constexpr int kGoalFromPaths = 100;
constexpr int kStepRounds = 21;

// One row: N files, spread evenly over `folders` folders on the across side, and its pairs.
struct Row {
    int paths;
    int folders;
    int pairs;
};

// "1000:10:61,2:2:2001"; empty when malformed (N a multiple of FOLDERS, at least two folders).
std::vector<Row> ParseRows(const wchar_t* text) {
    std::vector<Row> rows;
    for (const std::vector<long>& numbers : ParseNumberRows(text, 3)) {
        const long paths = numbers[0], folders = numbers[1], pairs = numbers[2];
        if (paths < 2 || paths > 32767 || folders < 2 || folders > 100 || paths % folders != 0 ||
            pairs < 1 || pairs > 100000) {
            return {};
        }
        rows.push_back({static_cast<int>(paths), static_cast<int>(folders),
                        static_cast<int>(pairs)});
    }
    return rows;
}

std::wstring AcrossFolder(const std::wstring& root, int index) {
    wchar_t name[16];
    swprintf(name, 16, L"\\d%02d", index);
    return root + name;
}

// The across side's paths: the first N / FOLDERS files of each folder, folder by folder.
std::vector<std::wstring> AcrossPaths(const std::wstring& root, const Row& row) {
    std::vector<std::wstring> paths;
    for (int f = 0; f < row.folders; ++f) {
        const std::vector<std::wstring> some =
            FilePaths(AcrossFolder(root, f), row.paths / row.folders);
        paths.insert(paths.end(), some.begin(), some.end());
    }
    return paths;
}

std::vector<std::wstring> OneFolderPaths(const std::wstring& root, const Row& row) {
    return FilePaths(root + L"\\one", row.paths);
}

// A row's two requests, made ready before anything is measured, and what they measured.
struct Series {
    Row row;
    std::unique_ptr<PathSafeArray> acrossArray, oneArray;
    std::unique_ptr<ShowMenuRequest> across, one;
    std::vector<double> acrossSeconds, oneSeconds, ratios;
};

Sample Shown(OwnerWindow& owner, const ShowMenuRequest& request, _ShellContext2* object) {
    return TimeRequest(owner, [&] { return request.Run(object); });
}

// The steps that only a selection across folders takes, and those both take, made directly with
// the shell calls the component makes for them, each timed on its own.
struct Step {
    const char* what;
    const char* above;
    std::function<Sample()> run;
    double seconds = 0;
};

// Every path parsed by the desktop, as both sides begin; the lists freed.
HRESULT ParseAll(IShellFolder* desktop, const std::vector<std::wstring>& paths,
                 std::vector<PIDLIST_ABSOLUTE>* lists) {
    for (const std::wstring& path : paths) {
        PIDLIST_RELATIVE list = nullptr;
        if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, const_cast<LPWSTR>(path.c_str()),
                                             nullptr, &list, nullptr))) {
            return E_FAIL;
        }
        if (lists) {
            lists->push_back(reinterpret_cast<PIDLIST_ABSOLUTE>(list));
        } else {
            ILFree(list);
        }
    }
    return S_OK;
}

// The bytes of a list before its last item: its folder's.
size_t FolderBytes(PCIDLIST_ABSOLUTE list) {
    return static_cast<size_t>(reinterpret_cast<const BYTE*>(ILFindLastID(list)) -
                               reinterpret_cast<const BYTE*>(list));
}

// What the component asks of each item of a selection across folders before its results folder
// is made: the item's real parent, its SFGAO_FILESYSTEM and its parsing name. With `eachOnce`
// every item's parent is bound from the desktop; else once for a run of items of one folder, as
// the component binds them.
HRESULT AskEachRealParent(const std::vector<PIDLIST_ABSOLUTE>& lists, bool eachOnce) {
    ComPtr<IShellFolder> parent;
    PCIDLIST_ABSOLUTE boundFor = nullptr;
    for (const PIDLIST_ABSOLUTE list : lists) {
        PCUITEMID_CHILD last = ILFindLastID(list);
        const size_t bytes = FolderBytes(list);
        const bool sameFolder =
            boundFor && FolderBytes(boundFor) == bytes && memcmp(boundFor, list, bytes) == 0;
        if (eachOnce || !sameFolder) {
            parent.Reset();
            if (FAILED(SHBindToParent(list, IID_IShellFolder,
                                      reinterpret_cast<void**>(parent.GetAddressOf()), &last))) {
                return E_FAIL;
            }
            boundFor = list;
        }
        SFGAOF attributes = SFGAO_FILESYSTEM;
        STRRET name = {};
        wchar_t path[MAX_PATH];
        if (FAILED(parent->GetAttributesOf(1, &last, &attributes)) ||
            FAILED(parent->GetDisplayNameOf(last, SHGDN_FORPARSING, &name)) ||
            FAILED(StrRetToBufW(&name, last, path, MAX_PATH))) {
            return E_FAIL;
        }
    }
    return S_OK;
}

// A test for a path named twice: each path against every one before it.
HRESULT CompareEachWithEarlier(const std::vector<std::wstring>& paths) {
    int same = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        for (size_t j = 0; j < i; ++j) same += lstrcmpiW(paths[i].c_str(), paths[j].c_str()) == 0;
    }
    return same == 0 ? S_OK : E_FAIL;
}

// The component's test: the paths sorted by lstrcmpiW (their places deciding among equal ones),
// each against the one before it.
HRESULT CompareSorted(const std::vector<std::wstring>& paths) {
    std::vector<size_t> order(paths.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = lstrcmpiW(paths[a].c_str(), paths[b].c_str());
        return c != 0 ? c < 0 : a < b;
    });
    int same = 0;
    for (size_t k = 1; k < order.size(); ++k) {
        same += lstrcmpiW(paths[order[k - 1]].c_str(), paths[order[k]].c_str()) == 0;
    }
    return same == 0 ? S_OK : E_FAIL;
}

constexpr char kParseOne[] = "every path parsed by the desktop, one folder (both sides do it)";
constexpr char kParseAcross[] = "the same, across the folders";
constexpr char kEachParent[] =
    "for each item across the folders: its real parent bound (`SHBindToParent`), "
    "`SFGAO_FILESYSTEM` and its parsing name asked (the component before 98f0656)";
constexpr char kParentOnce[] =
    "the same, each folder bound once for its run of items (the component now)";
constexpr char kCompareAll[] = "a path named twice: each path compared with every one before it "
                               "(`lstrcmpiW`; the component before 98f0656)";
constexpr char kCompareSorted[] =
    "the same test by the paths sorted (`lstrcmpiW`), each against the one before it (the "
    "component now)";

bool MeasureSteps(const std::wstring& root, const Row& row, std::vector<Step>* measured,
                  int* leftOut) {
    ComPtr<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(&desktop))) return false;
    const std::vector<std::wstring> one = OneFolderPaths(root, row);
    const std::vector<std::wstring> across = AcrossPaths(root, row);
    std::vector<PIDLIST_ABSOLUTE> acrossLists;
    if (FAILED(ParseAll(desktop.Get(), across, &acrossLists))) return false;
    std::vector<Step> steps = {
        {kParseOne, nullptr,
         [&] { return TimeUnshownRequest([&] { return ParseAll(desktop.Get(), one, nullptr); }); }},
        {kParseAcross, kParseOne,
         [&] {
             return TimeUnshownRequest([&] { return ParseAll(desktop.Get(), across, nullptr); });
         }},
        {kEachParent, nullptr,
         [&] { return TimeUnshownRequest([&] { return AskEachRealParent(acrossLists, true); }); }},
        {kParentOnce, kEachParent,
         [&] {
             return TimeUnshownRequest([&] { return AskEachRealParent(acrossLists, false); });
         }},
        {kCompareAll, nullptr,
         [&] { return TimeUnshownRequest([&] { return CompareEachWithEarlier(across); }); }},
        {kCompareSorted, kCompareAll,
         [&] { return TimeUnshownRequest([&] { return CompareSorted(across); }); }},
    };
    *leftOut += TimeStepsInTurn(steps, kStepRounds);
    for (PIDLIST_ABSOLUTE list : acrossLists) ILFree(list);
    *measured = std::move(steps);
    return *leftOut == 0;
}

std::string RatioRange(double low, double high) { return Format("%.3f … %.3f", low, high); }

void WritePairs(FILE* out, const std::vector<Series>& series) {
    fprintf(out,
            "| N | folders | pairs | across the folders (ms) | one folder (ms) | difference (ms) "
            "| ratio: median of the pairs | quartiles of the pairs | 95 %% range of the median "
            "| goal | met |\n"
            "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Series& s : series) {
        std::vector<double> differences;
        for (size_t i = 0; i < s.ratios.size(); ++i) {
            differences.push_back(s.acrossSeconds[i] - s.oneSeconds[i]);
        }
        if (s.ratios.empty()) {
            fprintf(out, "| %d | %d | 0 | **not measured: every pair failed** | | | | | | | |\n",
                    s.row.paths, s.row.folders);
            continue;
        }
        const RatioSummary ratio = Summarize(s.ratios);
        std::string goal = "none (reported)", met;
        if (s.row.paths >= kGoalFromPaths) {
            goal = Format("≤ %.2f", kGoalRatio);
            const bool spans = ratio.medianLow <= kGoalRatio && kGoalRatio < ratio.medianHigh;
            met = std::string(ratio.median <= kGoalRatio ? "yes" : "**no**") +
                  (spans ? " (the 95 % range spans the goal)" : "");
        }
        fprintf(out, "| %d | %d | %zu | %.3f | %.3f | %+.3f | %.3f | %s | %s | %s | %s |\n",
                s.row.paths, s.row.folders, s.ratios.size(), Median(s.acrossSeconds) * 1e3,
                Median(s.oneSeconds) * 1e3, Median(differences) * 1e3, ratio.median,
                RatioRange(ratio.lowerQuartile, ratio.upperQuartile).c_str(),
                RatioRange(ratio.medianLow, ratio.medianHigh).c_str(), goal.c_str(), met.c_str());
    }
    fprintf(out, "\n");
}

}  // namespace

int CompareAcrossFolders(const std::wstring& root, const wchar_t* rowsText,
                         const wchar_t* outPath) {
    std::vector<Row> rows = ParseRows(rowsText);
    if (rows.empty()) {
        wprintf(L"malformed rows: %ls\n", rowsText);
        return 2;
    }
    OwnerWindow owner;
    if (!owner.Usable()) return 1;
    const ComPtr<_ShellContext2> object = CreateShellContext2ByProgId();
    if (!object) return 1;
    MenuWatchdog watchdog;

    std::vector<Series> series;
    int rounds = 0;
    for (const Row& row : rows) {
        Series s{row, std::make_unique<PathSafeArray>(AcrossPaths(root, row)),
                 std::make_unique<PathSafeArray>(OneFolderPaths(root, row)),
                 nullptr, nullptr, {}, {}, {}};
        s.across = std::make_unique<ShowMenuRequest>(*s.acrossArray, owner.Handle(), kMenuPoint);
        s.one = std::make_unique<ShowMenuRequest>(*s.oneArray, owner.Handle(), kMenuPoint);
        // Each row once on both sides before anything is measured.
        if (!Shown(owner, *s.across, object.Get()).ok || !Shown(owner, *s.one, object.Get()).ok) {
            wprintf(L"the warm-up of N=%d in %d folders failed\n", row.paths, row.folders);
            return 1;
        }
        rounds = std::max(rounds, row.pairs);
        series.push_back(std::move(s));
    }

    // The pairs of every row spread evenly over the whole time, the side that goes first
    // alternating, as in the other comparisons.
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Series& s : series) {
            if ((round + 1) * s.row.pairs / rounds == round * s.row.pairs / rounds) continue;
            const int pair = static_cast<int>(s.ratios.size()) + failures;
            Sample across, one;
            if (pair % 2 == 0) {
                across = Shown(owner, *s.across, object.Get());
                one = Shown(owner, *s.one, object.Get());
            } else {
                one = Shown(owner, *s.one, object.Get());
                across = Shown(owner, *s.across, object.Get());
            }
            if (!across.ok || !one.ok) {
                ++failures;
                wprintf(L"N=%d in %d folders pair %d: %ls failed\n", s.row.paths, s.row.folders,
                        pair, !across.ok ? L"the request across folders" : L"the one-folder one");
                continue;
            }
            s.acrossSeconds.push_back(across.seconds);
            s.oneSeconds.push_back(one.seconds);
            s.ratios.push_back(across.seconds / one.seconds);
            wprintf(L"N=%d in %d folders pair %d: across %.3f ms, one folder %.3f ms\n",
                    s.row.paths, s.row.folders, pair, across.seconds * 1e3, one.seconds * 1e3);
            fflush(stdout);
        }
    }

    // The steps, at the largest row.
    const Row largest = *std::max_element(
        rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.paths < b.paths; });
    std::vector<Step> steps;
    int stepsLeftOut = 0;
    const bool stepsOk = MeasureSteps(root, largest, &steps, &stepsLeftOut);

    FILE* out = OpenOutput(outPath);
    if (!out) return 1;
    WritePairs(out, series);
    fprintf(out,
            "*across the folders* and *one folder* are each side's own median, for scale, and "
            "*difference* the median of the pairs' own differences; the verdict reads the pairs' "
            "own ratios (across ÷ one folder). Requests that failed (an error, or no shown "
            "menu): %d, their pairs left out. Menus the watchdog had to close: %d.\n\n",
            failures, watchdog.Rescues());
    if (stepsOk) {
        fprintf(out,
                "Steps of a selection of %d files, made directly with the shell calls the "
                "component makes for them: each step's own median over %d rounds, the steps "
                "taken in turn within each round (the order turning from round to round).\n\n"
                "| step, %d files (%d folders of %d) | median (ms) | beyond the step above it "
                "(ms) |\n|---|---:|---:|\n",
                largest.paths, kStepRounds, largest.paths, largest.folders,
                largest.paths / largest.folders);
        WriteStepRows(out, steps, [](const Step&) { return std::string(); });
        fprintf(out, "\n");
    } else {
        fprintf(out, "The steps of a selection across folders: **some steps failed** (%d).\n\n",
                stepsLeftOut);
    }
    fclose(out);
    return failures == 0 && stepsOk && watchdog.Rescues() == 0 ? 0 : 1;
}

}  // namespace kelvo::bench
