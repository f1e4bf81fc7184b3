// SPDX-License-Identifier: MIT
// The isolated requests against the in-process ones. Both sides make the same ShowMenu request of
// the same paths (the host's window as hWnd, the point in its client pixels, smoExplore); the
// in-process menu stands on the host's window and is closed by the Escape posted before the
// request, the isolated one stands on the surrogate's own window, which takes the foreground
// before its menu is built, and is closed by an Escape queued for that window the moment it does
// (OwnerWindow::EscapeWhenDeactivated): both menus' loops find their Escape on their first look.
#include "IsolatedRequests.h"

#include <windows.h>
#include <wrl/client.h>
// The process list's declarations use windows.h's types.
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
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

constexpr wchar_t kIsolatedProgId[] = L"KelvoShellContext.IsolatedShellContext";
// The goal at one path, once the surrogate runs: isolated ÷ in process.
constexpr double kGoalRatio = 1.10;
constexpr int kWarmAfterCold = 5;
constexpr int kStepRounds = 101;
// How long a cold start waits for its surrogate to end once the object is released (the object
// ends the surrogate that its process started, as Wine's never end by themselves); one still
// running then is ended here.
constexpr DWORD kSurrogateEndMs = 2000;
constexpr DWORD kForeignMenuWaitMs = 10000;
// What the isolating class asks of the activation: a surrogate of this edition's bitness.
constexpr DWORD kSurrogateBitness =
    sizeof(void*) == 8 ? CLSCTX_ACTIVATE_64_BIT_SERVER : CLSCTX_ACTIVATE_32_BIT_SERVER;

ComPtr<_IsolatedShellContext> CreateIsolatedByProgId() {
    ComPtr<_IsolatedShellContext> object;
    CLSID classId;
    if (FAILED(CLSIDFromProgID(kIsolatedProgId, &classId))) return object;
    CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID__IsolatedShellContext, &object);
    return object;
}

DWORD ServerProcessOf(_IsolatedShellContext* object) {
    LONG process = 0;
    return SUCCEEDED(object->get_ServerProcessId(&process)) ? static_cast<DWORD>(process) : 0;
}

// The surrogates of the prefix running now (Wine's process list is the prefix's own).
int RunningSurrogates() {
    int count = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"dllhost.exe") == 0) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// Closes, from a thread of its own, the first visible menu of another process, and records that
// process: proof that an isolated request's menu is really shown, and shown by its surrogate.
class ForeignMenuCloser {
  public:
    ForeignMenuCloser() : thread_(CreateThread(nullptr, 0, Run, this, 0, nullptr)) {}
    ~ForeignMenuCloser() { Finish(); }
    ForeignMenuCloser(const ForeignMenuCloser&) = delete;
    ForeignMenuCloser& operator=(const ForeignMenuCloser&) = delete;

    // Waits for the thread; the process of the menu it closed, 0 when none came up.
    DWORD Finish() {
        stop_ = true;
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        return menuProcess_;
    }

  private:
    static DWORD WINAPI Run(void* self) {
        auto* closer = static_cast<ForeignMenuCloser*>(self);
        for (DWORD waited = 0; waited < kForeignMenuWaitMs && !closer->stop_; waited += 10) {
            const HWND menu = FindWindowA("#32768", nullptr);
            DWORD process = 0;
            if (menu && IsWindowVisible(menu)) GetWindowThreadProcessId(menu, &process);
            if (process != 0 && process != GetCurrentProcessId()) {
                closer->menuProcess_ = process;
                PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
                return 0;
            }
            Sleep(10);
        }
        return 0;
    }

    std::atomic<bool> stop_{false};
    std::atomic<DWORD> menuProcess_{0};
    HANDLE thread_;
};

// One row of the comparison: the number of paths and how many pairs it measures.
struct Row {
    int paths;
    int pairs;
};

// "1:401,1000:31"; empty when malformed.
std::vector<Row> ParseRows(const wchar_t* text) {
    std::vector<Row> rows;
    for (const std::vector<long>& numbers : ParseNumberRows(text, 2)) {
        const long paths = numbers[0], pairs = numbers[1];
        if (paths < 1 || paths > 32767 || pairs < 1 || pairs > 100000) return {};
        rows.push_back({static_cast<int>(paths), static_cast<int>(pairs)});
    }
    return rows;
}

