// SPDX-License-Identifier: MIT
// The Wine benchmark: a ShellContextMenu request through COM against a host making the same
// shell calls itself, and what the component costs on the way to its first menu.
//
//   ShellMenuBench scale FOLDER SIZES OUT.md     SIZES: N:runs,... (e.g. 1:21,1000:7)
//   ShellMenuBench first-menu FOLDER RUNS OUT.md
//   ShellMenuBench first-child com|direct FOLDER  (one new process of first-menu)
//   ShellMenuBench profile FOLDER N RUNS           (component requests alone, for perf)
//
// Every menu is closed by an Escape posted to the owner window before the request, the same way
// on both sides. Progress goes to stdout; the tables go to OUT.md.
#include <ole2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "ComShellMenu.h"
#include "DirectShellMenu.h"

namespace kelvo::bench {

namespace {

constexpr POINT kMenuPoint{100, 100};
constexpr int kWarmRequests = 5;

struct Size {
    int paths;
    int runs;
};

// "1:21,1000:7": sizes with their number of runs (1 when left out); empty when malformed.
std::vector<Size> ParseSizes(const wchar_t* text) {
    std::vector<Size> sizes;
    const wchar_t* at = text;
    while (*at) {
        wchar_t* end = nullptr;
        const long paths = wcstol(at, &end, 10);
        if (end == at) return {};
        long runs = 1;
        if (*end == L':') {
            at = end + 1;
            runs = wcstol(at, &end, 10);
            if (end == at) return {};
        }
        if (paths < 1 || paths > 32767 || runs < 1) return {};
        sizes.push_back({static_cast<int>(paths), static_cast<int>(runs)});
        if (*end == L',') {
            ++end;
        } else if (*end) {
            return {};
        }
        at = end;
    }
    return sizes;
}

// The tables are written as UTF-8 bytes, whatever the process's code page.
FILE* OpenOutput(const wchar_t* path) {
    FILE* file = _wfopen(path, L"wb");
    if (!file) wprintf(L"cannot write %ls\n", path);
    return file;
}

// A measured request: its time and whether it reached a shown menu and returned as it should.
struct Sample {
    double seconds = 0;
    bool ok = false;
};

Sample TimeComponent(OwnerWindow& owner, _ShellContext* object, const ComRequest& request) {
    owner.ClearMenuShown();
    owner.PostEscape();
    const double start = Now();
    const HRESULT result = request.Run(object);
    const double end = Now();
    OwnerWindow::Drain();
    return {end - start, result == S_OK && owner.MenuShownAt() != 0};
}

Sample TimeBaseline(OwnerWindow& owner, const std::vector<std::wstring>& paths) {
    owner.ClearMenuShown();
    owner.PostEscape();
    const double start = Now();
    const bool tracked = ShowMenuDirectly(owner.Handle(), paths, kMenuPoint);
    const double end = Now();
    OwnerWindow::Drain();
    return {end - start, tracked && owner.MenuShownAt() != 0};
}

int Scale(const std::wstring& folder, const std::vector<Size>& sizes, const wchar_t* outPath) {
    OwnerWindow owner;
    if (!owner.Handle()) {
        wprintf(L"no owner window: is there a display?\n");
        return 1;
    }
    Microsoft::WRL::ComPtr<_ShellContext> object = CreateByProgId();
    if (!object) {
        wprintf(L"cannot create %ls: is KelvoShellContext.dll registered?\n", kProgId);
        return 1;
    }
    MenuWatchdog watchdog;

    // Both sides once before anything is measured: the shell's first use makes one-time
    // allocations and loads what it needs.
    {
        const std::vector<std::wstring> paths = FilePaths(folder, 10);
        PathSafeArray array(paths);
        const ComRequest request(array, owner.Handle(), kMenuPoint);
        if (!TimeComponent(owner, object.Get(), request).ok || !TimeBaseline(owner, paths).ok) {
            wprintf(L"the warm-up request showed no menu\n");
            return 1;
        }
    }

    // Everything a size needs, made before the first measurement.
    struct Series {
        Size size;
        std::vector<std::wstring> paths;
        std::unique_ptr<PathSafeArray> array;
        std::unique_ptr<ComRequest> request;
        std::vector<double> component, baseline, ratios;
    };
    std::vector<Series> series;
    int rounds = 0;
    for (const Size& size : sizes) {
        Series s{size, FilePaths(folder, size.paths), nullptr, nullptr, {}, {}, {}};
        s.array = std::make_unique<PathSafeArray>(s.paths);
        s.request = std::make_unique<ComRequest>(*s.array, owner.Handle(), kMenuPoint);
        series.push_back(std::move(s));
        rounds = std::max(rounds, size.runs);
    }

    // The runs of every size are spread evenly over the whole time, so that a machine that
    // grows busier or quieter meanwhile moves all sizes alike and not their ratios.
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Series& s : series) {
            const int runs = s.size.runs;
            if ((round + 1) * runs / rounds == round * runs / rounds) continue;
            const int run = static_cast<int>(s.component.size());
            // Pairs alternate which side goes first, so neither always finds the other's
            // leftovers (a grown heap, a warm cache).
            Sample a, b;
            if (run % 2 == 0) {
                a = TimeComponent(owner, object.Get(), *s.request);
                b = TimeBaseline(owner, s.paths);
            } else {
                b = TimeBaseline(owner, s.paths);
                a = TimeComponent(owner, object.Get(), *s.request);
            }
            if (!a.ok || !b.ok) {
                ++failures;
                wprintf(L"N=%d run %d: %ls showed no menu\n", s.size.paths, run,
                        !a.ok ? L"the component" : L"the baseline");
            }
            s.component.push_back(a.seconds);
            s.baseline.push_back(b.seconds);
            s.ratios.push_back(a.seconds / b.seconds);
            wprintf(L"N=%d run %d: component %.3f ms, baseline %.3f ms\n", s.size.paths, run,
                    a.seconds * 1e3, b.seconds * 1e3);
            fflush(stdout);
        }
    }

