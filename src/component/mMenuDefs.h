// SPDX-License-Identifier: MIT
// Showing the shell's context menu once per request: the handler for the items, the popup menu,
// the two added items, tracking, sorting the choice into the flags and invoking it.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <string_view>

namespace kelvo {

// Which of its verbs the handler puts into the menu: also the extended ones ("Copy as path", say)
// when the user held Shift as the request began, as Explorer asks for them.
enum class MenuVerbs { Normal, Extended };

// The verbs that the keys held now ask for.
MenuVerbs MenuVerbsOfHeldKeys();

// Shows and tracks the menu for `itemCount` one-item lists of items of `parentFolder` at the
// screen point; true when the user chose a command. Writes the flags only for a choice, raises
// no error, and always leaves ActiveMenuHandler empty and the menu destroyed. A chosen shell
// command is told whether Shift and Ctrl were held at the choice (Shift+Delete deletes for good).
bool ShowShellMenu(HWND owner, IShellFolder* parentFolder, int16_t itemCount,
                   const ITEMIDLIST* const* itemLists, POINT screenPoint,
                   VARIANT_BOOL intFileFolder, VARIANT_BOOL showBurnCDDVD,
                   MenuVerbs verbs = MenuVerbs::Normal);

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
