// SPDX-License-Identifier: MIT
// The baseline: a host that makes the shell calls of one context-menu request itself, in the
// order the component makes them, with nothing of the component in between.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelvo::bench {

// Parses every path, binds the first path's parent folder level by level, copies each path's
// last item, gets the folder's context menu handler for them, fills a popup menu, tracks it at
// `clientPoint` of `owner` and destroys it. True when the menu was tracked.
bool ShowMenuDirectly(HWND owner, const std::vector<std::wstring>& paths, POINT clientPoint);

}  // namespace kelvo::bench
