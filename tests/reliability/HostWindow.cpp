// SPDX-License-Identifier: MIT
// The host window and its in-loop menu plans, the clipboard and the figures.
#include "HostWindow.h"

#include <gtest/gtest.h>
#include <ole2.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>

namespace kelvo::reliability {
namespace {

constexpr char HostClass[] = "KelvoReliabilityHost";
// Lies in the WM_APP range, which Windows leaves to applications. DefWindowProcA answers such a
// message with 0, so the non-zero PingAnswer can only come from this window's own procedure.
constexpr UINT PingMessage = WM_APP + 7;
constexpr LRESULT PingAnswer = 0x4B53;

void RegisterHostClass() {
    // The static runs its initialiser once per process, even when windows are made on several
    // threads. Registering the same class name again would fail and yield 0.
    static const ATOM atom = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = HostWindow::OwnProcedure();
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = HostClass;
        return RegisterClassA(&windowClass);
    }();
    EXPECT_NE(atom, 0);
}

// Entries that the arrow keys stop at: separators are skipped by the menu loop.
int KeyStepsTo(const std::vector<testing::MenuEntry>& entries, size_t index) {
    // The entry at `index` counts too, because the first Down key moves from no selection to the
    // first entry. For Open, separator, Copy, index 2 gives 2 steps and index 0 gives 1. The count
    // holds only while nothing is highlighted yet.
    int steps = 0;
    for (size_t i = 0; i <= index; ++i) {
        if (!entries[i].separator) ++steps;
    }
    return steps;
}

}  // namespace

std::vector<std::wstring> SeenMenu::Texts() const {
    std::vector<std::wstring> texts;
    for (const testing::MenuEntry& entry : entries) texts.push_back(entry.text);
    return texts;
}

