// SPDX-License-Identifier: MIT
// The benchmark's host: owner window, clock, paths, watchdog and the statistics of samples.
#include "BenchHost.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cwchar>

namespace kelvo::bench {

namespace {
constexpr char kOwnerClass[] = "KelvoBenchOwner";
}  // namespace

double OwnerWindow::menuShownAt_ = 0;
bool OwnerWindow::escapeArmed_ = false;
double OwnerWindow::escapedAt_ = 0;

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency;
}

namespace {

// The q-quantile of sorted samples, between neighbours as a straight line (the median is the
// mean of the middle two for an even count).
double SortedQuantile(const std::vector<double>& sorted, double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const size_t below = static_cast<size_t>(std::floor(at));
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

}  // namespace

double Median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return SortedQuantile(samples, 0.5);
}

RatioSummary Summarize(std::vector<double> ratios) {
    RatioSummary summary;
    if (ratios.empty()) return summary;
    std::sort(ratios.begin(), ratios.end());
    summary.median = SortedQuantile(ratios, 0.5);
    summary.lowerQuartile = SortedQuantile(ratios, 0.25);
    summary.upperQuartile = SortedQuantile(ratios, 0.75);
    // The number of samples below the true median is binomial (n, 1/2): the k-th smallest and
    // the k-th largest, k = n/2 - 1.96 sqrt(n)/2 rounded down, bound it at about 95 %. Fewer than
    // six samples give their whole range.
    const double n = static_cast<double>(ratios.size());
    const double k = std::floor(n / 2 - 0.98 * std::sqrt(n));
    const size_t low = k >= 1 ? static_cast<size_t>(k) - 1 : 0;
    summary.medianLow = ratios[low];
    summary.medianHigh = ratios[ratios.size() - 1 - low];
    return summary;
}

OwnerWindow::OwnerWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kOwnerClass;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    RegisterClassA(&windowClass);  // fails harmlessly when a second window registers it again
    window_ = CreateWindowExA(0, kOwnerClass, "Kelvo benchmark host", WS_OVERLAPPEDWINDOW, 0, 0,
                              640, 480, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window_) {
        ShowWindow(window_, SW_SHOWNORMAL);
        UpdateWindow(window_);
        Drain();
    }
}

OwnerWindow::~OwnerWindow() {
    if (window_) DestroyWindow(window_);
    Drain();
}

bool OwnerWindow::Usable() const {
    if (!window_) wprintf(L"no owner window: is there a display?\n");
    return window_ != nullptr;
}

void OwnerWindow::PostEscape() const { PostMessageA(window_, WM_KEYDOWN, VK_ESCAPE, 0x00010001); }

void OwnerWindow::TakeForeground() const {
    if (GetForegroundWindow() == window_) return;
    SetForegroundWindow(window_);
    Drain();
}

void OwnerWindow::Drain() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

namespace {

constexpr DWORD kForegroundTakerWaitMs = 2000;

// The foreground window once it is one and not `window`; null when none is within the wait.
HWND WaitForForegroundOtherThan(HWND window) {
    const ULONGLONG end = GetTickCount64() + kForegroundTakerWaitMs;
    for (;;) {
        const HWND foreground = GetForegroundWindow();
        if (foreground && foreground != window) return foreground;
        if (GetTickCount64() >= end) return nullptr;
        Sleep(1);
    }
}

}  // namespace

LRESULT CALLBACK OwnerWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITMENUPOPUP && menuShownAt_ == 0) menuShownAt_ = Now();
    // The foreground has mostly moved when the old window hears of it; at a surrogate's start it
    // now and then passes through no window first (seen under Wine: this window deactivated with
    // no foreground window, the surrogate's own window the foreground a moment later, its menu
    // answering the keyboard), so the taker is waited for here, briefly.
    if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE && escapeArmed_) {
        const HWND taker = WaitForForegroundOtherThan(window);
        if (taker) {
            PostMessageA(taker, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            escapedAt_ = Now();
            escapeArmed_ = false;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

std::string Format(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

FILE* OpenOutput(const wchar_t* path) {
    FILE* file = _wfopen(path, L"wb");
    if (!file) wprintf(L"cannot write %ls\n", path);
    return file;
}

std::vector<std::vector<long>> ParseNumberRows(const wchar_t* text, int fields) {
    std::vector<std::vector<long>> rows;
    const wchar_t* at = text;
    while (*at) {
        std::vector<long> row;
        wchar_t* end = nullptr;
        for (int i = 0; i < fields; ++i) {
            row.push_back(wcstol(at, &end, 10));
            if (end == at || (i + 1 < fields && *end != L':')) return {};
            at = i + 1 < fields ? end + 1 : end;
        }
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

std::vector<std::wstring> FilePaths(const std::wstring& folder, int count) {
    std::vector<std::wstring> paths;
    paths.reserve(count);
    wchar_t name[32];
    for (int i = 1; i <= count; ++i) {
        swprintf(name, 32, L"\\file%05d.txt", i);
        paths.push_back(folder + name);
    }
    return paths;
}

MenuWatchdog::MenuWatchdog() {
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

MenuWatchdog::~MenuWatchdog() {
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(stop_);
}

DWORD WINAPI MenuWatchdog::Run(void* self) {
    auto* watchdog = static_cast<MenuWatchdog*>(self);
    constexpr DWORD kPollMs = 100;
    constexpr int kPatience = 10;  // polls in a row with the same menu open
    HWND seen = nullptr;
    int polls = 0;
    while (WaitForSingleObject(watchdog->stop_, kPollMs) == WAIT_TIMEOUT) {
        HWND menu = FindWindowA("#32768", nullptr);
        if (!menu || !IsWindowVisible(menu) || menu != seen) {
            seen = (menu && IsWindowVisible(menu)) ? menu : nullptr;
            polls = 0;
            continue;
        }
        if (++polls < kPatience) continue;
        keybd_event(VK_ESCAPE, 0, 0, 0);
        keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
        watchdog->rescues_++;
        polls = 0;
    }
    return 0;
}

}  // namespace kelvo::bench