// A row's request, made ready before anything is measured (the same request object serves both
// sides), and what it measured.
struct Series {
    Row row;
    std::unique_ptr<PathSafeArray> array;
    std::unique_ptr<ShowMenuRequest> request;
    std::vector<double> isolatedSeconds, inProcessSeconds, ratios;
};

// One measured request of either side.
Sample InProcess(OwnerWindow& owner, const ShowMenuRequest& request, _ShellContext2* object) {
    return TimeRequest(owner, [&] { return request.Run(object); });
}

// How an isolated request went. One that succeeded but whose Escape found no window taking the
// foreground (seen now and then on a loaded machine) stayed open until the watchdog closed it: it
// is left out of the figures and counted, a miss of the benchmark's way of closing, not a fault
// of the request.
struct IsolatedSample {
    double seconds = 0;
    bool ok = false;  // S_OK
    bool closedAtOnce =
        false;  // and its Escape queued as the surrogate's window took the foreground
};

IsolatedSample Isolated(OwnerWindow& owner, const ShowMenuRequest& request,
                        _IsolatedShellContext* object) {
    HRESULT result = S_OK;
    const Sample sample =
        TimeRequestOnOtherWindow(owner, [&] { return result = request.Run(object); });
    if (!sample.ok) {
        wprintf(L"an isolated request: %08lx, %ls\n", static_cast<unsigned long>(result),
                owner.EscapedAt() ? L"closed at once" : L"no window took the foreground");
    }
    return {sample.seconds, result == S_OK, sample.ok};
}

// What one fresh isolated object's first request cost against the requests after it.
struct ColdStart {
    double cold = 0;
    double warm = 0;        // the median of the next kWarmAfterCold
    double endedAfter = 0;  // from the object's release to its surrogate's end
    bool ended = false;
};

// `runs` fresh isolated objects, each made when no surrogate runs: the first request (which
// starts the surrogate), the next few, and the surrogate's end once the object is released. A
// surrogate that does not end within kSurrogateEndMs is ended here, so that the next start is
// cold all the same. A run with a menu not closed at once is made again (at most `runs` times
// over all) and counted in `missed`. Empty when all went well, else why the cold starts could not
// be measured (the table says so, and the rest of the run goes on).
std::wstring MeasureColdStarts(OwnerWindow& owner, const ShowMenuRequest& request, int runs,
                               std::vector<ColdStart>* starts, int* missed) {
    for (int run = 0; static_cast<int>(starts->size()) < runs; ++run) {
        if (*missed > runs) return L"too many menus not closed at once";
        if (RunningSurrogates() != 0) {
            return L"a surrogate was running before cold start " + std::to_wstring(run);
        }
        ComPtr<_IsolatedShellContext> object = CreateIsolatedByProgId();
        if (!object) return L"the isolated object could not be made";
        ColdStart start;
        const IsolatedSample cold = Isolated(owner, request, object.Get());
        std::vector<double> warm;
        bool ok = cold.ok;
        bool atOnce = cold.closedAtOnce;
        for (int i = 0; i < kWarmAfterCold; ++i) {
            const IsolatedSample sample = Isolated(owner, request, object.Get());
            ok = ok && sample.ok;
            atOnce = atOnce && sample.closedAtOnce;
            warm.push_back(sample.seconds);
        }
        const DWORD server = ServerProcessOf(object.Get());
        const HANDLE process =
            server ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, server) : nullptr;
        if (!ok || !process) {
            if (process) CloseHandle(process);
            return L"a request failed or no surrogate was known at cold start " +
                   std::to_wstring(run);
        }
        start.cold = cold.seconds;
        start.warm = Median(warm);
        object.Reset();
        const double released = Now();
        start.ended = WaitForSingleObject(process, kSurrogateEndMs) == WAIT_OBJECT_0;
        start.endedAfter = Now() - released;
        if (!start.ended) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, kSurrogateEndMs);
        }
        CloseHandle(process);
        if (!atOnce) {
            ++*missed;
            wprintf(L"cold start %d: a menu not closed at once, made again\n", run);
            continue;
        }
        starts->push_back(start);
        wprintf(L"cold start %d: first %.3f ms, warm %.3f ms, surrogate %ls after %.0f ms\n", run,
                start.cold * 1e3, start.warm * 1e3, start.ended ? L"ended" : L"did not end",
                start.endedAfter * 1e3);
        fflush(stdout);
    }
    return {};
}

// One step of the breakdown of a one-path request: its median time, and the step it is
// compared with (null: none).
struct Step {
    const char* what;
    const char* above;
    std::function<Sample()> run;
    double seconds = 0;
};

