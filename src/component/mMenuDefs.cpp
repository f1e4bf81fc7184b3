// SPDX-License-Identifier: MIT
// Building a request's menu: the shell's handler fills a popup menu numbered above the
// component's items (the two fixed ones, the host's), which go in above the handler's; and the
// built menu's life, through which every message and command reaches the handler.
#include "mMenuDefs.h"

#include <wrl/client.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "CommandFlags.h"
#include "Edition.h"
#include "MenuArguments.h"
#include "ModuleState.h"
#include "Platform.h"
#include "ResultsFolder.h"
#include "SurrogateClipboard.h"

namespace kelvo {

namespace {

using Microsoft::WRL::ComPtr;

// The ANSI MENUITEMINFO without the later hbmpItem field, which every system reads: 44 bytes in
// the 32-bit edition, 72 in the 64-bit one.
using edition::MenuItemInfoSize;

void InsertAddedItem(HMENU menu, int32_t commandId, const char* text) {
    MENUITEMINFOA info = {};
    info.cbSize = MenuItemInfoSize;
    info.fMask = MIIM_ID | MIIM_TYPE;
    info.fType = MFT_STRING;
    info.wID = static_cast<UINT>(commandId);
    info.dwTypeData = const_cast<char*>(text);
    info.cch = static_cast<UINT>(std::strlen(text));
    // A missing added item is no reason to withhold the shell's menu.
    CurrentPlatform().InsertMenuItemA(menu, 0, TRUE, &info);
}

// A host's item, in its own (UTF-16) text: it may hold what the ANSI code page cannot.
void InsertHostItem(HMENU menu, int32_t commandId, const wchar_t* text) {
    MENUITEMINFOW info = {};
    info.cbSize = MenuItemInfoSize;
    info.fMask = MIIM_ID | MIIM_TYPE;
    info.fType = MFT_STRING;
    info.wID = static_cast<UINT>(commandId);
    info.dwTypeData = const_cast<wchar_t*>(text);
    info.cch = static_cast<UINT>(lstrlenW(text));
    CurrentPlatform().InsertMenuItemW(menu, 0, TRUE, &info);
}

void InsertSeparator(HMENU menu) {
    MENUITEMINFOA info = {};
    info.cbSize = MenuItemInfoSize;
    info.fMask = MIIM_TYPE;
    info.fType = MFT_SEPARATOR;
    CurrentPlatform().InsertMenuItemA(menu, 0, TRUE, &info);
}

// The component's items above the handler's, each inserted at the top: from the top, "Open in
// New Tab", "Burn", the host's items in their order, and a separator before the shell's items.
void InsertComponentItems(HMENU menu, const MenuRequest& request) {
    const HostItemTexts& hostItems = request.hostItems;
    bool separated = false;
    for (int32_t position = hostItems.count; position >= 1; --position) {
        const wchar_t* text = hostItems.texts[position - 1];
        if (!text || !*text) continue;
        if (!separated) InsertSeparator(menu);
        separated = true;
        InsertHostItem(menu, core::HostItemCommandID(position), text);
    }
    if (request.burnItem) InsertAddedItem(menu, core::BurnCommandID, core::BurnItemText);
    if (request.newTabItem) InsertAddedItem(menu, core::NewTabCommandID, core::NewTabItemText);
}

// Takes the handler's "rename" items out of the menu's top level, where handlers put it.
void RemoveRenameItems(HMENU menu, IContextMenu* handler) {
    Platform& platform = CurrentPlatform();
    for (int position = platform.GetMenuItemCount(menu) - 1; position >= 0; --position) {
        const UINT id = platform.GetMenuItemID(menu, position);
        if (id < core::HandlerFirstCommandID || id > core::HandlerLastCommandID) continue;
        if (core::IsRenameVerb(CommandVerb(handler, id).View())) {
            platform.DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
        }
    }
}

bool KeyIsDown(int virtualKey) { return CurrentPlatform().GetKeyState(virtualKey) < 0; }

// The keys held as the command was chosen, for the command: none gives exactly the plain record.
DWORD HeldKeysMask(HeldKeys keys) {
    DWORD mask = 0;
    if (keys.shift) mask |= CMIC_MASK_SHIFT_DOWN;
    if (keys.control) mask |= CMIC_MASK_CONTROL_DOWN;
    return mask;
}

// The handler of the request's menu: the items' from their folder, or the folder's own.
HRESULT GetRequestHandler(HWND owner, const MenuRequest& request, ComPtr<IContextMenu>& handler) {
    if (request.itemCount == 0) {
        return request.folder->CreateViewObject(owner, IID_IContextMenu,
                                                reinterpret_cast<void**>(handler.GetAddressOf()));
    }
    UINT reserved = 0;
    return request.folder->GetUIObjectOf(
        owner, static_cast<UINT>(request.itemCount), const_cast<LPCITEMIDLIST*>(request.itemLists),
        IID_IContextMenu, &reserved, reinterpret_cast<void**>(handler.GetAddressOf()));
}

}  // namespace

BuiltMenu::~BuiltMenu() {
    DestroyPopup();
    // The handler goes first: it may still call the folder as it goes.
    handler3_.Reset();
    handler2_.Reset();
    handler_.Reset();
    CloseResultsFolder(folder_.Get());
    for (int32_t i = 0; i < hostItemCount_; ++i) SysFreeString(hostItems_[i]);
    delete[] hostItems_;
}

ULONG BuiltMenu::Release() {
    const LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0) delete this;
    return static_cast<ULONG>(remaining);
}

