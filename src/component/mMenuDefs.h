// SPDX-License-Identifier: MIT
// Showing the shell's context menu once per request: the handler for the items, the popup menu,
// the two added items, tracking, sorting the choice into the flags and invoking it.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string_view>

namespace kelvo {

// Shows and tracks the menu for `itemCount` one-item lists of items of `parentFolder` at the
// screen point; true when the user chose a command. Writes the flags only for a choice, raises
// no error, and always leaves ActiveMenuHandler empty and the menu destroyed.
bool ShowShellMenu(HWND owner, IShellFolder* parentFolder, int16_t itemCount,
                   const ITEMIDLIST* const* itemLists, POINT screenPoint, VARIANT_BOOL intFileFolder,
                   VARIANT_BOOL showBurnCDDVD);

// A menu item's text as wide characters; at most 255 of them.
struct MenuText {
    wchar_t chars[256] = {};
    int length = 0;
    std::u16string_view View() const {
        return {reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length)};
    }
};

// The text of the item bearing `commandId` anywhere in `menu` (submenus included), or empty.
MenuText MenuItemText(HMENU menu, int16_t commandId);

}  // namespace kelvo