constexpr char kInProcessStep[] =
    "`ShellContext.ShowMenu` in process, the host's window as "
    "`hWnd` (the pairs' in-process side)";
constexpr char kOwnWindowStep[] =
    "the same with `hWnd` 0 and the point in screen pixels: the "
    "menu on a hidden window of the component's own";
constexpr char kInvokedStep[] =
    "the surrogate's `ShellContext` through its proxy, "
    "`IDispatch::Invoke(ShowMenu)` with what the isolating class "
    "sends (`hWnd` 0, screen pixels)";
constexpr char kGivenBackStep[] =
    "the same, then the host's window made the foreground again, "
    "as the isolating class does after each request";
constexpr char kHiddenWindowStep[] =
    "no menu, direct calls: a hidden pop-up window made, made "
    "the foreground and destroyed, as the component makes its "
    "own, for scale";
constexpr char kIsolatedStep[] = "`IsolatedShellContext.ShowMenu` (the pairs' isolated side)";

// What the component's own window costs without a menu: made, made the foreground, destroyed.
HRESULT HiddenWindow(bool foreground) {
    const HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "KelvoShellContext", WS_POPUP,
                                        0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!window) return E_FAIL;
    if (foreground) SetForegroundWindow(window);
    DestroyWindow(window);
    return S_OK;
}

DWORD WINAPI WaitForDone(void* done) {
    while (WaitForSingleObject(static_cast<HANDLE>(done), 50) == WAIT_TIMEOUT) {
    }
    return 0;
}

