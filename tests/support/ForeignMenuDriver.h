// SPDX-License-Identifier: MIT
// Drives a popup menu that another process shows (the system's COM surrogate, for
// IsolatedShellContext's requests), from a helper thread: waits (bounded) for a visible menu
// window ("#32768") of another process, records its process and its place on the screen, types
// keys at it and answers a dialog of the same process with Enter. Wine does not read another
// process's menu items (MN_GETHMENU gives a handle whose items this process cannot count), so
// it drives by keys and access keys alone, watching the menu windows come and go.
//
//   ForeignMenuDriver driver({'C'});   // the helper thread starts waiting
//   object->ShowMenu(...);             // the host's call; the surrogate shows the menu
//   driver.Finish();                   // joins
//   EXPECT_EQ(driver.Failure(), L"");
//
// Every wait is bounded; a menu left open is dismissed with Escape so that the request ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kelvo::testing {

// The process of a window.
DWORD ProcessOfWindow(HWND window);

// The visible menu windows ("#32768") of other processes than this one.
std::vector<HWND> ForeignMenus();

// Polls `done` until it holds; false when `timeoutMs` pass first.
bool WaitUntil(DWORD timeoutMs, const std::function<bool()>& done);

class ForeignMenuDriver {
  public:
    // The keys typed into the menu once it is up, one at a time (each until the menu windows
    // change or close), and then whether a dialog of the menu's process is to be answered with
    // Enter.
    explicit ForeignMenuDriver(std::vector<WORD> keys, bool answerDialog = false);
    ~ForeignMenuDriver() { Finish(); }
    ForeignMenuDriver(const ForeignMenuDriver&) = delete;
    ForeignMenuDriver& operator=(const ForeignMenuDriver&) = delete;

    void Finish();
    // The process of the menu window that came up; 0 when none did.
    DWORD MenuProcess() const { return menuProcess_; }
    // Where that menu window stood on the screen when it came up.
    const RECT& MenuRect() const { return menuRect_; }
    // What went wrong, each part ended by "; "; empty when nothing did.
    const std::wstring& Failure() const { return failure_; }

  private:
    void Run();

    std::vector<WORD> keys_;
    bool answerDialog_;
    std::atomic<bool> stop_{false};
    DWORD menuProcess_ = 0;
    RECT menuRect_{};
    std::wstring failure_;
    std::thread thread_;
};

}  // namespace kelvo::testing
