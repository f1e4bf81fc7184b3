// SPDX-License-Identifier: MIT
// The shell's context menu of one request, whichever entry point made it: the request as every
// entry point describes it, and the menu built for it (the handler, for items of a folder or the
// folder's own, fills a popup menu, with the component's and the host's items above), the one
// owner of the handler for the menu's life. Tracking it (MenuTracking.h), carrying out a choice
// (MenuChoice.h) and reading its texts (MenuTexts.h) are rooms of their own.
#pragma once

#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <new>
#include <string_view>

#include "MenuObserver.h"
#include "MenuTexts.h"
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

// The query flags for a request: CMF_EXPLORE (as the 1.0 call asks) or CMF_NORMAL, then rename
// and the extended verbs.
UINT QueryFlagsFor(bool explore, bool canRename, MenuVerbs verbs);

}  // namespace kelvo
