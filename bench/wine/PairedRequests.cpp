// SPDX-License-Identifier: MIT
// The paired comparison: every row's pairs spread evenly over the whole run, the side that goes
// first alternating, and the verdicts taken from the pairs' own ratios, so that a busy moment of
// the machine moves both halves of a pair and not the verdict.
#include "PairedRequests.h"

#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "ComShellMenu.h"
#include "DirectShellMenu.h"
#include "LateBoundShellMenu.h"

namespace kelvo::bench {

namespace {

using Microsoft::WRL::ComPtr;

enum class Call { ShellContextMenu, ShowMenu, ShowFolderMenu, GetMenu, InvokeVerb };

struct CallInfo {
    Call call;
    const wchar_t* name;  // as the rows name it
    const char* heading;
    bool takesPaths;
    bool showsMenu;  // else no Escape is posted and no shown menu is asked for
};

constexpr CallInfo kCalls[] = {
    {Call::ShellContextMenu, L"ShellContextMenu",
     "`ShellContextMenu` (1.0): the point in twips, the host window subclassed", true, true},
    {Call::ShowMenu, L"ShowMenu", "`ShowMenu` (1.1): the host window as hWnd, the point in pixels",
     true, true},
    {Call::ShowFolderMenu, L"ShowFolderMenu",
     "`ShowFolderMenu` (1.1): the folder's own menu, the host window as hWnd", false, true},
    {Call::GetMenu, L"GetMenu",
     "`GetMenu` (1.2), `smoExplore`, then every top-level item's `Text`, `Verb` and `Enabled`: "
     "every call by `IDispatch::Invoke` (DISPIDs resolved once), `Items.Item(i)` too",
     true, false},
    {Call::InvokeVerb, L"InvokeVerb",
     "`InvokeVerb(\"copy\")` (1.2) by `IDispatch::Invoke`, the host window as hWnd, `smoNone`; "
     "the clipboard emptied after each request, outside the time",
     true, false},
};

// The options of the 1.2 rows and the flags the direct calls give QueryContextMenu for them.
constexpr LONG kGetMenuOptions = smoExplore;
constexpr UINT kGetMenuQueryFlags = CMF_EXPLORE;
constexpr LONG kInvokeVerbOptions = smoNone;
constexpr UINT kInvokeVerbQueryFlags = CMF_NORMAL;

const CallInfo& InfoOf(Call call) {
    for (const CallInfo& info : kCalls) {
        if (info.call == call) return info;
    }
    return kCalls[0];
}

// One row of the comparison: the call, its number of paths (none for the folder's menu) and how
// many pairs it measures.
struct Row {
    Call call;
    int paths;
    int pairs;
};

// The most a row's median overhead may be, in per cent. ShowMenu of one path is held to 2 %: it
// is not bound to the 1.0 call's window property, nor to its twips. GetMenu read item by item
// through IDispatch may cost 5 % below 100 paths, where the reading weighs most.
double GoalPercent(const Row& row) {
    if (row.call == Call::ShowMenu && row.paths == 1) return 2.0;
    if (row.call == Call::GetMenu && row.paths < 100) return 5.0;
    return 3.0;
}
constexpr double kGoals[] = {2.0, 3.0, 5.0};

// "ShellContextMenu:1:401,ShowFolderMenu:201": NAME:N:PAIRS, the folder's menu NAME:PAIRS; empty
// when malformed.
std::vector<Row> ParseRows(const wchar_t* text) {
    std::vector<Row> rows;
    const wchar_t* at = text;
    while (*at) {
        const wchar_t* colon = wcschr(at, L':');
        if (!colon) return {};
        const std::wstring name(at, colon);
        const CallInfo* info = nullptr;
        for (const CallInfo& candidate : kCalls) {
            if (name == candidate.name) info = &candidate;
        }
        if (!info) return {};
        Row row{info->call, 0, 0};
        wchar_t* end = nullptr;
        at = colon + 1;
        if (info->takesPaths) {
            const long paths = wcstol(at, &end, 10);
            if (end == at || *end != L':' || paths < 1 || paths > 32767) return {};
            row.paths = static_cast<int>(paths);
            at = end + 1;
        }
        const long pairs = wcstol(at, &end, 10);
        if (end == at || pairs < 1 || pairs > 100000) return {};
        row.pairs = static_cast<int>(pairs);
        rows.push_back(row);
        if (*end == L',') {
            ++end;
        } else if (*end) {
            return {};
        }
        at = end;
    }
    return rows;
}

// A row's two requests, made ready before anything is measured, and what they measured. The
// paths and arrays the requests borrow live as long as the functions do.
struct Series {
    Row row;
    std::function<HRESULT()> component;
    std::function<HRESULT()> direct;
    std::vector<double> componentSeconds, directSeconds, ratios;
    // Undoes, after each side's request and outside its time, what the request left (the
    // clipboard's data object); may be empty.
    std::function<void()> settle;
    // Whether the two sides of the last pair found the same; may be empty.
    std::function<bool()> agree;
};

HRESULT Tracked(bool tracked) { return tracked ? S_OK : E_FAIL; }

// What the component's late-bound rows need: the object as IDispatch and the DISPIDs, resolved
// once before anything is measured.
struct LateBound {
    IDispatch* context = nullptr;
    LateBoundIds ids;
};

// One side's request of a row, timed as the row's call is: a shown menu closed by the posted
// Escape, or no menu; then whatever the request left is undone.
Sample TimeSide(OwnerWindow& owner, const Series& series, const std::function<HRESULT()>& side) {
    const Sample sample =
        InfoOf(series.row.call).showsMenu ? TimeRequest(owner, side) : TimeUnshownRequest(side);
    if (series.settle) series.settle();
    return sample;
}

// The 1.2 rows: both late-bound requests against their direct calls.
Series MakeLateBoundSeries(const Row& row, const std::wstring& folder, HWND owner,
                           const LateBound& late) {
    Series series{row, {}, {}, {}, {}, {}, {}, {}};
    auto paths = std::make_shared<const std::vector<std::wstring>>(FilePaths(folder, row.paths));
    auto array = std::make_shared<const PathSafeArray>(*paths);
    if (row.call == Call::GetMenu) {
        auto request = std::make_shared<const LateBoundMenuReading>(late.context, late.ids, *array,
                                                                    kGetMenuOptions);
        auto componentRead = std::make_shared<MenuSummary>();
        auto directRead = std::make_shared<MenuSummary>();
        series.component = [array, request, componentRead] {
            return request->Run(componentRead.get());
        };
        series.direct = [paths, directRead] {
            return Tracked(ReadMenuDirectly(*paths, kGetMenuQueryFlags, directRead.get()));
        };
        series.agree = [componentRead, directRead] {
            return *componentRead == *directRead && componentRead->items > 0;
        };
        return series;
    }
    auto request = std::make_shared<const LateBoundVerbRequest>(late.context, late.ids, *array,
                                                                L"copy", owner, kInvokeVerbOptions);
    series.component = [array, request] { return request->Run(); };
    series.direct = [paths, owner] {
        return Tracked(InvokeVerbDirectly(owner, *paths, "copy", kInvokeVerbQueryFlags));
    };
    // Both sides then put their data object on an empty clipboard.
    series.settle = [] { OleSetClipboard(nullptr); };
    return series;
}

Series MakeSeries(const Row& row, const std::wstring& folder, HWND owner, _ShellContext2* object,
                  const LateBound& late) {
    if (!InfoOf(row.call).showsMenu) return MakeLateBoundSeries(row, folder, owner, late);
    Series series{row, {}, {}, {}, {}, {}, {}, {}};
    if (row.call == Call::ShowFolderMenu) {
        auto request = std::make_shared<ShowFolderMenuRequest>(folder, owner, kMenuPoint);
        series.component = [request, object] { return request->Run(object); };
        series.direct = [folder, owner] {
            return Tracked(ShowFolderMenuDirectly(owner, folder, kMenuPoint));
        };
        return series;
    }
    auto paths = std::make_shared<const std::vector<std::wstring>>(FilePaths(folder, row.paths));
    auto array = std::make_shared<const PathSafeArray>(*paths);
    if (row.call == Call::ShellContextMenu) {
        auto request = std::make_shared<const ComRequest>(*array, owner, kMenuPoint);
        series.component = [array, request, object] { return request->Run(object); };
    } else {
        auto request = std::make_shared<const ShowMenuRequest>(*array, owner, kMenuPoint);
        series.component = [array, request, object] { return request->Run(object); };
    }
    series.direct = [paths, owner] { return Tracked(ShowMenuDirectly(owner, *paths, kMenuPoint)); };
    return series;
}

double Percent(double ratio) { return (ratio - 1) * 100; }

// What a row found: each side's own median, for scale, and the summary of the pairs' ratios,
// which the verdict reads.
struct Outcome {
    Row row;
    double component;
    double direct;
    RatioSummary ratio;

