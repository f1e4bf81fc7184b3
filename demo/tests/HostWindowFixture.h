// SPDX-License-Identifier: MIT
// What the demo's Wine tests share: one host window per suite, in process or isolated, each test
// in a tab of its own on a folder of its own (alpha.txt, beta.txt, Sub\inner.txt), and the
// user's ways of driving it: a right-click on the list by synthesised mouse input, Alt+F, keys
// typed on the list, text typed into an edit, Find; and reading what the shell's commands left on
// the clipboard.
#pragma once

// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostWindow.h"
#include "MenuDriver.h"
#include "TempFolder.h"

namespace kelvo::demo {

// The paths that the OLE clipboard holds as a file drop, as the shell's Copy leaves them.
std::vector<std::wstring> ClipboardFiles();

// What the clipboard holds as Unicode text; empty when it holds none.
std::wstring ClipboardText();

bool Exists(const std::wstring& path);

// How long a request may take before a test gives up on it.
inline constexpr DWORD kRequestWaitMs = 20000;

// Under Wine without a window manager every destruction of a shown window waits two seconds:
// hence one window for the whole suite.
class HostWindowFixture : public ::testing::Test {
  protected:
    // For the suite's SetUpTestSuite and TearDownTestSuite.
    static void CreateHost(ShellServer server);
    static void DestroyHost();

    void SetUp() override;
    void TearDown() override;

    // Dispatches this thread's messages until `done` holds; false when `ms` pass first.
    template <typename Done>
    bool PumpUntil(Done done, DWORD ms) {
        const ULONGLONG deadline = GetTickCount64() + ms;
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            if (done()) return true;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20));
            MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
        }
    }

    // Right-clicks the list at a point of its client area, at `click` on the screen, and handles
    // the window's messages until the request has ended; false when it made none in `ms`.
    bool RightClickAndWait(POINT listPoint, POINT* click, DWORD ms = kRequestWaitMs);

    // Opens the File menu with Alt+F and lets `action` choose in it; returns the menu as it was
    // shown, once the chosen item's command has ended.
    std::optional<testing::OpenMenu> OpenFileMenu(testing::MenuDriver::Action action);
    // Opens the File menu with Alt+F and closes it again; returns the menu as it was shown.
    std::optional<testing::OpenMenu> LookAtFileMenu();

    // Types `key` on the list, with the modifiers `held` held down, and handles the window's
    // messages until `done` holds; false when it did not in `ms`.
    bool TypeOnListUntil(WORD key, const std::vector<WORD>& held, const std::function<bool()>& done,
                         DWORD ms);
    // Types `key` on the list, with the modifiers `held` held down, until the host has made a
    // request of the component; false when it made none in time.
    bool TypeOnList(WORD key, const std::vector<WORD>& held);

    // Types `text` into `edit`, which has the keyboard, a character at a time as Unicode input
    // (the same whatever the keyboard's layout), each waited for; false when one did not come.
    bool TypeText(HWND edit, const std::wstring& text);
    // Find as a user asks for it: Ctrl+F on the list, the pattern typed, Enter; false when the
    // host did not ask, or listed no results for the pattern, in time.
    bool FindWithKeys(const std::wstring& pattern);

    // Selects the items called `names`, the first one focused.
    void Select(const std::vector<std::wstring>& names);
    // Selects the items of these full paths (Find's results may share names), the first focused.
    void SelectPaths(const std::vector<std::wstring>& paths);

    static HRESULT ole_;
    static std::unique_ptr<HostWindow> host_;
    testing::TempFolder folder_;
    RequestOutcome outcome_;
    int requests_ = 0;

    // Alt+F, then the window's messages until `done` holds or the driver's action failed; the
    // test fails with `unmet` when neither came in time.
    std::optional<testing::OpenMenu> OpenFileMenuUntil(testing::MenuDriver::Action action,
                                                       const std::function<bool()>& done,
                                                       const char* unmet);
};

}  // namespace kelvo::demo