    struct Result {
        Size size;
        double component, baseline, paired;
    };
    std::vector<Result> results;
    for (const Series& s : series) {
        results.push_back({s.size, Median(s.component), Median(s.baseline), Median(s.ratios)});
    }

    FILE* out = OpenOutput(outPath);
    if (!out) return 1;
    fprintf(out,
            "| N | runs | component (ms) | baseline (ms) | ratio | overhead | overhead, paired "
            "| per path, component (µs) | per path, baseline (µs) |\n"
            "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    const Result* worst = nullptr;
    const Result* at1000 = nullptr;
    const Result* at10000 = nullptr;
    bool mostCompleted = false;
    for (const Result& r : results) {
        fprintf(out, "| %d | %d | %.3f | %.3f | %.4f | %+.2f %% | %+.2f %% | %.2f | %.2f |\n",
                r.size.paths, r.size.runs, r.component * 1e3, r.baseline * 1e3,
                r.component / r.baseline, (r.component / r.baseline - 1) * 100,
                (r.paired - 1) * 100, r.component / r.size.paths * 1e6,
                r.baseline / r.size.paths * 1e6);
        if (!worst || r.component / r.baseline > worst->component / worst->baseline) worst = &r;
        if (r.size.paths == 1000) at1000 = &r;
        if (r.size.paths == 10000) at10000 = &r;
        if (r.size.paths == 32767) mostCompleted = true;
    }
    fprintf(out,
            "\n*overhead* is the ratio of the medians less one; *paired* the median of each "
            "run's own ratio.\nRequests without a shown menu: %d. Menus the watchdog had to "
            "close: %d.\n\n",
            failures, watchdog.Rescues());

    fprintf(out, "| goal | measured | met |\n|---|---|---|\n");
    const double worstOverhead = (worst->component / worst->baseline - 1) * 100;
    fprintf(out, "| request overhead at most 3 %% at every N | %+.2f %% at N = %d (worst) | %s |\n",
            worstOverhead, worst->size.paths, worstOverhead <= 3.0 ? "yes" : "**no**");
    if (at1000 && at10000) {
        const double growth = at10000->component / at1000->component;
        fprintf(out, "| 8 ≤ t(10000) / t(1000) ≤ 12 | %.2f (baseline %.2f) | %s |\n", growth,
                at10000->baseline / at1000->baseline,
                growth >= 8 && growth <= 12 ? "yes" : "**no**");
    }
    fprintf(out, "| N = 32767 completes | %s | %s |\n",
            mostCompleted ? (failures == 0 ? "yes" : "ran, with failed requests") : "not run",
            mostCompleted && failures == 0 ? "yes" : "**no**");
    fclose(out);
    return failures == 0 && watchdog.Rescues() == 0 ? 0 : 1;
}

// One new process: the first request (cold) and the median of the next few (warm), each timed
// from its first call to the moment its menu is announced to the owner window. The component's
// requests start at CLSIDFromProgID with a new object each time; the baseline's at its first
// shell call.
int FirstChild(bool throughComponent, const std::wstring& folder) {
    OwnerWindow owner;
    if (!owner.Handle()) return 1;
    const std::vector<std::wstring> paths = FilePaths(folder, 1);
    PathSafeArray array(paths);
    const ComRequest request(array, owner.Handle(), kMenuPoint);
    std::vector<double> times, creations;
    for (int i = 0; i <= kWarmRequests; ++i) {
        owner.ClearMenuShown();
        owner.PostEscape();
        const double start = Now();
        double created = start;
        if (throughComponent) {
            Microsoft::WRL::ComPtr<_ShellContext> object = CreateByProgId();
            created = Now();
            if (!object || request.Run(object.Get()) != S_OK) return 1;
        } else if (!ShowMenuDirectly(owner.Handle(), paths, kMenuPoint)) {
            return 1;
        }
        OwnerWindow::Drain();
        if (owner.MenuShownAt() == 0) return 1;
        times.push_back(owner.MenuShownAt() - start);
        creations.push_back(created - start);
    }
    const double cold = times.front(), coldCreation = creations.front();
    times.erase(times.begin());
    creations.erase(creations.begin());
    wprintf(L"cold=%.9f warm=%.9f coldcreation=%.9f warmcreation=%.9f\n", cold, Median(times),
            coldCreation, Median(creations));
    return 0;
}

// Runs `command` as a new process and reads what it writes to stdout.
bool RunChild(std::wstring command, std::string* output) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (started) {
        char buffer[512];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            output->append(buffer, read);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (exitCode != 0) output->clear();
    }
    CloseHandle(readEnd);
    return started && !output->empty();
}