    bool Met() const { return Percent(ratio.median) <= GoalPercent(row); }

    // The verdict, and whether another run may well give the other one: the goal lies inside
    // the range that holds the true median.
    std::string Verdict() const {
        const double goal = GoalPercent(row);
        const bool spans = Percent(ratio.medianLow) <= goal && goal < Percent(ratio.medianHigh);
        return std::string(Met() ? "yes" : "**no**") +
               (spans ? " (the 95 % range spans the goal)" : "");
    }
};

std::string NOf(const Row& row) {
    return InfoOf(row.call).takesPaths ? Format("%d", row.paths) : std::string("the folder");
}

std::string QuartilesOf(const RatioSummary& ratio) {
    return Format("%+.2f … %+.2f %% (IQR %.2f)", Percent(ratio.lowerQuartile),
                  Percent(ratio.upperQuartile), (ratio.upperQuartile - ratio.lowerQuartile) * 100);
}

std::string MedianRangeOf(const RatioSummary& ratio) {
    return Format("%+.2f … %+.2f %%", Percent(ratio.medianLow), Percent(ratio.medianHigh));
}

void WriteTable(FILE* out, Call call, const std::vector<Outcome>& outcomes) {
    fprintf(out,
            "#### %s\n\n"
            "| N | pairs | component (ms) | direct (ms) | overhead: median of the pairs | "
            "quartiles of the pairs (IQR) | 95 %% range of the median | goal | met |\n"
            "|---:|---:|---:|---:|---:|---:|---:|---:|---|\n",
            InfoOf(call).heading);
    for (const Outcome& o : outcomes) {
        if (o.row.call != call) continue;
        fprintf(out, "| %s | %d | %.3f | %.3f | %+.2f %% | %s | %s | ≤ %g %% | %s |\n",
                NOf(o.row).c_str(), o.row.pairs, o.component * 1e3, o.direct * 1e3,
                Percent(o.ratio.median), QuartilesOf(o.ratio).c_str(),
                MedianRangeOf(o.ratio).c_str(), GoalPercent(o.row), o.Verdict().c_str());
    }
    fprintf(out, "\n");
}

// One line of the goals table for the rows of `call` held to `goal`: the worst of them decides.
void WriteGoal(FILE* out, Call call, double goal, const std::vector<Outcome>& outcomes) {
    const Outcome* worst = nullptr;
    std::string sizes;
    int count = 0;
    for (const Outcome& o : outcomes) {
        if (o.row.call != call || GoalPercent(o.row) != goal) continue;
        sizes += (count++ ? ", " : "") + NOf(o.row);
        if (!worst || o.ratio.median > worst->ratio.median) worst = &o;
    }
    if (!worst) return;
    const bool paths = InfoOf(call).takesPaths;
    fprintf(out,
            "| `%ls` within %g %% of the direct calls%s%s | %s%+.2f %%%s (quartiles %s, "
            "95 %% range %s, %d pairs) | %s |\n",
            InfoOf(call).name, goal, paths ? " at N = " : "", paths ? sizes.c_str() : "",
            count > 1 ? "worst " : "", Percent(worst->ratio.median),
            count > 1 ? (" at N = " + NOf(worst->row)).c_str() : "",
            QuartilesOf(worst->ratio).c_str(), MedianRangeOf(worst->ratio).c_str(),
            worst->row.pairs, worst->Verdict().c_str());
}

}  // namespace

int ComparePairs(const std::wstring& folder, const wchar_t* rowsText, const wchar_t* outPath) {
    std::vector<Row> rows = ParseRows(rowsText);
    if (rows.empty()) {
        wprintf(L"malformed rows: %ls\n", rowsText);
        return 2;
    }
    OwnerWindow owner;
    if (!owner.Usable()) return 1;
    ComPtr<_ShellContext2> object = CreateShellContext2ByProgId();
    if (!object) return 1;
    // The 1.2 rows' names, resolved as a late-bound client resolves them: once.
    LateBound late;
    ComPtr<IDispatch> dispatch;
    if (std::any_of(rows.begin(), rows.end(),
                    [](const Row& r) { return !InfoOf(r.call).showsMenu; })) {
        const PathSafeArray onePath(FilePaths(folder, 1));
        if (FAILED(object.As(&dispatch)) ||
            !ResolveLateBoundIds(dispatch.Get(), onePath, kGetMenuOptions, &late.ids)) {
            wprintf(L"the 1.2 calls cannot be reached through IDispatch\n");
            return 1;
        }
        late.context = dispatch.Get();
        OleSetClipboard(nullptr);
    }
    MenuWatchdog watchdog;

    // Each call once on both sides before anything is measured: the shell's first use makes
    // one-time allocations and loads what it needs. A call this build does not carry out yet
    // leaves its rows out, said so in the tables.
    std::vector<const wchar_t*> notCarriedOut;
    for (const CallInfo& info : kCalls) {
        if (std::none_of(rows.begin(), rows.end(),
                         [&](const Row& r) { return r.call == info.call; })) {
            continue;
        }
        const Series warmUp =
            MakeSeries({info.call, 10, 1}, folder, owner.Handle(), object.Get(), late);
        HRESULT answer = S_OK;
        const Sample component =
            TimeSide(owner, warmUp, [&] { return answer = warmUp.component(); });
        if (answer == E_NOTIMPL) {
            notCarriedOut.push_back(info.name);
            rows.erase(std::remove_if(rows.begin(), rows.end(),
                                      [&](const Row& r) { return r.call == info.call; }),
                       rows.end());
            continue;
        }
        if (!component.ok || !TimeSide(owner, warmUp, warmUp.direct).ok) {
            wprintf(L"the warm-up of %ls failed\n", info.name);
            return 1;
        }
        if (warmUp.agree && !warmUp.agree()) {
            wprintf(L"the warm-up of %ls: the two sides read different menus\n", info.name);
            return 1;
        }
    }

    std::vector<Series> series;
    int rounds = 0;
    for (const Row& row : rows) {
        series.push_back(MakeSeries(row, folder, owner.Handle(), object.Get(), late));
        rounds = std::max(rounds, row.pairs);
    }

    // The pairs of every row are spread evenly over the whole time, so that a machine that grows
    // busier or quieter meanwhile moves all rows alike.
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Series& s : series) {
            const int pairs = s.row.pairs;
            if ((round + 1) * pairs / rounds == round * pairs / rounds) continue;
            const int pair = static_cast<int>(s.ratios.size());
            // Pairs alternate which side goes first, so neither always finds the other's
            // leftovers (a grown heap, a warm cache).
            Sample component, direct;
            if (pair % 2 == 0) {
                component = TimeSide(owner, s, s.component);
                direct = TimeSide(owner, s, s.direct);
            } else {
                direct = TimeSide(owner, s, s.direct);
                component = TimeSide(owner, s, s.component);
            }
            if (!component.ok || !direct.ok) {
                ++failures;
                wprintf(L"%ls N=%d pair %d: %ls failed\n", InfoOf(s.row.call).name, s.row.paths,
                        pair, !component.ok ? L"the component" : L"the direct side");
            } else if (s.agree && !s.agree()) {
                ++failures;
                wprintf(L"%ls N=%d pair %d: the two sides read different menus\n",
                        InfoOf(s.row.call).name, s.row.paths, pair);
            }
            s.componentSeconds.push_back(component.seconds);
            s.directSeconds.push_back(direct.seconds);
            s.ratios.push_back(component.seconds / direct.seconds);
            wprintf(L"%ls N=%d pair %d: component %.3f ms, direct %.3f ms\n",
                    InfoOf(s.row.call).name, s.row.paths, pair, component.seconds * 1e3,
                    direct.seconds * 1e3);
            fflush(stdout);
        }
    }

    std::vector<Outcome> outcomes;
    for (const Series& s : series) {
        outcomes.push_back(
            {s.row, Median(s.componentSeconds), Median(s.directSeconds), Summarize(s.ratios)});
    }

    FILE* out = OpenOutput(outPath);
    if (!out) return 1;
    for (const CallInfo& info : kCalls) {
        if (std::any_of(outcomes.begin(), outcomes.end(),
                        [&](const Outcome& o) { return o.row.call == info.call; })) {
            WriteTable(out, info.call, outcomes);
        }
    }
    for (const wchar_t* name : notCarriedOut) {
        fprintf(out,
                "`%ls` is not carried out by this build (E_NOTIMPL): its rows are left out.\n\n",
                name);
    }
    fprintf(out,
            "*component* and *direct* are each side's own median, for scale; the verdicts read "
            "the pairs' own ratios (component ÷ direct, less one): their median, their "
            "quartiles, and the range that holds the true median with about 95 %% confidence. "
            "Requests that failed (without a shown menu, where one is shown; or the two sides "
            "reading different menus): %d. Menus the watchdog had to close: %d.\n\n",
            failures, watchdog.Rescues());

    fprintf(out, "| goal | measured | met |\n|---|---|---|\n");
    for (const CallInfo& info : kCalls) {
        for (const double goal : kGoals) WriteGoal(out, info.call, goal, outcomes);
    }
    const Outcome* at1000 = nullptr;
    const Outcome* at10000 = nullptr;
    bool mostCompleted = false;
    for (const Outcome& o : outcomes) {
        if (o.row.call != Call::ShellContextMenu) continue;
        if (o.row.paths == 1000) at1000 = &o;
        if (o.row.paths == 10000) at10000 = &o;
        if (o.row.paths == 32767) mostCompleted = true;
    }
    if (at1000 && at10000) {
        const double growth = at10000->component / at1000->component;
        fprintf(out, "| 8 ≤ t(10000) / t(1000) ≤ 12 | %.2f (direct %.2f) | %s |\n", growth,
                at10000->direct / at1000->direct, growth >= 8 && growth <= 12 ? "yes" : "**no**");
    }
    fprintf(out, "| N = 32767 completes | %s | %s |\n",
            mostCompleted ? (failures == 0 ? "yes" : "ran, with failed requests") : "not run",
            mostCompleted && failures == 0 ? "yes" : "**no**");
    fclose(out);
    return failures == 0 && watchdog.Rescues() == 0 ? 0 : 1;
}

}  // namespace kelvo::bench
