// SPDX-License-Identifier: MIT
// The baseline: a host that makes the shell calls of one context-menu request itself, in the
// order the component makes them, with nothing of the component in between: the menu of items,
// and a folder's own menu.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelvo::bench {

// Parses every path, binds the first path's parent folder level by level, copies each path's
// last item, gets the folder's context menu handler for them, fills a popup menu, tracks it at
// `clientPoint` of `owner` and destroys it. True when the menu was tracked.
bool ShowMenuDirectly(HWND owner, const std::vector<std::wstring>& paths, POINT clientPoint);

// Parses the folder's path, binds the folder, gets its own context menu handler
// (CreateViewObject), fills a popup menu, tracks it at `clientPoint` of `owner` and destroys it.
// True when the menu was tracked.
bool ShowFolderMenuDirectly(HWND owner, const std::wstring& folder, POINT clientPoint);

}  // namespace kelvo::bench
