// SPDX-License-Identifier: MIT
// The host's side of one request: creates KelvoShellContext.ShellContext by its ProgID, as any
// host would, calls ShellContextMenu with the paths and the point, and reads the six flags; its
// events tell the status bar about the highlighted item meanwhile.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "MenuStatus.h"

namespace kelvo::demo {

// The six flags as one request left them.
struct CommandChoice {
    bool newTab = false;
    bool burnCD = false;
    bool paste = false;
    bool del = false;
    bool cut = false;
    bool copy = false;
};

// The property names of the flags that are set, joined by ", ", or "none".
std::wstring DescribeChoice(const CommandChoice& choice);

struct RequestOutcome {
    HRESULT result = S_OK;  // of creating the object, or of ShellContextMenu
    std::wstring error;     // what went wrong when result is a failure
    std::vector<std::wstring> paths;
    bool singleFolder = false;  // so "Open in New Tab" was offered
    CommandChoice choice;
};

// Shows the shell's context menu for `paths` at `point` (client pixels of `window`, which owns
// the menu) and returns what the user chose. The menu offers "Open in New Tab" when
// `singleFolder` is set and "Burn to CD/DVD" always. While the menu is up, `showStatus` (if
// given) gets the status of each item the highlight moves to.
RequestOutcome RequestContextMenu(HWND window, POINT point, const std::vector<std::wstring>& paths,
                                  bool singleFolder, MenuStatus::Show showStatus = {});

// "0x800A0009: Subscript out of range" and the like.
std::wstring DescribeFailure(const RequestOutcome& outcome);

}  // namespace kelvo::demo
