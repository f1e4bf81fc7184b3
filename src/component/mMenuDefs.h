// SPDX-License-Identifier: MIT
// The shell's context menu of one request, whichever entry point made it, down one road: building
// it (the handler, for items of a folder or the folder's own, fills a popup menu, with the
// component's and the host's items above), then either tracking it on an owner window or keeping
// it as data, and carrying out a choice (sorting it into the thread's state and handing a shell
// command back to the handler) the same way for a tracked menu, a kept one and a verb.
#pragma once

#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <new>
#include <string_view>

#include "MenuObserver.h"
#include "ModuleState.h"

namespace kelvo {

// Which of its verbs the handler puts into the menu: also the extended ones ("Copy as path", say)
// when the user held Shift as the request began, as Explorer asks for them.
enum class MenuVerbs { Normal, Extended };

// The verbs that the keys held now ask for.
MenuVerbs MenuVerbsOfHeldKeys();

// The keys held as a command is chosen, which the command is told of (Shift+Delete deletes for
// good). Read with the thread's input state: under Wine each key is a round trip to its server,
// so a request reads them once.
struct HeldKeys {
    bool shift = false;
    bool control = false;
};
HeldKeys KeysHeldNow();
bool ControlHeldNow();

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

// A list of plain values that grows as it is added to, with no exception and no library behind it
// (the DLL links no C++ library code that could throw). An item that finds no memory is dropped.
template <typename T>
class PlainList {
  public:
    PlainList() = default;
    ~PlainList() { delete[] items_; }
    PlainList(const PlainList&) = delete;
    PlainList& operator=(const PlainList&) = delete;

    bool Add(const T& item) {
        if (count_ == capacity_) {
            const int32_t capacity = capacity_ ? capacity_ * 2 : 4;
            T* grown = new (std::nothrow) T[capacity];
            if (!grown) return false;
            for (int32_t i = 0; i < count_; ++i) grown[i] = items_[i];
            delete[] items_;
            items_ = grown;
            capacity_ = capacity;
        }
        items_[count_++] = item;
        return true;
    }
    void Clear() { count_ = 0; }
    int32_t Count() const { return count_; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

  private:
    T* items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// A text an item shows or the handler gives for it (a verb, a help text), in UTF-16, at most 260
// characters.
struct ItemText {
    static constexpr int Chars = 261;
    wchar_t chars[Chars] = {};
    int length = 0;
    std::u16string_view View() const {
        return {reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length)};
    }
};

// A request's menu, built: the one owner of the handler (and its IContextMenu2/3) and of the popup
// the handler filled for the menu's whole life, and of copies of what a choice needs of the
// request (the host's items, the rename rule), so that it may outlive the request that built it
// (GetMenu keeps it for the host). Every message, string and command the handler is handed goes
// through it. Counted like a COM object, held in a ComPtr (BuiltMenuRef): everything it owns goes
// when the last reference goes, the popup first.
class BuiltMenu {
  public:
    BuiltMenu(const BuiltMenu&) = delete;
    BuiltMenu& operator=(const BuiltMenu&) = delete;

    ULONG AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG Release();

    // Builds the request's menu with `owner` as the handler's window (null for none). S_OK with a
    // menu in `built`; S_FALSE with an empty menu (no popup) when the handler gives none (the
    // shown menu then shows nothing); a failing HRESULT and no menu when the popup could not be
    // made. With `shownIn`, the menu is that shown menu's from before the handler fills the
    // popup, so that the owner window hands the handler its messages from then on.
    static HRESULT Build(HWND owner, const MenuRequest& request, ShownMenu* shownIn,
                         Microsoft::WRL::ComPtr<BuiltMenu>* built);

    HMENU Popup() const { return popup_; }
    // The handler's IContextMenu, through which every command goes (a tear-off IContextMenu2 of
    // some handlers serves the menu's messages alone); null for an empty menu.
    IContextMenu* Handler() const;
    bool HasItems() const { return handler_ != nullptr; }
    // Whether the handler takes the menu's messages (it offers IContextMenu2 or 3).
    bool TakesMenuMessages() const { return handler2_ || handler3_; }
    int32_t HostItemCount() const { return hostItemCount_; }
    // The host item's text at a 1-based position ("" for an empty one).
    const wchar_t* HostItemText(int32_t position) const;
    bool RenameByHost() const { return renameByHost_; }

    // Hands the handler a menu message, as the owner window receives it while the menu is up and
    // as a read of the menu draws or opens an item: through IContextMenu3 when offered, else
    // IContextMenu2, which cannot answer WM_MENUCHAR. The handler's result (S_OK when it handled
    // the message, with IContextMenu3's answer in `result`); E_NOINTERFACE when none can take it.
    HRESULT SendHandlerMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Tells the handler once that `submenu`, the item at `position` of its parent, is opening,
    // as the shown menu does (WM_INITMENUPOPUP): a handler may fill a submenu only then.
    void OpenSubmenuOnce(HMENU submenu, UINT position);
    // The submenus told so far, in the order they were opened.
    const PlainList<HMENU>& OpenedSubmenus() const { return openedSubmenus_; }
    // Whether `level` is the popup or one of its submenus opened so far.
    bool HoldsLevel(HMENU level) const;