void BuiltMenu::DestroyPopup() {
    // The pictures were made from the popup's items; the handler's own bitmaps go with it.
    for (KeptPicture& kept : pictures_) {
        if (kept.picture) kept.picture->Release();
    }
    pictures_.Clear();
    if (popup_) CurrentPlatform().DestroyMenu(popup_);
    popup_ = nullptr;
}

bool BuiltMenu::KeepPicture(HMENU menu, UINT position, IUnknown* picture) {
    if (!pictures_.Add(KeptPicture{menu, position, picture})) return false;
    if (picture) picture->AddRef();
    return true;
}

IContextMenu* BuiltMenu::Handler() const { return handler_.Get(); }

const wchar_t* BuiltMenu::HostItemText(int32_t position) const {
    if (position < 1 || position > hostItemCount_) return L"";
    const BSTR text = hostItems_[position - 1];
    return text ? text : L"";
}

HRESULT BuiltMenu::Build(HWND owner, const MenuRequest& request, ShownMenu* shownIn,
                         BuiltMenuRef* built) {
    Platform& platform = CurrentPlatform();
    built->Reset();
    // The reference count starts at 0: the ComPtr takes the first.
    BuiltMenuRef menu = new (std::nothrow) BuiltMenu();
    if (!menu) return E_OUTOFMEMORY;
    menu->renameByHost_ = request.renameByHost;
    // The handler may go back to its folder as long as it lives.
    menu->folder_ = request.folder;
    if (request.hostItems.count > 0) {
        menu->hostItems_ = new (std::nothrow) BSTR[request.hostItems.count]();
        if (!menu->hostItems_) return E_OUTOFMEMORY;
        menu->hostItemCount_ = request.hostItems.count;
        for (int32_t i = 0; i < request.hostItems.count; ++i) {
            const wchar_t* text = request.hostItems.texts[i];
            if (text && *text && !(menu->hostItems_[i] = SysAllocString(text))) {
                return E_OUTOFMEMORY;
            }
        }
    }

    // Without a handler the menu stays empty, and has no popup. The menu is handed out only on
    // the roads that succeed: a failure leaves `built` empty.
    ComPtr<IContextMenu> handler;
    if (!request.folder || FAILED(GetRequestHandler(owner, request, handler)) || !handler) {
        *built = menu;
        return S_FALSE;
    }
    menu->popup_ = platform.CreatePopupMenu();
    if (!menu->popup_) return E_OUTOFMEMORY;
    *built = menu;
    // Without IContextMenu2 the menu still works; only owner-drawn and on-demand submenus lose
    // their messages. IContextMenu3 adds the keyboard's way to items the handler draws itself.
    handler->QueryInterface(IID_IContextMenu2,
                            reinterpret_cast<void**>(menu->handler2_.GetAddressOf()));
    handler->QueryInterface(IID_IContextMenu3,
                            reinterpret_cast<void**>(menu->handler3_.GetAddressOf()));
    menu->handler_ = handler;
    if (shownIn) shownIn->menu = menu.Get();
    if (FAILED(handler->QueryContextMenu(menu->popup_, 0, core::HandlerFirstCommandID,
                                         core::HandlerLastCommandID, request.queryFlags))) {
        // Whatever the handler put in before failing is not shown.
        if (shownIn) shownIn->menu = nullptr;
        menu->handler3_.Reset();
        menu->handler2_.Reset();
        menu->handler_.Reset();
        while (platform.GetMenuItemCount(menu->popup_) > 0) {
            platform.DeleteMenu(menu->popup_, 0, MF_BYPOSITION);
        }
        return S_FALSE;
    }
    if (request.withholdRename) RemoveRenameItems(menu->popup_, menu->Handler());
    InsertComponentItems(menu->popup_, request);
    return S_OK;
}

