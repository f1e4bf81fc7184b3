// SPDX-License-Identifier: MIT
// Watching the context menu from a second thread while the host's thread tracks it: finding the
// menu window, reading its items and sending it keys, for the demo's self-test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelvo::demo {

// The visible menu window ("#32768") of this process, waiting at most `timeoutMs`, or less when
// `stop` (an event, may be null) is set; null if none came up.
HWND WaitForMenuWindow(DWORD timeoutMs, HANDLE stop = nullptr);

// The texts of the items of the menu that `menuWindow` shows, top to bottom; separators are
// empty strings.
std::vector<std::wstring> MenuItemTexts(HWND menuWindow);

// A key press and release through the system's input queue, as a user's keyboard makes it.
void PressKey(WORD virtualKey);

}  // namespace kelvo::demo
