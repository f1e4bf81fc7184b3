// SPDX-License-Identifier: MIT
// Watching the context menu from a second thread while the host's thread tracks it: finding the
// menu window, reading its items and sending it keys, for the demo's self-test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelvo::demo {

// Whose menu is awaited: this process's, or another's (an isolated request's surrogate's).
enum class MenuOwner { ThisProcess, OtherProcess };

// The visible menu window ("#32768") of this process (or of another), waiting at most
// `timeoutMs`, or less when `stop` (an event, may be null) is set; null if none came up.
HWND WaitForMenuWindow(DWORD timeoutMs, HANDLE stop = nullptr,
                       MenuOwner owner = MenuOwner::ThisProcess);

// The texts of the items of the menu that `menuWindow` shows, top to bottom; separators are
// empty strings. Empty for another process's menu: Wine reads the items of this process's
// menus only.
std::vector<std::wstring> MenuItemTexts(HWND menuWindow);

// A key press and release through the system's input queue, as a user's keyboard makes it.
void PressKey(WORD virtualKey);

}  // namespace kelvo::demo