// What watching a request's time limit costs when the request ends first: a thread started on an
// event, the event set, the thread joined.
HRESULT WatchLikeTheTimeLimits() {
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = done ? CreateThread(nullptr, 0, WaitForDone, done, 0, nullptr) : nullptr;
    if (thread) {
        SetEvent(done);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    if (done) CloseHandle(done);
    return thread ? S_OK : E_FAIL;
}

// A request of the surrogate's ShellContext made as the isolating class makes it: by DISPID
// through the proxy's IDispatch, `hWnd` 0, the point in screen pixels, smoPixels added.
class RemoteInvokedRequest {
  public:
    RemoteInvokedRequest(IDispatch* remote, DISPID showMenu, const PathSafeArray& paths,
                         POINT screenPoint, LONG options)
        : remote_(remote), showMenu_(showMenu) {
        // DISPPARAMS order: the last argument first.
        for (VARIANT& v : arguments_) VariantInit(&v);
        arguments_[5].vt = VT_ARRAY | VT_BSTR;
        arguments_[5].parray = paths.Get();
        arguments_[4].vt = VT_R8;
        arguments_[4].dblVal = screenPoint.x;
        arguments_[3].vt = VT_R8;
        arguments_[3].dblVal = screenPoint.y;
        arguments_[2].vt = VT_I4;
        arguments_[2].lVal = 0;
        arguments_[1].vt = VT_I4;
        arguments_[1].lVal = options | smoPixels;
        arguments_[0].vt = VT_ERROR;
        arguments_[0].scode = DISP_E_PARAMNOTFOUND;
    }

    HRESULT Run() const {
        VARIANT arguments[6];
        std::copy(std::begin(arguments_), std::end(arguments_), arguments);
        DISPPARAMS parameters = {arguments, nullptr, 6, 0};
        EXCEPINFO exception = {};
        UINT argumentError = 0;
        const HRESULT result =
            remote_->Invoke(showMenu_, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                            nullptr, &exception, &argumentError);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        return result;
    }

  private:
    IDispatch* remote_;
    DISPID showMenu_;
    VARIANT arguments_[6];  // borrow the array, never cleared
};

// The parts of a one-path request, each timed on its own, all in every round, the order turning
// from round to round.
// Samples that failed or were not closed at once are left out and counted in `leftOut`.
bool MeasureSteps(OwnerWindow& owner, const PathSafeArray& array, _ShellContext2* inProcess,
                  _IsolatedShellContext* isolated, std::vector<Step>* measured, int* leftOut) {
    ComPtr<_ShellContext3> remote;
    if (FAILED(CoCreateInstance(CLSID_ShellContext, nullptr,
                                CLSCTX_LOCAL_SERVER | kSurrogateBitness, IID__ShellContext3,
                                &remote))) {
        wprintf(L"cannot activate ShellContext in a surrogate\n");
        return false;
    }
    DISPID showMenu = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"ShowMenu")};
    if (FAILED(remote->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &showMenu))) {
        return false;
    }
    const ShowMenuRequest request(array, owner.Handle(), kMenuPoint);
    POINT screenPoint = kMenuPoint;
    ClientToScreen(owner.Handle(), &screenPoint);
    const RemoteInvokedRequest invoked(remote.Get(), showMenu, array, screenPoint, smoExplore);
    VARIANT paths, noWindow, noHostItems;
    VariantInit(&paths);
    paths.vt = VT_ARRAY | VT_BSTR;
    paths.parray = array.Get();
    VariantInit(&noWindow);
    noWindow.vt = VT_I4;
    noWindow.lVal = 0;
    VariantInit(&noHostItems);
    noHostItems.vt = VT_ERROR;
    noHostItems.scode = DISP_E_PARAMNOTFOUND;
    const auto ownWindowOptions = static_cast<ShellMenuOptions>(smoPixels | smoExplore);

    std::vector<Step> steps = {
        {kInProcessStep, nullptr, [&] { return InProcess(owner, request, inProcess); }},
        {kOwnWindowStep, kInProcessStep,
         [&] {
             // This thread's queue is that window's too: the Escape posted before the request
             // closes its menu as it closes the host window's.
             owner.PostEscape();
             return TimeUnshownRequest([&] {
                 return inProcess->ShowMenu(paths, screenPoint.x, screenPoint.y, noWindow,
                                            ownWindowOptions, noHostItems);
             });
         }},
        {kInvokedStep, kOwnWindowStep,
         [&] { return TimeRequestOnOtherWindow(owner, [&] { return invoked.Run(); }); }},
        {"the same through the proxy's v-table (`_ShellContext2::ShowMenu`)", kInvokedStep,
         [&] {
             return TimeRequestOnOtherWindow(owner, [&] {
                 return remote->ShowMenu(paths, screenPoint.x, screenPoint.y, noWindow,
                                         ownWindowOptions, noHostItems);
             });
         }},
        {kGivenBackStep, kInvokedStep,
         [&] {
             return TimeRequestOnOtherWindow(owner, [&] {
                 const HRESULT result = invoked.Run();
                 SetForegroundWindow(owner.Handle());
                 return result;
             });
         }},
        {kIsolatedStep, kGivenBackStep,
         [&] {
             const IsolatedSample sample = Isolated(owner, request, isolated);
             return Sample{sample.seconds, sample.closedAtOnce};
         }},
        {"one call through the proxy that does nothing (`get_CopyClick`), for scale", nullptr,
         [&] {
             return TimeUnshownRequest([&] {
                 VARIANT_BOOL copy = VARIANT_FALSE;
                 return remote->get_CopyClick(&copy);
             });
         }},
        {kHiddenWindowStep, nullptr,
         [&] { return TimeUnshownRequest([] { return HiddenWindow(true); }); }},
        {"the same without making it the foreground", kHiddenWindowStep,
         [&] { return TimeUnshownRequest([] { return HiddenWindow(false); }); }},
        {"no menu, direct calls: an event and a thread made, the thread woken and joined, as the "
         "isolating class's time limit is watched in each request, for scale",
         nullptr, [&] { return TimeUnshownRequest(WatchLikeTheTimeLimits); }},
    };
    *leftOut += TimeStepsInTurn(steps, kStepRounds);
    *measured = std::move(steps);
    return true;
}

std::string RatioRange(double low, double high) { return Format("%.3f … %.3f", low, high); }

void WritePairs(FILE* out, const std::vector<Series>& series) {
    fprintf(out,
            "| N | pairs | isolated (ms) | in process (ms) | ratio: median of the pairs | "
            "quartiles of the pairs | 95 %% range of the median | goal | met |\n"
            "|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Series& s : series) {
        const RatioSummary ratio = Summarize(s.ratios);
        std::string goal = "none", met = "";
        if (s.row.paths == 1) {
            goal = Format("≤ %.2f", kGoalRatio);
            const bool spans = ratio.medianLow <= kGoalRatio && kGoalRatio < ratio.medianHigh;
            met = std::string(ratio.median <= kGoalRatio ? "yes" : "**no**") +
                  (spans ? " (the 95 % range spans the goal)" : "");
        }
        fprintf(out, "| %d | %d | %.3f | %.3f | %.3f | %s | %s | %s | %s |\n", s.row.paths,
                s.row.pairs, Median(s.isolatedSeconds) * 1e3, Median(s.inProcessSeconds) * 1e3,
                ratio.median, RatioRange(ratio.lowerQuartile, ratio.upperQuartile).c_str(),
                RatioRange(ratio.medianLow, ratio.medianHigh).c_str(), goal.c_str(), met.c_str());
    }
    fprintf(out, "\n");
}

