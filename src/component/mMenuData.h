// SPDX-License-Identifier: MIT
// A built menu read as data, for hosts that draw their own menus: each item's facts as the live
// popup holds them, a submenu filled by its handler when first read (as when it opens in the shown
// menu), the item's bitmap as a picture, and finding an item by its verb. The server's menu
// objects are thin wrappers over these.
#pragma once

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "mMenuDefs.h"

namespace kelvo {

// One item of a built menu: the menu (the popup or one of its submenus) that holds it, and its
// position there.
struct MenuItemAt {
    HMENU menu = nullptr;
    UINT position = 0;
};

struct MenuItemFacts {
    bool exists = false;  // the position still holds an item
    bool isSeparator = false;
    bool enabled = false;
    bool checked = false;
    bool isDefault = false;
    bool ownerDrawn = false;
    HMENU submenu = nullptr;
    uint32_t commandId = 0;
    int32_t hostItem = 0;  // 1-based position among the host's items, else 0
};

// How many items a level of the menu holds now.
int32_t MenuLevelCount(HMENU menu);

MenuItemFacts ReadMenuItemFacts(const BuiltMenu& built, MenuItemAt item);

// The submenu of an item, filled by the handler on this first read (WM_INITMENUPOPUP, once);
// null when the item has none.
HMENU OpenItemSubmenu(BuiltMenu& built, MenuItemAt item);

// The item's bitmap as a picture (IPictureDisp), kept by the menu: the bitmap the handler gave
// (copied), or the one it draws on request (HBMMENU_CALLBACK, and owner-drawn items), drawn through
// the handler once. S_OK with null when the item has none.
HRESULT MenuItemPicture(BuiltMenu& built, MenuItemAt item, IPictureDisp** picture);

// The first item of the top level, then of each submenu read so far, whose verb is `verb` (in any
// letter case, as verbs are compared); false when none has it.
bool FindItemOfVerb(const BuiltMenu& built, std::u16string_view verb, MenuItemAt* found);

}  // namespace kelvo
