// SPDX-License-Identifier: MIT
// Reads and closes a dialog of this process from a helper thread.
#include "DialogDriver.h"

#include <algorithm>

namespace kelvo::testing {
namespace {

// Finds a dialog that opens after the driver is made, records its contents and dismisses it while
// the opening thread is blocked. The constructor notes the dialogs already up, then starts Run on
// the helper thread, which polls for a handle not in that list, fills seen_ and posts the closing
// message. The driver must therefore exist before the dialog opens. No lock guards seen_: Finish
// reads it only after joining the thread.
constexpr auto PollInterval = std::chrono::milliseconds(10);

std::string ClassName(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string WindowText(HWND window) {
    // GetWindowTextA sends WM_GETTEXT to the dialog's thread, which answers from its modal loop.
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// TRUE keeps the enumeration going, so several dialogs can be collected; the process check comes
// first, so other processes' windows are dropped early.
BOOL CALLBACK CollectDialog(HWND window, LPARAM context) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
        ClassName(window) == "#32770") {
        reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    }
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM context) {
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}

}  // namespace

std::vector<HWND> ProcessDialogs() {
    std::vector<HWND> dialogs;
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

DialogDriver::DialogDriver(std::chrono::milliseconds timeout, int buttonId)
    : timeout_(timeout), buttonId_(buttonId), existing_(ProcessDialogs()) {
    // existing_ is filled before the thread starts; taken inside Run, the list could already hold
    // the dialog the caller opens next, which would then be ignored.
    thread_ = std::thread([this] { Run(); });
}

DialogDriver::~DialogDriver() {
    // Destroying a std::thread that is still joinable ends the program, so a driver dropped
    // without Finish waits here.
    if (thread_.joinable()) thread_.join();
}

SeenDialog DialogDriver::Finish() {
    if (thread_.joinable()) thread_.join();
    return seen_;
}

void DialogDriver::Run() {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    HWND dialog = nullptr;
    while (!dialog && std::chrono::steady_clock::now() < deadline) {
        for (HWND candidate : ProcessDialogs()) {
            if (std::find(existing_.begin(), existing_.end(), candidate) == existing_.end()) {
                dialog = candidate;
                break;
            }
        }
        if (!dialog) std::this_thread::sleep_for(PollInterval);
    }
    // On a timeout seen_ keeps its defaults, so found is false and the title and lists are empty.
    if (!dialog) return;

    seen_.found = true;
    seen_.owner = GetWindow(dialog, GW_OWNER);
    seen_.title = WindowText(dialog);
    std::vector<HWND> children;
    EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
    int pressId = buttonId_;
    for (HWND child : children) {
        const std::string className = ClassName(child);
        if (className == "Static") {
            std::string text = WindowText(child);
            if (!text.empty()) seen_.texts.push_back(std::move(text));
        } else if (className == "Button") {
            seen_.buttons.push_back(WindowText(child));
            // With buttonId 0 the first button with a nonzero ID wins, and later ones no longer
            // change it: a Yes/No box gives IDYES.
            if (pressId == 0) pressId = GetDlgCtrlID(child);
        }
    }

    // Posting the button's command is what a click ends in, without depending on X focus.
    if (pressId != 0) {
        // Posted rather than sent, so this thread goes straight on to the wait below.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(pressId, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, pressId)));
    } else {
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
    // The close wait gets a fresh timeout: with 10 seconds, the two waits together can last about
    // 20.
    const auto closeDeadline = std::chrono::steady_clock::now() + timeout_;
    while (IsWindow(dialog) && std::chrono::steady_clock::now() < closeDeadline) {
        std::this_thread::sleep_for(PollInterval);
    }
    seen_.closed = !IsWindow(dialog);
}

}  // namespace kelvo::testing