void WriteColdStarts(FILE* out, const std::vector<ColdStart>& starts,
                     const std::wstring& unmeasured) {
    if (!unmeasured.empty()) {
        fprintf(out,
                "| a fresh isolated object, 1 path | median (ms) |\n|---|---:|\n"
                "| **the surrogate's start** | **not measured: %ls** |\n\n",
                unmeasured.c_str());
        return;
    }
    std::vector<double> cold, warm, extra, ended;
    int notEnded = 0;
    std::string each;
    for (const ColdStart& s : starts) {
        cold.push_back(s.cold);
        warm.push_back(s.warm);
        extra.push_back(s.cold - s.warm);
        ended.push_back(s.endedAfter);
        notEnded += s.ended ? 0 : 1;
        each += Format("%s%.0f", each.empty() ? "" : ", ", (s.cold - s.warm) * 1e3);
    }
    fprintf(out,
            "| a fresh isolated object, 1 path | median (ms) |\n|---|---:|\n"
            "| first request, no surrogate running | %.3f |\n"
            "| warm request (each run's median of the %d after its first) | %.3f |\n"
            "| **the surrogate's start: first − warm, median of the runs' own** | **%.3f** |\n"
            "| the same, each run (ms) | %s |\n"
            "| from the object's release to its surrogate's end | %.3f |\n\n",
            Median(cold) * 1e3, kWarmAfterCold, Median(warm) * 1e3, Median(extra) * 1e3,
            each.c_str(), Median(ended) * 1e3);
    fprintf(out,
            "%zu runs, each begun with no surrogate running in the prefix and ended when the "
            "released object's surrogate had ended (surrogates that did not end within %lu s "
            "and were ended by the benchmark: %d).\n\n",
            starts.size(), kSurrogateEndMs / 1000, notEnded);
}

void WriteSteps(FILE* out, const std::vector<Step>& steps, int leftOut) {
    fprintf(out,
            "Where an isolated one-path request's time goes: each step's own median over %d "
            "rounds, the steps taken in turn within each round (the order turning from round to "
            "round); samples left out because the request failed or its menu was not closed at "
            "once: %d.\n\n"
            "| step, 1 path | median (ms) | beyond the step above it (ms) |\n|---|---:|---:|\n",
            kStepRounds, leftOut);
    WriteStepRows(out, steps, [](const Step&) { return std::string(); });
    fprintf(out, "\n");
}

}  // namespace