HRESULT BuiltMenu::SendHandlerMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                      LRESULT* result) {
    LRESULT ignored = 0;
    if (!result) result = &ignored;
    *result = 0;
    if (handler3_) {
        // A local reference: the handler may re-enter and a request release the menu.
        ComPtr<IContextMenu3> handler = handler3_;
        return handler->HandleMenuMsg2(message, wParam, lParam, result);
    }
    if (handler2_ && message != WM_MENUCHAR) {
        ComPtr<IContextMenu2> handler = handler2_;
        return handler->HandleMenuMsg(message, wParam, lParam);
    }
    return E_NOINTERFACE;
}

HRESULT BuiltMenu::InvokeCommand(const char* verb, std::u16string_view verbText, HWND owner,
                                 HeldKeys keys) {
    if (!handler_) return E_UNEXPECTED;
    CMINVOKECOMMANDINFO invoke = {};
    invoke.cbSize = edition::InvokeCommandInfoSize;
    invoke.fMask = HeldKeysMask(keys);
    invoke.hwnd = owner;
    invoke.lpVerb = verb;
    invoke.nShow = SW_SHOWNORMAL;
    const ShellCommandClipboard clipboard(verbText);
    HRESULT carriedOut = S_OK;
    if (CarryOutAcrossFolders(folder_.Get(), verbText, owner, keys, &carriedOut)) {
        return carriedOut;
    }
    return handler_->InvokeCommand(&invoke);
}

void BuiltMenu::OpenSubmenuOnce(HMENU submenu, UINT position) {
    for (HMENU opened : openedSubmenus_) {
        if (opened == submenu) return;
    }
    if (!openedSubmenus_.Add(submenu)) return;
    SendHandlerMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(submenu),
                       MAKELPARAM(position, FALSE), nullptr);
}

bool BuiltMenu::HoldsLevel(HMENU level) const {
    if (!level) return false;
    if (level == popup_) return true;
    for (HMENU opened : openedSubmenus_) {
        if (opened == level) return true;
    }
    return false;
}

HeldKeys KeysHeldNow() {
    HeldKeys keys;
    keys.shift = KeyIsDown(VK_SHIFT);
    keys.control = KeyIsDown(VK_CONTROL);
    return keys;
}

bool ControlHeldNow() { return KeyIsDown(VK_CONTROL); }

MenuVerbs MenuVerbsOfHeldKeys() {
    return KeyIsDown(VK_SHIFT) ? MenuVerbs::Extended : MenuVerbs::Normal;
}

UINT QueryFlagsFor(bool explore, bool canRename, MenuVerbs verbs) {
    UINT flags = explore ? CMF_EXPLORE : CMF_NORMAL;
    if (canRename) flags |= CMF_CANRENAME;
    if (verbs == MenuVerbs::Extended) flags |= CMF_EXTENDEDVERBS;
    return flags;
}

}  // namespace kelvo
