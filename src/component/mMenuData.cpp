// SPDX-License-Identifier: MIT
// Reading a built menu as data. Everything is read from the live popup when asked, so that what a
// host reads is what the shown menu would hold at that moment; the handler is told of a submenu
// and asked for a drawn bitmap through the same messages the shown menu's owner forwards.
#include "mMenuData.h"

#include <wrl/client.h>

#include "CommandFlags.h"
#include "Edition.h"
#include "MenuArguments.h"
#include "Platform.h"

namespace kelvo {

namespace {

using Microsoft::WRL::ComPtr;

// The ANSI and wide records have one size; the later hbmpItem field is read where asked for.
constexpr UINT FullMenuItemInfoSize = sizeof(MENUITEMINFOW);

bool ReadInfo(MenuItemAt item, UINT mask, MENUITEMINFOW* info) {
    *info = MENUITEMINFOW{};
    info->cbSize =
        (mask & (MIIM_BITMAP | MIIM_FTYPE)) ? FullMenuItemInfoSize : edition::MenuItemInfoSize;
    info->fMask = mask;
    return CurrentPlatform().GetMenuItemInfoW(item.menu, item.position, TRUE, info) != FALSE;
}

// The system's own bitmaps (HBMMENU_SYSTEM to HBMMENU_POPUP_MINIMIZE, and the callback) are no
// handles of a bitmap.
bool IsSystemBitmap(HBITMAP bitmap) {
    const auto value = reinterpret_cast<LONG_PTR>(bitmap);
    return value >= -1 && value <= 11;
}

// A 32-bit top-down bitmap of the given size, the menu's colour behind whatever the handler draws.
HBITMAP DrawItemThroughHandler(BuiltMenu& built, MenuItemAt item, const MENUITEMINFOW& info) {
    MEASUREITEMSTRUCT measure = {};
    measure.CtlType = ODT_MENU;
    measure.itemID = info.wID;
    measure.itemData = info.dwItemData;
    LRESULT ignored = 0;
    if (FAILED(built.SendHandlerMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure),
                                        &ignored))) {
        return nullptr;
    }
    const int width = static_cast<int>(measure.itemWidth);
    const int height = static_cast<int>(measure.itemHeight);
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024) return nullptr;

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!dc) return nullptr;
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) {
        DeleteDC(dc);
        return nullptr;
    }
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    RECT area = {0, 0, width, height};
    FillRect(dc, &area, GetSysColorBrush(COLOR_MENU));

    DRAWITEMSTRUCT draw = {};
    draw.CtlType = ODT_MENU;
    draw.itemID = info.wID;
    draw.itemAction = ODA_DRAWENTIRE;
    draw.itemState = (info.fState & MFS_DISABLED) ? ODS_DISABLED | ODS_GRAYED : 0;
    draw.hwndItem = reinterpret_cast<HWND>(item.menu);
    draw.hDC = dc;
    draw.rcItem = area;
    draw.itemData = info.dwItemData;
    const bool drawn = SUCCEEDED(
        built.SendHandlerMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw), &ignored));
    GdiFlush();
    SelectObject(dc, previous);
    DeleteDC(dc);
    if (!drawn) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

// The bitmap the item shows, as a bitmap of the picture's own; null when it shows none.
HBITMAP ItemBitmap(BuiltMenu& built, MenuItemAt item) {
    MENUITEMINFOW info;
    if (!ReadInfo(item,
                  MIIM_BITMAP | MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_DATA | MIIM_CHECKMARKS,
                  &info)) {
        return nullptr;
    }
    if (info.fType & MFT_SEPARATOR) return nullptr;
    if (info.hbmpItem == HBMMENU_CALLBACK || (info.fType & MFT_OWNERDRAW)) {
        return DrawItemThroughHandler(built, item, info);
    }
    // Older handlers give their icon as the unchecked mark (SetMenuItemBitmaps).
    HBITMAP shown = info.hbmpItem;
    if (!shown || IsSystemBitmap(shown)) shown = info.hbmpUnchecked;
    if (!shown || IsSystemBitmap(shown)) return nullptr;
    return static_cast<HBITMAP>(CopyImage(shown, IMAGE_BITMAP, 0, 0, 0));
}

