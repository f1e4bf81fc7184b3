// SPDX-License-Identifier: MIT
// Showing a built menu: the thread's shown menu while a request's menu is up (what the owner
// window hands the handler's messages to, and what tells a later request that a menu is up),
// tracking the menu modally on this thread and reporting each highlight to the request's
// observer, then carrying out the choice.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <cstdint>

#include "ModuleState.h"
#include "mMenuDefs.h"

namespace kelvo {

// Whether a request may start now: false while a menu of the state's thread is up, unless the
// request is the 1.0 call's and the menu up is not exclusive.
bool RequestMayStart(const ModuleState& state, bool exclusive);

// Makes a request's menu the thread's shown menu for the scope's life (what the owner window's
// procedure hands the handler's messages to and reports highlights of, what tells a later request
// that a menu is up), then puts back the one of an outer request (a 1.0 request started from
// another's menu loop). The menu comes with BuiltMenu::Build's `shownIn`, or with TrackBuiltMenu
// for one built before.
class ShownMenuScope {
  public:
    ShownMenuScope(ModuleState& state, const MenuRequest& request);
    ~ShownMenuScope();
    ShownMenuScope(const ShownMenuScope&) = delete;
    ShownMenuScope& operator=(const ShownMenuScope&) = delete;
    ShownMenu& Shown() { return shown_; }

  private:
    ModuleState& state_;
    ShownMenu* outer_;
    ShownMenu shown_;
};

enum class MenuOutcome { NotShown, Dismissed, Chosen };

// Tracks a menu already built and shown through `shown` at the request's screen point, owned by
// `owner`, and carries out the choice into `state`: the flags and the chosen command are written
// only for a choice, and a chosen shell command is told whether Shift and Ctrl were held at the
// choice (Shift+Delete deletes for good). Raises no error.
MenuOutcome TrackBuiltMenu(HWND owner, BuiltMenu& menu, ShownMenuScope& shown, ModuleState& state);

// Builds, shows and tracks the request's menu at its screen point, owned by `owner`; true when the
// user chose a command. The choice goes into `state`, the request's, which shows the menu for the
// call's span. Always leaves the menu destroyed and the state's shown menu as it was.
bool ShowShellMenu(ModuleState& state, HWND owner, const MenuRequest& request);

// For the owner window's procedure: the highlight moved (WM_MENUSELECT) in the thread's shown
// menu; tells its observer, while it is tracked, about the item reached.
void ReportMenuSelect(ShownMenu& shown, WPARAM wParam, LPARAM lParam);

// The 1.0 call's request: the items' menu asked with CMF_EXPLORE, the two fixed items by their
// switches (on only when exactly true).
bool ShowShellMenu(ModuleState& state, HWND owner, IShellFolder* parentFolder,
                   int16_t itemCount, const ITEMIDLIST* const* itemLists, POINT screenPoint,
                   VARIANT_BOOL intFileFolder, VARIANT_BOOL showBurnCDDVD,
                   MenuVerbs verbs = MenuVerbs::Normal);

}  // namespace kelvo
