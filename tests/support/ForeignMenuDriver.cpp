// SPDX-License-Identifier: MIT
// ForeignMenuDriver: the menu windows of other processes found by class and process, keys typed
// with SendInput (the surrogate has been let take the foreground, so its menu's loop gets them).
#include "ForeignMenuDriver.h"

#include <utility>

#include "MenuDriver.h"

namespace kelvo::testing {
namespace {

constexpr DWORD MenuWaitMs = 15000;

}  // namespace

DWORD ProcessOfWindow(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

std::vector<HWND> ForeignMenus() {
    std::vector<HWND> menus;
    for (HWND window = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); window;
         window = FindWindowExW(nullptr, window, L"#32768", nullptr)) {
        if (IsWindowVisible(window) && ProcessOfWindow(window) != GetCurrentProcessId()) {
            menus.push_back(window);
        }
    }
    return menus;
}

bool WaitUntil(DWORD timeoutMs, const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

ForeignMenuDriver::ForeignMenuDriver(std::vector<WORD> keys, bool answerDialog)
    : keys_(std::move(keys)), answerDialog_(answerDialog), thread_([this] { Run(); }) {}

void ForeignMenuDriver::Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void ForeignMenuDriver::Run() {
    HWND menu = nullptr;
    WaitUntil(MenuWaitMs, [&] {
        const std::vector<HWND> menus = ForeignMenus();
        if (!menus.empty()) menu = menus.front();
        return menu != nullptr || stop_;
    });
    if (!menu) return;
    menuProcess_ = ProcessOfWindow(menu);
    GetWindowRect(menu, &menuRect_);
    Sleep(200);  // the menu's loop takes the keyboard once it runs
    for (WORD key : keys_) {
        const size_t before = ForeignMenus().size();
        if (!TypeKeyUntil(key, [&] { return ForeignMenus().size() != before; })) {
            failure_ += L"a key changed nothing; ";
        }
    }
    if (answerDialog_) {
        HWND dialog = nullptr;
        WaitUntil(MenuWaitMs, [&] {
            dialog = FindWindowExW(nullptr, nullptr, L"#32770", nullptr);
            return (dialog && IsWindowVisible(dialog) && ProcessOfWindow(dialog) == menuProcess_) ||
                   stop_;
        });
        if (dialog) {
            Sleep(200);
            TypeKeyUntil(VK_RETURN, [&] { return !IsWindowVisible(dialog); });
        } else {
            failure_ += L"no dialog came up; ";
        }
    }
    // A menu left open is dismissed, so that the request ends.
    if (!WaitUntil(3000, [&] { return ForeignMenus().empty() || stop_; })) {
        failure_ += L"the menu stayed open; ";
        for (int i = 0; i < 5 && !ForeignMenus().empty(); ++i) TapKey(VK_ESCAPE);
    }
    ParkPointer();
}

}  // namespace kelvo::testing
