// SPDX-License-Identifier: MIT
// Which surrogate an activation started, told by the dllhost.exe processes before and after it.
#include "SurrogateProcesses.h"

#include <tlhelp32.h>

namespace kelvo::server {
namespace {

// The thread whose activation runs, 0 while none does.
volatile LONG activatingThread = 0;

// The activations of the thread that holds them, innermost first.
Activation* innermost = nullptr;

}  // namespace

// Starts the list afresh; a failed snapshot leaves it empty, just as when no dllhost.exe runs.
void SurrogateProcesses::Take() {
    count = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && count < Capacity;
         more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"dllhost.exe") != 0) continue;
        ids[count] = entry.th32ProcessID;
        parents[count] = entry.th32ParentProcessID;
        ++count;
    }
    CloseHandle(snapshot);
}

bool SurrogateProcesses::Holds(DWORD id) const {
    for (int i = 0; i < count; ++i) {
        if (ids[i] == id) return true;
    }
    return false;
}

void SurrogateProcesses::Add(DWORD id) {
    // No parent is stored: Claim adds only to `before` lists, of which NewSurrogate reads the ids
    // alone. A full list drops the id.
    if (count < Capacity) ids[count++] = id;
}

Activation::Activation() {
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    // Only this thread stores its own id, so equality means an activation further up its stack
    // holds the turn; waiting here would then never end.
    if (activatingThread != self) {
        while (InterlockedCompareExchange(&activatingThread, self, 0) != 0) Sleep(1);
        owner_ = true;
    }
    outer_ = innermost;
    innermost = this;
    // Taken once the turn is held, so that a surrogate another thread's activation has just
    // started counts as old.
    before.Take();
}

Activation::~Activation() {
    // Restored before the turn is given up, which guards `innermost`.
    innermost = outer_;
    if (owner_) InterlockedExchange(&activatingThread, 0);
}

void Activation::Claim(DWORD processId) {
    if (!processId) return;
    // The outer activations took their lists before this surrogate existed, and would otherwise
    // count it as new.
    for (Activation* outer = outer_; outer; outer = outer->outer_) outer->before.Add(processId);
}

// With 10 before and 10, 30 after, 30 is the answer; with 10, 30, 40 after and neither new one a
// child of this process, it is 0, as nothing tells them apart.
DWORD NewSurrogate(const SurrogateProcesses& before, const SurrogateProcesses& after,
                   bool* startedHere) {
    *startedHere = false;
    DWORD found = 0;
    int newOnes = 0;
    for (int i = 0; i < after.count; ++i) {
        if (before.Holds(after.ids[i])) continue;
        if (after.parents[i] == GetCurrentProcessId()) {
            *startedHere = true;
            return after.ids[i];
        }
        found = after.ids[i];
        ++newOnes;
    }
    return newOnes == 1 ? found : 0;
}

namespace {

struct WindowSearch {
    DWORD processId;
    bool found;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM context) {
    WindowSearch* const search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) {
        search->found = true;
        // Ends the enumeration, and makes EnumWindows return FALSE too, so the caller reads
        // `found` instead.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool ShowsAWindow(DWORD processId) {
    WindowSearch search{processId, false};
    EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace kelvo::server
