// SPDX-License-Identifier: MIT
// A built menu tracked modally on this thread at the request's point, its highlights reported to
// the request's observer as the owner window's procedure hears of them, and the choice carried
// out once the menu has closed.
#include "MenuTracking.h"

#include "CommandFlags.h"
#include "Edition.h"
#include "MenuArguments.h"
#include "MenuChoice.h"
#include "MenuTexts.h"
#include "Platform.h"

namespace kelvo {

namespace {

using edition::MenuItemInfoSize;

// Reports highlights while the modal loop runs.
class TrackingScope {
  public:
    explicit TrackingScope(ShownMenu& shown) : shown_(shown) { shown_.tracking = true; }
    ~TrackingScope() { shown_.tracking = false; }
    TrackingScope(const TrackingScope&) = delete;
    TrackingScope& operator=(const TrackingScope&) = delete;

  private:
    ShownMenu& shown_;
};

// Destroys the built menu's popup as it goes, before the handler is released, as the menu's end
// has always been ordered.
class PopupDestroyer {
  public:
    explicit PopupDestroyer(const BuiltMenuRef& built) : built_(built) {}
    ~PopupDestroyer() {
        if (built_) built_->DestroyPopup();
    }
    PopupDestroyer(const PopupDestroyer&) = delete;
    PopupDestroyer& operator=(const PopupDestroyer&) = delete;

  private:
    const BuiltMenuRef& built_;
};

MenuOutcome ShowAndCarryOut(HWND owner, const MenuRequest& request, ModuleState& state) {
    // Declared in this order so that the popup is destroyed first, then the handler released;
    // the shown menu is forgotten before either.
    BuiltMenuRef built;
    PopupDestroyer popupDestroyer(built);
    ShownMenuScope shown(state, request);
    if (BuiltMenu::Build(owner, request, &shown.Shown(), &built) != S_OK) {
        return MenuOutcome::NotShown;
    }
    return TrackBuiltMenu(owner, *built.Get(), shown, state);
}

// The position in `menu` of the highlighted item that bears `commandId`; -1 when none is
// highlighted. Several items may bear one identifier (Wine's "&Select" and "&Open" both run the
// same command), and only the highlight tells which of them the user reached.
int HighlightedPosition(HMENU menu, UINT commandId) {
    const int count = CurrentPlatform().GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        MENUITEMINFOW info = {};
        info.cbSize = MenuItemInfoSize;
        info.fMask = MIIM_STATE | MIIM_ID;
        if (CurrentPlatform().GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info) &&
            (info.fState & MFS_HILITE) && info.wID == commandId) {
            return position;
        }
    }
    return -1;
}

}  // namespace

ShownMenuScope::ShownMenuScope(ModuleState& state, const MenuRequest& request)
    : state_(state), outer_(state.shownMenu) {
    shown_.request = &request;
    state_.shownMenu = &shown_;
}

ShownMenuScope::~ShownMenuScope() { state_.shownMenu = outer_; }

MenuOutcome TrackBuiltMenu(HWND owner, BuiltMenu& menu, ShownMenuScope& shown,
                           ModuleState& state) {
    ShownMenu& shownMenu = shown.Shown();
    shownMenu.menu = &menu;
    const MenuRequest& request = *shownMenu.request;
    // The system ignores the rectangle; a zeroed one stands for "none".
    const RECT ignored = {};
    uint32_t chosen = 0;
    {
        TrackingScope tracking(shownMenu);
        chosen = static_cast<uint32_t>(CurrentPlatform().TrackPopupMenu(
            menu.Popup(), TPM_RETURNCMD | TPM_RIGHTBUTTON, request.screenPoint.x,
            request.screenPoint.y, 0, owner, &ignored));
    }
    if (chosen == 0) return MenuOutcome::Dismissed;

    ChosenItem item;
    item.commandId = chosen;
    item.menu = shownMenu.highlightedMenu;
    item.position = shownMenu.highlightedPosition;
    CarryOutChoice(menu, item, owner, KeysHeldNow(), state);
    return MenuOutcome::Chosen;
}

