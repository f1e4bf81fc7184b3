// SPDX-License-Identifier: MIT
// The Wine benchmark: the component's requests through COM against a host making the same
// shell calls itself, and what the component costs on the way to its first menu.
//
//   ShellMenuBench pairs FOLDER ROWS OUT.md      ROWS: CALL:N:PAIRS,... (PairedRequests.h)
//   ShellMenuBench first-menu FOLDER RUNS OUT.md
//   ShellMenuBench first-child com|direct FOLDER  (one new process of first-menu)
//   ShellMenuBench profile FOLDER N RUNS           (component requests alone, for perf)
//   ShellMenuBench read-costs FOLDER OUT.md        (one read of a kept menu, per call)
//   ShellMenuBench isolated FOLDER ROWS COLD OUT.md ROWS: N:PAIRS,... (IsolatedRequests.h)
//   ShellMenuBench across ROOT ROWS OUT.md      ROWS: N:FOLDERS:PAIRS,...
//                                                 (AcrossFoldersRequests.h)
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

#include "AcrossFoldersRequests.h"
#include "BenchHost.h"
#include "ComShellMenu.h"
#include "DirectShellMenu.h"
#include "IsolatedRequests.h"
#include "LateBoundShellMenu.h"
#include "PairedRequests.h"

namespace kelvo::bench {

namespace {

constexpr int kWarmRequests = 5;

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
    wprintf(L"module %ls %08llx %08llx\n", name, first, first + nt->OptionalHeader.SizeOfImage);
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
        const Sample sample = TimeRequest(owner, [&] { return request.Run(object.Get()); });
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
        L"usage: ShellMenuBench pairs FOLDER CALL:N:PAIRS,... OUT.md\n"
        L"       ShellMenuBench first-menu FOLDER RUNS OUT.md\n"
        L"       ShellMenuBench first-child com|direct FOLDER\n"
        L"       ShellMenuBench profile FOLDER N RUNS\n"
        L"       ShellMenuBench read-costs FOLDER OUT.md\n"
        L"       ShellMenuBench isolated FOLDER N:PAIRS,... COLD_STARTS OUT.md\n"
        L"       ShellMenuBench across ROOT N:FOLDERS:PAIRS,... OUT.md\n");
    return 2;
}

int Main(int argc, wchar_t** argv) {
    if (argc < 3) return Usage();
    const std::wstring mode = argv[1];
    const std::wstring folder = argv[2];
    if (mode == L"pairs" && argc == 5) {
        const int status = ComparePairs(folder, argv[3], argv[4]);
        return status == 2 ? Usage() : status;
    }
    if (mode == L"isolated" && argc == 6) {
        const int status = CompareIsolated(folder, argv[3], _wtoi(argv[4]), argv[5]);
        return status == 2 ? Usage() : status;
    }
    if (mode == L"across" && argc == 5) {
        const int status = CompareAcrossFolders(folder, argv[3], argv[4]);
        return status == 2 ? Usage() : status;
    }
    if (mode == L"read-costs" && argc == 4) return MeasureReadCosts(folder, argv[3]);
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