    // Hands the handler a command to carry out: `verb` is its integer verb (MAKEINTRESOURCEA) or
    // its canonical name, `verbText` its name as the shell's clipboard commands are told of it,
    // `owner` the command's window, `keys` the keys held at the choice. The handler's result.
    HRESULT InvokeCommand(const char* verb, std::u16string_view verbText, HWND owner,
                          HeldKeys keys);

    // The pictures of items, kept for the menu's life (each drawn through the handler once); a
    // null picture records an item that has none. The list holds a reference to each.
    struct KeptPicture {
        HMENU menu;
        UINT position;
        IUnknown* picture;
    };
    const PlainList<KeptPicture>& Pictures() const { return pictures_; }
    // Keeps `picture` (null for none) for the item; false when there was no room to.
    bool KeepPicture(HMENU menu, UINT position, IUnknown* picture);

    // Destroys the popup now (the shown menu destroys it before the handler goes).
    void DestroyPopup();

  private:
    BuiltMenu() = default;
    ~BuiltMenu();

    volatile LONG references_ = 0;  // the first owner takes the first reference
    HMENU popup_ = nullptr;
    Microsoft::WRL::ComPtr<IShellFolder> folder_;
    Microsoft::WRL::ComPtr<IContextMenu> handler_;
    Microsoft::WRL::ComPtr<IContextMenu2> handler2_;
    Microsoft::WRL::ComPtr<IContextMenu3> handler3_;
    BSTR* hostItems_ = nullptr;  // copies of the host's texts, `hostItemCount_` of them
    int32_t hostItemCount_ = 0;
    bool renameByHost_ = false;
    PlainList<HMENU> openedSubmenus_;
    PlainList<KeptPicture> pictures_;
};
using BuiltMenuRef = Microsoft::WRL::ComPtr<BuiltMenu>;

// A chosen item: its command identifier and, where known, the menu that holds it and its position
// there (several items may bear one identifier; the position tells which was chosen).
struct ChosenItem {
    uint32_t commandId = 0;
    HMENU menu = nullptr;
    UINT position = 0;
};

// Sorts the choice into the thread's state (the flags, the verb, the text, the host item) and has
// the handler carry out a shell command, exactly as for a choice in the shown menu; the fixed and
// host items, and a rename the host keeps, carry out nothing. `owner` is the command's window.
void CarryOutChoice(BuiltMenu& menu, const ChosenItem& item, HWND owner, HeldKeys keys,
                    ModuleState& state);

// The one reader of a handler's strings. The handler's string of a command item of its range:
// the wide form, and the ANSI one when `wideSuffices` finds the wide one wanting (by default:
// when it is empty), since handlers may answer one form only. Empty for the component's items,
// separators, no handler, and a handler that gives none. A verb that fills the whole buffer is cut
// off and no verb at all; a help text is cut at the bound.
enum class CommandString { Verb, HelpText };
struct CommandText {
    ItemText wide;
    ItemText ansi;  // as wide characters; asked only when the wide form did not suffice
    // The text that stands: the wide one, or the ANSI one when the wide one is empty.
    const ItemText& Text() const { return wide.length > 0 ? wide : ansi; }
};
CommandText ReadCommandString(IContextMenu* handler, uint32_t commandId, CommandString kind,
                              bool (*wideSuffices)(std::u16string_view) = nullptr);

// The handler's canonical verb of a command item of its range, as a host reads it; empty for the
// component's items and separators.
ItemText CommandVerb(IContextMenu* handler, uint32_t commandId);
// The handler's help text of a command item of its range; empty when it gives none.
ItemText CommandHelpText(IContextMenu* handler, uint32_t commandId);

// Hands the handler the verb by name, for a command that no item of the menu carries (Wine's
// folder menu creates a folder only through "NewFolder"). True when the handler carried it out;
// the verb is then the thread's chosen verb (no item was chosen: no text, no flag).
bool CarryOutVerbByName(BuiltMenu& menu, std::u16string_view verb, HWND owner, HeldKeys keys,
                        ModuleState& state);

// Whether a request may start now: false while a menu of the state's thread is up, unless the
// request is the 1.0 call's and the menu up is not exclusive.
bool RequestMayStart(const ModuleState& state, bool exclusive);

// The query flags for a request: CMF_EXPLORE (as the 1.0 call asks) or CMF_NORMAL, then rename
// and the extended verbs.
UINT QueryFlagsFor(bool explore, bool canRename, MenuVerbs verbs);

// Makes a request's menu the thread's shown menu for the scope's life (what the owner window's
// procedure hands the handler's messages to and reports highlights of, what tells a later request
// that a menu is up), then puts back the one of an outer request (a 1.0 request started from
// another's menu loop). The menu comes with BuiltMenu::Build's `shownIn`, or Show.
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

// A menu item's text as wide characters; at most 255 of them.
struct MenuText {
    wchar_t chars[256] = {};
    int length = 0;
    std::u16string_view View() const {
        return {reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length)};
    }
};

// The text of the item at `position` of `menu` as it shows it ("&" included), in UTF-16; empty for
// a separator, a bitmap or an owner-drawn item.
ItemText ShownItemText(HMENU menu, UINT position);

// The text of the item bearing `commandId` anywhere in `menu` (submenus included), or empty.
MenuText MenuItemText(HMENU menu, int16_t commandId);

}  // namespace kelvo