bool RequestMayStart(const ModuleState& state, bool exclusive) {
    const ShownMenu* shown = state.shownMenu;
    if (!shown) return true;
    return !exclusive && !shown->request->exclusive;
}

bool ShowShellMenu(ModuleState& state, HWND owner, const MenuRequest& request) {
    if (!request.folder) return false;
    const MenuOutcome outcome = ShowAndCarryOut(owner, request, state);
    // Once everything of the menu is gone and the choice carried out: the observer may start
    // another request, or let the object go.
    if (outcome != MenuOutcome::NotShown && request.observer) {
        request.observer->MenuClosed(outcome == MenuOutcome::Chosen);
    }
    return outcome == MenuOutcome::Chosen;
}

bool ShowShellMenu(ModuleState& state, HWND owner, IShellFolder* parentFolder,
                   int16_t itemCount, const ITEMIDLIST* const* itemLists, POINT screenPoint,
                   VARIANT_BOOL intFileFolder, VARIANT_BOOL showBurnCDDVD, MenuVerbs verbs) {
    MenuRequest request;
    request.folder = parentFolder;
    request.itemCount = itemCount;
    request.itemLists = itemLists;
    request.screenPoint = screenPoint;
    request.queryFlags = QueryFlagsFor(true, false, verbs);
    request.newTabItem = core::SwitchIsOn(intFileFolder);
    request.burnItem = core::SwitchIsOn(showBurnCDDVD);
    return ShowShellMenu(state, owner, request);
}

void ReportMenuSelect(ShownMenu& shownMenu, WPARAM wParam, LPARAM lParam) {
    ShownMenu* const shown = &shownMenu;
    if (!shown->tracking) return;
    const UINT item = LOWORD(wParam);
    const UINT flags = HIWORD(wParam);
    const HMENU menu = reinterpret_cast<HMENU>(lParam);
    // The menu closing (flags 0xFFFF, no menu), a separator, or the item reported last.
    if (!menu || flags == 0xFFFF || (flags & MF_SEPARATOR)) return;
    // A submenu's own item comes by its position, any other by its identifier.
    const int position =
        (flags & MF_POPUP) ? static_cast<int>(item) : HighlightedPosition(menu, item);
    shown->highlightedMenu = (flags & MF_POPUP) || position < 0 ? nullptr : menu;
    shown->highlightedPosition = position >= 0 ? static_cast<UINT>(position) : 0;
    if (!shown->request->observer) return;
    const UINT reported = position >= 0 ? static_cast<UINT>(position) : item;
    if (menu == shown->lastMenu && reported == shown->lastItem && flags == shown->lastFlags) return;

    wchar_t text[TextBufferChars] = {};
    ChoiceVerb verb;
    ItemText helpText;
    int32_t hostItem = 0;
    if (position >= 0) {
        ReadTextAt(menu, static_cast<UINT>(position), text);
    } else {
        ReadShownText(shown->menu->Popup(), item, text);
    }
    if (!(flags & MF_POPUP)) {
        hostItem =
            core::HostItemPositionOf(static_cast<int32_t>(item), shown->request->hostItems.count);
        verb = VerbOfChoice(shown->menu->Handler(), item);
        helpText = CommandHelpText(shown->menu->Handler(), item);
    }
    shown->lastMenu = menu;
    shown->lastItem = reported;
    shown->lastFlags = flags;

    HighlightedItem highlighted;
    highlighted.verb = verb.View();
    highlighted.text = View(text);
    highlighted.helpText = helpText.View();
    highlighted.hostItem = hostItem;
    // The observer may end the request's object; `shown` lives on the request's stack.
    shown->request->observer->ItemHighlighted(highlighted);
}

}  // namespace kelvo
