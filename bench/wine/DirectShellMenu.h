// SPDX-License-Identifier: MIT
// The baseline: a host that makes the shell calls of one context-menu request itself, in the
// order the component makes them, with nothing of the component in between: the menu of items,
// a folder's own menu, the items' menu read as data, and a command carried out by its verb.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "BenchHost.h"

namespace kelvo::bench {

// Parses every path, binds the first path's parent folder level by level, copies each path's
// last item, gets the folder's context menu handler for them, fills a popup menu, tracks it at
// `clientPoint` of `owner` and destroys it. True when the menu was tracked.
bool ShowMenuDirectly(HWND owner, const std::vector<std::wstring>& paths, POINT clientPoint);

// Parses the folder's path, binds the folder, gets its own context menu handler
// (CreateViewObject), fills a popup menu, tracks it at `clientPoint` of `owner` and destroys it.
// True when the menu was tracked.
bool ShowFolderMenuDirectly(HWND owner, const std::wstring& folder, POINT clientPoint);

// The items' menu read as a host that draws it itself reads it: the handler as for
// ShowMenuDirectly (no owner window), a popup filled with `queryFlags`, then for every top-level
// item GetMenuItemInfoW (text and state) and, for a command, GetCommandString(GCS_VERBW); the menu
// destroyed. What was read goes to `read`; with none, the menu is built and destroyed unread.
// True when the handler filled the menu.
bool ReadMenuDirectly(const std::vector<std::wstring>& paths, UINT queryFlags, MenuSummary* read);

// The items' handler made on behalf of `owner`, a popup filled with `queryFlags`, and the command
// carried out by its verb (InvokeCommand with lpVerb a string); the menu destroyed. True when the
// handler carried it out.
bool InvokeVerbDirectly(HWND owner, const std::vector<std::wstring>& paths, const char* verb,
                        UINT queryFlags);

}  // namespace kelvo::bench