int FirstMenu(const std::wstring& folder, int runs, const wchar_t* outPath) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::vector<double> cold[2], warm[2];  // [0] component, [1] baseline
    std::vector<double> coldCreation, warmCreation;
    for (int run = 0; run < runs; ++run) {
        for (int side = 0; side < 2; ++side) {
            const int which = (run % 2 == 0) ? side : 1 - side;
            const std::wstring command = L"\"" + std::wstring(self) + L"\" first-child " +
                                         (which == 0 ? L"com" : L"direct") + L" \"" + folder +
                                         L"\"";
            std::string output;
            double c = 0, w = 0, cc = 0, wc = 0;
            if (!RunChild(command, &output) ||
                sscanf(output.c_str(), "cold=%lf warm=%lf coldcreation=%lf warmcreation=%lf", &c,
                       &w, &cc, &wc) != 4) {
                wprintf(L"first-child %ls failed: %hs\n", which == 0 ? L"com" : L"direct",
                        output.c_str());
                return 1;
            }
            cold[which].push_back(c);
            warm[which].push_back(w);
            if (which == 0) {
                coldCreation.push_back(cc);
                warmCreation.push_back(wc);
            }
            wprintf(L"run %d %ls: cold %.3f ms, warm %.3f ms\n", run,
                    which == 0 ? L"component" : L"baseline", c * 1e3, w * 1e3);
            fflush(stdout);
        }
    }
    FILE* out = OpenOutput(outPath);
    if (!out) return 1;
    const double componentCold = Median(cold[0]), baselineCold = Median(cold[1]);
    const double componentWarm = Median(warm[0]), baselineWarm = Median(warm[1]);
    fprintf(out,
            "| first menu, 1 path | component (ms) | of it, creating the object (ms) | baseline "
            "(ms) | the component's own (ms) |\n|---|---:|---:|---:|---:|\n");
    fprintf(out, "| cold (new process) | %.3f | %.3f | %.3f | %+.3f |\n", componentCold * 1e3,
            Median(coldCreation) * 1e3, baselineCold * 1e3, (componentCold - baselineCold) * 1e3);
    fprintf(out, "| warm (median of %d) | %.3f | %.3f | %.3f | %+.3f |\n", kWarmRequests,
            componentWarm * 1e3, Median(warmCreation) * 1e3, baselineWarm * 1e3,
            (componentWarm - baselineWarm) * 1e3);
    fprintf(out, "\nMedians over %d new processes per side.\n", runs);
    fclose(out);
    return 0;
}