bool LevelHoldsVerb(const BuiltMenu& built, HMENU level, std::u16string_view verb,
                    MenuItemAt* found) {
    const int32_t count = MenuLevelCount(level);
    for (int32_t position = 0; position < count; ++position) {
        const MenuItemAt item{level, static_cast<UINT>(position)};
        const MenuItemFacts facts = ReadMenuItemFacts(built, item);
        if (!facts.exists || facts.isSeparator || facts.submenu) continue;
        if (core::IsSameVerb(CommandVerb(built.Handler(), facts.commandId).View(), verb)) {
            *found = item;
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t MenuLevelCount(HMENU menu) {
    if (!menu) return 0;
    const int count = CurrentPlatform().GetMenuItemCount(menu);
    return count > 0 ? count : 0;
}

MenuItemFacts ReadMenuItemFacts(const BuiltMenu& built, MenuItemAt item) {
    MenuItemFacts facts;
    MENUITEMINFOW info;
    if (!item.menu || !ReadInfo(item, MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU, &info)) {
        return facts;
    }
    facts.exists = true;
    facts.isSeparator = (info.fType & MFT_SEPARATOR) != 0;
    facts.enabled = !(info.fState & (MFS_DISABLED | MFS_GRAYED));
    facts.checked = (info.fState & MFS_CHECKED) != 0;
    facts.isDefault = (info.fState & MFS_DEFAULT) != 0;
    facts.ownerDrawn = (info.fType & MFT_OWNERDRAW) != 0;
    facts.submenu = info.hSubMenu;
    facts.commandId = info.hSubMenu ? 0 : info.wID;
    if (!facts.isSeparator && !facts.submenu) {
        facts.hostItem =
            core::HostItemPositionOf(static_cast<int32_t>(info.wID), built.HostItemCount());
    }
    return facts;
}

HMENU OpenItemSubmenu(BuiltMenu& built, MenuItemAt item) {
    const MenuItemFacts facts = ReadMenuItemFacts(built, item);
    if (!facts.submenu) return nullptr;
    built.OpenSubmenuOnce(facts.submenu, item.position);
    return facts.submenu;
}

HRESULT MenuItemPicture(BuiltMenu& built, MenuItemAt item, IPictureDisp** picture) {
    if (!picture) return E_POINTER;
    *picture = nullptr;
    for (const BuiltMenu::KeptPicture& kept : built.Pictures()) {
        if (kept.menu == item.menu && kept.position == item.position) {
            if (!kept.picture) return S_OK;
            return kept.picture->QueryInterface(IID_IPictureDisp,
                                                reinterpret_cast<void**>(picture));
        }
    }
    ComPtr<IPictureDisp> made;
    if (HBITMAP bitmap = ItemBitmap(built, item)) {
        PICTDESC description = {};
        description.cbSizeofstruct = sizeof(description);
        description.picType = PICTYPE_BITMAP;
        description.bmp.hbitmap = bitmap;
        // The picture owns its bitmap from here on.
        const HRESULT result = OleCreatePictureIndirect(
            &description, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(made.GetAddressOf()));
        if (FAILED(result)) {
            DeleteObject(bitmap);
            return result;
        }
    }
    // Kept whether or not there is one: a handler draws once, and a second read asks it nothing.
    built.KeepPicture(item.menu, item.position, made.Get());
    *picture = made.Detach();
    return S_OK;
}

bool FindItemOfVerb(const BuiltMenu& built, std::u16string_view verb, MenuItemAt* found) {
    if (LevelHoldsVerb(built, built.Popup(), verb, found)) return true;
    for (HMENU submenu : built.OpenedSubmenus()) {
        if (LevelHoldsVerb(built, submenu, verb, found)) return true;
    }
    return false;
}

}  // namespace kelvo
