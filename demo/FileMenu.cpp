// SPDX-License-Identifier: MIT
// The File menu's items from a kept ShellMenu: each item's text and states read through its
// properties, its picture's bitmap (which the kept menu owns) beside its text, its submenu
// left empty until it opens.
#include "FileMenu.h"

#include <oleauto.h>
#include <olectl.h>

#include <utility>

namespace kelvo::demo {
namespace {

using Microsoft::WRL::ComPtr;

struct BstrOwner {
    BSTR text = nullptr;
    ~BstrOwner() { SysFreeString(text); }
};

std::wstring TextOf(HRESULT (STDMETHODCALLTYPE _ShellMenuItem::*get)(BSTR*), _ShellMenuItem& item) {
    BstrOwner text;
    if (FAILED((item.*get)(&text.text)) || !text.text) return {};
    return std::wstring(text.text, SysStringLen(text.text));
}

bool IsSet(HRESULT (STDMETHODCALLTYPE _ShellMenuItem::*get)(VARIANT_BOOL*), _ShellMenuItem& item) {
    VARIANT_BOOL value = VARIANT_FALSE;
    return SUCCEEDED((item.*get)(&value)) && value != VARIANT_FALSE;
}

// The bitmap of the item's picture, or null; the kept menu owns it as long as it lives.
HBITMAP PictureBitmap(_ShellMenuItem& item) {
    ComPtr<IPictureDisp> picture;
    if (FAILED(item.get_Picture(&picture)) || !picture) return nullptr;
    ComPtr<IPicture> bitmap;
    if (FAILED(picture.As(&bitmap))) return nullptr;
    SHORT type = PICTYPE_NONE;
    OLE_HANDLE handle = 0;
    if (FAILED(bitmap->get_Type(&type)) || type != PICTYPE_BITMAP ||
        FAILED(bitmap->get_Handle(&handle))) {
        return nullptr;
    }
    // GDI handles are 32-bit significant in both editions and sign-extend back.
    return reinterpret_cast<HBITMAP>(static_cast<LONG_PTR>(static_cast<INT>(handle)));
}

void Empty(HMENU popup) {
    // DeleteMenu, not RemoveMenu: the submenus go with their items.
    while (GetMenuItemCount(popup) > 0) DeleteMenu(popup, 0, MF_BYPOSITION);
}

}  // namespace

RequestOutcome FileMenu::Fill(HMENU popup, const MenuRequest& request) {
    Clear();
    Empty(popup);
    request_ = request;
    RequestOutcome outcome = BuildRequestMenu(request, &kept_);
    ComPtr<_ShellMenuItems> items;
    if (SUCCEEDED(outcome.result) && kept_.menu) outcome.result = kept_.menu->get_Items(&items);
    if (FAILED(outcome.result) || !items) {
        FillWithNote(popup, L"(the shell's menu is not available)");
        return outcome;
    }
    AppendItems(popup, *items.Get());
    return outcome;
}

void FileMenu::FillWithNote(HMENU popup, const wchar_t* note) {
    Clear();
    Empty(popup);
    AppendMenuW(popup, MF_STRING | MF_GRAYED, 0, note);
}

bool FileMenu::FillSubmenu(HMENU popup) {
    for (auto pending = pending_.begin(); pending != pending_.end(); ++pending) {
        if (pending->popup != popup) continue;
        const ComPtr<_ShellMenuItem> item = std::move(pending->item);
        pending_.erase(pending);
        // The handler fills its submenu as it is first read.
        ComPtr<_ShellMenuItems> items;
        if (SUCCEEDED(item->get_Items(&items)) && items) AppendItems(popup, *items.Get());
        if (GetMenuItemCount(popup) == 0) {
            AppendMenuW(popup, MF_STRING | MF_GRAYED, 0, L"(empty)");
        }
        return true;
    }
    return false;
}

void FileMenu::AppendItems(HMENU popup, _ShellMenuItems& items) {
    LONG count = 0;
    if (FAILED(items.get_Count(&count))) return;
    for (LONG index = 1; index <= count; ++index) {
        VARIANT position;
        V_VT(&position) = VT_I4;
        V_I4(&position) = index;
        ComPtr<_ShellMenuItem> item;
        if (SUCCEEDED(items.get_Item(position, &item)) && item) AppendItem(popup, *item.Get());
    }
}

void FileMenu::AppendItem(HMENU popup, _ShellMenuItem& item) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    if (IsSet(&_ShellMenuItem::get_IsSeparator, item)) {
        info.fMask = MIIM_FTYPE;
        info.fType = MFT_SEPARATOR;
        InsertMenuItemW(popup, GetMenuItemCount(popup), TRUE, &info);
        return;
    }
    // An item its handler draws itself may have no text of its own: its verb stands in.
    std::wstring text = TextOf(&_ShellMenuItem::get_Text, item);
    if (text.empty()) text = TextOf(&_ShellMenuItem::get_Verb, item);
    if (text.empty()) text = L"(item)";
    info.fMask = MIIM_STRING | MIIM_STATE;
    info.dwTypeData = text.data();
    if (!IsSet(&_ShellMenuItem::get_Enabled, item)) info.fState |= MFS_DISABLED;
    if (IsSet(&_ShellMenuItem::get_Checked, item)) info.fState |= MFS_CHECKED;
    if (IsSet(&_ShellMenuItem::get_IsDefault, item)) info.fState |= MFS_DEFAULT;
    if (HBITMAP bitmap = PictureBitmap(item)) {
        info.fMask |= MIIM_BITMAP;
        info.hbmpItem = bitmap;
    }
    if (IsSet(&_ShellMenuItem::get_HasSubmenu, item)) {
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = CreatePopupMenu();
        if (!info.hSubMenu) return;
        pending_.push_back(PendingSubmenu{info.hSubMenu, &item});
    } else {
        const UINT id = first_id_ + static_cast<UINT>(items_.size());
        if (id > last_id_) return;  // no room left: the item is not offered
        info.fMask |= MIIM_ID;
        info.wID = id;
        items_.push_back(&item);
    }
    if (!InsertMenuItemW(popup, GetMenuItemCount(popup), TRUE, &info) && info.hSubMenu) {
        DestroyMenu(info.hSubMenu);
        pending_.pop_back();
    }
}

bool FileMenu::Holds(UINT commandId) const {
    return commandId >= first_id_ && commandId - first_id_ < items_.size();
}

std::wstring FileMenu::HighlightOf(UINT commandId) const {
    if (!Holds(commandId)) return {};
    _ShellMenuItem& item = *items_[commandId - first_id_].Get();
    return HighlightStatus(TextOf(&_ShellMenuItem::get_Verb, item),
                           TextOf(&_ShellMenuItem::get_HelpText, item));
}

RequestOutcome FileMenu::Invoke(UINT commandId, HWND window) {
    if (!Holds(commandId)) {
        RequestOutcome outcome;
        outcome.result = E_INVALIDARG;
        outcome.error = L"no item of the File menu has this identifier";
        return outcome;
    }
    const ComPtr<_ShellMenuItem> item = items_[commandId - first_id_];
    const KeptMenu kept = kept_;  // the item's menu and its object live through the command
    Clear();
    return InvokeKeptItem(window, request_, kept, *item.Get());
}

void FileMenu::Clear() {
    pending_.clear();
    items_.clear();
    kept_ = {};
}

}  // namespace kelvo::demo