// Prints where `module` lies in memory: "module NAME FIRST END", addresses in hex.
void PrintModuleRange(const wchar_t* name, HMODULE module) {
    if (!module) return;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        reinterpret_cast<const BYTE*>(module) + dos->e_lfanew);
    // At full width: the 64-bit edition's modules lie above 4 GB.
    const auto first = static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(module));
    wprintf(L"module %ls %08llx %08llx\n", name, first,
            first + nt->OptionalHeader.SizeOfImage);
}

// Component requests alone, for a sampling profiler run around this process: it prints where the
// DLL and this program lie, so that the samples in the component's own code can be counted.
int Profile(const std::wstring& folder, int paths, int runs) {
    OwnerWindow owner;
    Microsoft::WRL::ComPtr<_ShellContext> object = CreateByProgId();
    if (!owner.Handle() || !object) return 1;
    MenuWatchdog watchdog;
    const std::vector<std::wstring> pathList = FilePaths(folder, paths);
    PathSafeArray array(pathList);
    const ComRequest request(array, owner.Handle(), kMenuPoint);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const Sample sample = TimeComponent(owner, object.Get(), request);
        if (!sample.ok) return 1;
        times.push_back(sample.seconds);
    }
    PrintModuleRange(L"KelvoShellContext.dll", GetModuleHandleW(L"KelvoShellContext.dll"));
    PrintModuleRange(L"ShellMenuBench.exe", GetModuleHandleW(nullptr));
    wprintf(L"requests %d of %d paths: median %.3f ms\n", runs, paths, Median(times) * 1e3);
    return watchdog.Rescues() == 0 ? 0 : 1;
}

int Usage() {
    wprintf(
        L"usage: ShellMenuBench scale FOLDER N:runs,... OUT.md\n"
        L"       ShellMenuBench first-menu FOLDER RUNS OUT.md\n"
        L"       ShellMenuBench first-child com|direct FOLDER\n"
        L"       ShellMenuBench profile FOLDER N RUNS\n");
    return 2;
}

int Main(int argc, wchar_t** argv) {
    if (argc < 3) return Usage();
    const std::wstring mode = argv[1];
    const std::wstring folder = argv[2];
    if (mode == L"scale" && argc == 5) {
        const std::vector<Size> sizes = ParseSizes(argv[3]);
        if (sizes.empty()) return Usage();
        return Scale(folder, sizes, argv[4]);
    }
    if (mode == L"first-menu" && argc == 5) return FirstMenu(folder, _wtoi(argv[3]), argv[4]);
    if (mode == L"profile" && argc == 5) {
        const int paths = _wtoi(argv[3]), runs = _wtoi(argv[4]);
        if (paths < 1 || paths > 32767 || runs < 1) return Usage();
        return Profile(folder, paths, runs);
    }
    if (mode == L"first-child" && argc == 4) {
        const std::wstring side = argv[2];
        if (side != L"com" && side != L"direct") return Usage();
        return FirstChild(side == L"com", argv[3]);
    }
    return Usage();
}

}  // namespace

}  // namespace kelvo::bench

int wmain(int argc, wchar_t** argv) {
    // A GUI host's thread: the shell's clipboard commands need OLE, not COM alone.
    if (FAILED(OleInitialize(nullptr))) return 1;
    const int status = kelvo::bench::Main(argc, argv);
    OleUninitialize();
    return status;
}
