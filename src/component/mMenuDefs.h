// SPDX-License-Identifier: MIT
// Showing the shell's context menu once per request, whichever entry point made it: the handler
// (for items of a folder, or the folder's own), the popup menu, the component's and the host's
// items, tracking, sorting the choice into the thread's state and invoking it.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <cstdint>
#include <string_view>

#include "MenuObserver.h"

namespace kelvo {

// Which of its verbs the handler puts into the menu: also the extended ones ("Copy as path", say)
// when the user held Shift as the request began, as Explorer asks for them.
enum class MenuVerbs { Normal, Extended };

// The verbs that the keys held now ask for.
MenuVerbs MenuVerbsOfHeldKeys();

// The host's own items, borrowed: `count` texts, "&" marking access keys; an empty text (or a
// null one) holds its position and shows no item.
struct HostItemTexts {
    const wchar_t* const* texts = nullptr;
    int32_t count = 0;
};

// One request as every entry point describes it.
struct MenuRequest {
    IShellFolder* folder = nullptr;
    // The items of `folder` the menu is for, as one-item lists; none asks for the folder's own
    // menu (what a file manager shows on empty space).
    int16_t itemCount = 0;
    const ITEMIDLIST* const* itemLists = nullptr;
    POINT screenPoint{};
    UINT queryFlags = CMF_EXPLORE;  // CMF_EXPLORE or CMF_NORMAL, CMF_CANRENAME, CMF_EXTENDEDVERBS
    bool newTabItem = false;
    bool burnItem = false;
    HostItemTexts hostItems;
    // The command whose verb is "rename" is the host's (its own label edit): chosen, it is
    // reported and not carried out.
    bool renameByHost = false;
    // The request did not ask for rename: an item whose verb is "rename" that the handler adds
    // all the same (Wine's does, without CMF_CANRENAME) is taken out, since without the host's
    // label edit it would do nothing.
    bool withholdRename = false;
    // While this request's menu is up no other request of the thread may start (the 1.1 calls;
    // the 1.0 call has always let a host start one from the menu's loop).
    bool exclusive = false;
    // Told of each highlighted item while the menu is tracked, and once that the menu closed.
    MenuObserver* observer = nullptr;
};

// Whether a request may start now: false while a menu of this thread is up, unless the request
// is the 1.0 call's and the menu up is not exclusive.
bool RequestMayStart(bool exclusive);

// The query flags for a request: CMF_EXPLORE (as the 1.0 call asks) or CMF_NORMAL, then rename
// and the extended verbs.
UINT QueryFlagsFor(bool explore, bool canRename, MenuVerbs verbs);

// Shows and tracks the request's menu at its screen point, owned by `owner`; true when the user
// chose a command. Writes the flags and the chosen command only for a choice, raises no error,
// and always leaves ActiveMenuHandler empty and the menu destroyed. A chosen shell command is
// told whether Shift and Ctrl were held at the choice (Shift+Delete deletes for good).
bool ShowShellMenu(HWND owner, const MenuRequest& request);

// For the owner window's procedure: the highlight moved (WM_MENUSELECT); tells the observer of the
// menu being tracked, if any, about the item reached.
void ReportMenuSelect(WPARAM wParam, LPARAM lParam);

// The 1.0 call's request: the items' menu asked with CMF_EXPLORE, the two fixed items by their
// switches (on only when exactly true).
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