HostWindow::HostWindow() {
    RegisterHostClass();
    window_ =
        CreateWindowExA(0, HostClass, "Kelvo reliability host", WS_OVERLAPPEDWINDOW, Origin.x,
                        Origin.y, 400, 300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(window_, nullptr) << "no display for Wine";
    // Messages sent during creation arrive before this pointer is set, so Procedure hands them to
    // DefWindowProcA unrecorded. The window keeps the raw address, so the object must stay where
    // it is while the window lives.
    if (window_) SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HostWindow::~HostWindow() { Destroy(); }

void HostWindow::Destroy() {
    // A plan may have destroyed the window already, and window_ is not cleared then, hence the
    // IsWindow check. DestroyWindow works only on the thread that created the window.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    window_ = nullptr;
}

void HostWindow::SetPlans(std::vector<MenuPlan> plans) {
    plans_ = std::move(plans);
    nextPlan_ = 0;
}

void HostWindow::ResetRecords() {
    // Forgotten so that a later menu window that happens to get the same handle value still counts
    // as new. The plans themselves stay and start again from the first.
    lastIdleMenu_ = nullptr;
    nextPlan_ = 0;
    menuLoopsEntered_ = 0;
    popups_.clear();
    lastSeen_.reset();
    planFailure_.clear();
    receivedDestroy_ = false;
}

WNDPROC HostWindow::OwnProcedure() { return &HostWindow::Procedure; }

bool HostWindow::Responds() const {
    return window_ && SendMessageA(window_, PingMessage, 0, 0) == PingAnswer;
}

bool HostWindow::IsPlain() const {
    // Once the window is destroyed its handle stays in window_, but GetWindowLongPtrA then returns
    // 0 and the result is false.
    return window_ &&
           GetWindowLongPtrA(window_, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(OwnProcedure()) &&
           GetPropA(window_, "OldWndProc") == nullptr;
}

LRESULT CALLBACK HostWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* host = reinterpret_cast<HostWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (host) {
        switch (message) {
            case WM_ENTERMENULOOP:
                ++host->menuLoopsEntered_;
                break;
            case WM_INITMENUPOPUP:
                host->popups_.push_back(reinterpret_cast<HMENU>(wParam));
                break;
            case WM_ENTERIDLE:
                // WM_ENTERIDLE comes each time the menu loop runs out of messages, so the handle
                // is compared to run a plan once per menu window rather than on every idle. It is
                // stored before OnMenuIdle because a plan may run a nested menu loop that
                // re-enters this procedure.
                if (wParam == MSGF_MENU && reinterpret_cast<HWND>(lParam) != host->lastIdleMenu_) {
                    host->lastIdleMenu_ = reinterpret_cast<HWND>(lParam);
                    host->OnMenuIdle(reinterpret_cast<HWND>(lParam));
                }
                return 0;
            case WM_DESTROY:
                host->receivedDestroy_ = true;
                break;
            case PingMessage:
                return PingAnswer;
            default:
                break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void HostWindow::OnMenuIdle(HWND menuWindow) {
    SeenMenu seen;
    const HMENU menu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
    if (menu) seen.entries = testing::ReadMenuEntries(menu);
    GetWindowRect(menuWindow, &seen.screenRect);
    // Stored before the plan runs so that the plan can read it. A nested menu overwrites it with
    // its own entries.
    lastSeen_ = seen;

    // A copy: the plan may make another request, whose menu takes the next plan.
    const MenuPlan plan =
        plans_.empty() ? MenuPlan::Dismiss() : plans_[std::min(nextPlan_, plans_.size() - 1)];
    // Advanced before the plan runs, so a nested menu takes the following one. With two plans the
    // outer menu takes index 0, the inner index 1, and any later menu repeats index 1.
    ++nextPlan_;
    switch (plan.kind) {
        case MenuPlan::Kind::Dismiss:
            EndMenu();
            break;
        case MenuPlan::Kind::Custom:
            plan.action(menuWindow);
            break;
        case MenuPlan::Kind::Choose:
            ChooseByKeys(menuWindow, plan.text);
            break;
    }
}

// The text must match exactly, ampersand included, and the first match wins. True means only that
// the keys were queued; the menu loop acts on them after this returns.
bool HostWindow::ChooseByKeys(HWND menuWindow, const std::wstring& text) {
    const HMENU menu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
    const std::vector<testing::MenuEntry> entries =
        menu ? testing::ReadMenuEntries(menu) : std::vector<testing::MenuEntry>{};
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text != text) continue;
        // Posted to the owner: the menu loop takes every keyboard message of its thread.
        for (int step = KeyStepsTo(entries, i); step > 0; --step) {
            PostMessageA(window_, WM_KEYDOWN, VK_DOWN, 0);
        }
        PostMessageA(window_, WM_KEYDOWN, VK_RETURN, 0);
        return true;
    }
    planFailure_ = L"no item " + text + L" in the menu";
    // Without this the menu would stay up waiting for input and the request would not return.
    EndMenu();
    return false;
}

LONG DestroyedWindowHandle() {
    RegisterHostClass();
    HWND window = CreateWindowExA(0, HostClass, "gone", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(window, nullptr);
    DestroyWindow(window);
    EXPECT_FALSE(IsWindow(window));
    // Window handles carry only 32 significant bits, so the narrowing loses nothing on 64-bit
    // Windows.
    return static_cast<LONG>(reinterpret_cast<INT_PTR>(window));
}

void EmptyOleClipboard() { EXPECT_EQ(OleSetClipboard(nullptr), S_OK); }

size_t ProcessHeapBusyBlocks() {
    HANDLE heap = GetProcessHeap();
    size_t busy = 0;
    PROCESS_HEAP_ENTRY entry{};
    // Keeps other threads from allocating or freeing while the walk is under way. The zeroed entry
    // makes HeapWalk start at the first block.
    HeapLock(heap);
    while (HeapWalk(heap, &entry)) {
        // The walk also reports regions and uncommitted ranges; only entries with this flag are
        // allocated blocks.
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++busy;
    }
    HeapUnlock(heap);
    return busy;
}

size_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    // The size tells the call that the extended structure, with PrivateUsage, is wanted.
    counters.cb = sizeof counters;
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(),
                                     reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                     sizeof counters));
    // Wine fills only the short form (and says so in cb); its PagefileUsage is the same figure,
    // the private memory committed to the process.
    if (counters.cb == sizeof counters && counters.PrivateUsage != 0) return counters.PrivateUsage;
    return counters.PagefileUsage;
}

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function and the Windows one does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace kelvo::reliability