int CompareIsolated(const std::wstring& folder, const wchar_t* rowsText, int coldStarts,
                    const wchar_t* outPath) {
    std::vector<Row> rows = ParseRows(rowsText);
    if (rows.empty() || coldStarts < 1) {
        wprintf(L"malformed rows: %ls\n", rowsText);
        return 2;
    }
    OwnerWindow owner;
    if (!owner.Usable()) return 1;
    const ComPtr<_ShellContext2> inProcess = CreateShellContext2ByProgId();
    if (!inProcess) return 1;
    MenuWatchdog watchdog;
    const PathSafeArray onePath(FilePaths(folder, 1));
    const ShowMenuRequest oneRequest(onePath, owner.Handle(), kMenuPoint);
    // The host's own shell warmed up first, so that a cold start is the surrogate's alone.
    if (!InProcess(owner, oneRequest, inProcess.Get()).ok) {
        wprintf(L"the in-process warm-up failed\n");
        return 1;
    }
    std::vector<ColdStart> starts;
    int missedColdStarts = 0;
    const std::wstring coldStartsUnmeasured =
        MeasureColdStarts(owner, oneRequest, coldStarts, &starts, &missedColdStarts);
    if (!coldStartsUnmeasured.empty()) {
        wprintf(L"cold starts not measured: %ls\n", coldStartsUnmeasured.c_str());
    }

    ComPtr<_IsolatedShellContext> isolated = CreateIsolatedByProgId();
    if (!isolated) {
        wprintf(L"cannot create %ls\n", kIsolatedProgId);
        return 1;
    }
    // One request whose menu is closed only once it is seen: the surrogate shows it.
    {
        ForeignMenuCloser closer;
        const HRESULT shown = oneRequest.Run(isolated.Get());
        OwnerWindow::Drain();
        owner.TakeForeground();
        const DWORD menuProcess = closer.Finish();
        if (shown != S_OK || menuProcess == 0 || menuProcess != ServerProcessOf(isolated.Get())) {
            wprintf(L"the isolated menu was not seen in its surrogate (%08lx, process %lu)\n",
                    static_cast<unsigned long>(shown), menuProcess);
            return 1;
        }
    }

    std::vector<Series> series;
    int rounds = 0;
    for (const Row& row : rows) {
        Series s{row,     std::make_unique<PathSafeArray>(FilePaths(folder, row.paths)),
                 nullptr, {},
                 {},      {}};
        s.request = std::make_unique<ShowMenuRequest>(*s.array, owner.Handle(), kMenuPoint);
        // Each size once on both sides before anything is measured.
        if (!InProcess(owner, *s.request, inProcess.Get()).ok ||
            !Isolated(owner, *s.request, isolated.Get()).ok) {
            wprintf(L"the warm-up of N=%d failed\n", row.paths);
            return 1;
        }
        rounds = std::max(rounds, row.pairs);
        series.push_back(std::move(s));
    }

    // One pair of a row, the side that goes first alternating, as in the other comparisons.
    int failures = 0, missed = 0;
    const auto makePair = [&](Series& s) {
        const int pair = static_cast<int>(s.ratios.size());
        IsolatedSample isolatedSample;
        Sample inProcessSample;
        if (pair % 2 == 0) {
            isolatedSample = Isolated(owner, *s.request, isolated.Get());
            inProcessSample = InProcess(owner, *s.request, inProcess.Get());
        } else {
            inProcessSample = InProcess(owner, *s.request, inProcess.Get());
            isolatedSample = Isolated(owner, *s.request, isolated.Get());
        }
        if (!isolatedSample.ok || !inProcessSample.ok) {
            ++failures;
            wprintf(L"N=%d pair %d: %ls failed\n", s.row.paths, pair,
                    !isolatedSample.ok ? L"the isolated request" : L"the in-process one");
            return;
        }
        if (!isolatedSample.closedAtOnce) {
            ++missed;
            return;
        }
        s.isolatedSeconds.push_back(isolatedSample.seconds);
        s.inProcessSeconds.push_back(inProcessSample.seconds);
        s.ratios.push_back(isolatedSample.seconds / inProcessSample.seconds);
        wprintf(L"N=%d pair %d: isolated %.3f ms, in process %.3f ms\n", s.row.paths, pair,
                isolatedSample.seconds * 1e3, inProcessSample.seconds * 1e3);
        fflush(stdout);
    };
    // The pairs of every row spread evenly over the whole time; those left out are made again
    // at the end (while there are not more of them than a row's pairs).
    for (int round = 0; round < rounds; ++round) {
        for (Series& s : series) {
            if ((round + 1) * s.row.pairs / rounds != round * s.row.pairs / rounds) makePair(s);
        }
    }
    for (Series& s : series) {
        for (int again = 0; static_cast<int>(s.ratios.size()) < s.row.pairs && failures == 0 &&
                            again < s.row.pairs;
             ++again) {
            makePair(s);
        }
    }

    std::vector<Step> steps;
    int stepsLeftOut = 0;
    const bool stepsOk =
        MeasureSteps(owner, onePath, inProcess.Get(), isolated.Get(), &steps, &stepsLeftOut);

    FILE* out = OpenOutput(outPath);
    if (!out) return 1;
    WritePairs(out, series);
    fprintf(out,
            "*isolated* and *in process* are each side's own median, for scale; the verdict reads "
            "the pairs' own ratios (isolated ÷ in process). Requests that failed (an error, or "
            "no shown menu in process): %d. Pairs left out and made again because the isolated "
            "menu was not closed at once (no window took the foreground as the request ran; "
            "the watchdog closed it): %d; cold starts made again for that: %d. Menus the "
            "watchdog had to close: %d.\n\n",
            failures, missed, missedColdStarts, watchdog.Rescues());
    WriteColdStarts(out, starts, coldStartsUnmeasured);
    if (stepsOk) {
        WriteSteps(out, steps, stepsLeftOut);
    } else {
        fprintf(out, "The steps of a one-path request: **some requests failed**.\n\n");
    }
    fclose(out);
    return failures == 0 && stepsOk && coldStartsUnmeasured.empty() ? 0 : 1;
}

}  // namespace kelvo::bench
