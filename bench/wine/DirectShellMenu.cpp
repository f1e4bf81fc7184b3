// SPDX-License-Identifier: MIT
// The baseline request, written as a careful host would write it.
#include "DirectShellMenu.h"

#include <shlobj.h>
#include <wrl/client.h>

#include <memory>

#include "BenchHost.h"

namespace kelvo::bench {

namespace {

using Microsoft::WRL::ComPtr;

struct IdListFree {
    void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};
using IdList = std::unique_ptr<ITEMIDLIST, IdListFree>;

struct MenuDestroy {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using Menu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroy>;

// The same range and flags the component gives the handler.
constexpr UINT kFirstCommand = 1001;
constexpr UINT kLastCommand = 0x7FFF;

// The folder that holds the last item of `absolute`, bound one level at a time from the desktop.
ComPtr<IShellFolder> BindParent(IShellFolder* desktop, PCIDLIST_ABSOLUTE absolute) {
    ComPtr<IShellFolder> folder = desktop;
    PCUIDLIST_RELATIVE item = absolute;
    while (!ILIsEmpty(item) && !ILIsEmpty(ILNext(item))) {
        IdList level(ILCloneFirst(item));
        if (!level) return nullptr;
        ComPtr<IShellFolder> child;
        if (folder->BindToObject(level.get(), nullptr, IID_PPV_ARGS(&child)) != S_OK) {
            return nullptr;
        }
        folder = child;
        item = ILNext(item);
    }
    return folder;
}

// A popup menu that the handler filled with `queryFlags`; empty when it could not be made or
// filled.
Menu MaybeFilledMenu(IContextMenu* handler, UINT queryFlags) {
    Menu menu(CreatePopupMenu());
    if (menu &&
        FAILED(handler->QueryContextMenu(menu.get(), 0, kFirstCommand, kLastCommand, queryFlags))) {
        menu.reset();
    }
    return menu;
}

// Fills a popup menu from the handler, tracks it at `clientPoint` of `owner` and destroys it.
bool TrackHandlerMenu(HWND owner, IContextMenu* handler, POINT clientPoint) {
    const Menu menu = MaybeFilledMenu(handler, CMF_EXPLORE);
    if (!menu) return false;
    POINT point = clientPoint;
    ClientToScreen(owner, &point);
    TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, owner,
                   nullptr);
    return true;
}

// What a host holds for the items' handler while it uses it: the desktop, every path's absolute
// list, the parent folder, each item's own list, and the handler. Destroyed in the reverse order,
// the handler first.
struct PathsHandler {
    ComPtr<IShellFolder> desktop;
    std::vector<IdList> absolute;
    ComPtr<IShellFolder> parent;
    std::vector<IdList> items;
    std::vector<PCUITEMID_CHILD> children;
    ComPtr<IContextMenu> handler;
};

// Parses every path (on behalf of `owner`, which may be null), binds the first path's parent
// folder level by level, copies each path's last item and gets the folder's context menu handler
// for them. False when there is none.
bool MakePathsHandler(HWND owner, const std::vector<std::wstring>& paths, PathsHandler* made) {
    if (SHGetDesktopFolder(&made->desktop) != S_OK) return false;

    made->absolute.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        PIDLIST_RELATIVE list = nullptr;
        if (made->desktop->ParseDisplayName(owner, nullptr, const_cast<LPWSTR>(paths[i].c_str()),
                                            nullptr, &list, nullptr) == S_OK) {
            made->absolute[i].reset(list);
        }
    }
    if (!made->absolute[0]) return false;

    made->parent = BindParent(made->desktop.Get(), made->absolute[0].get());
    if (!made->parent) return false;

    made->items.resize(paths.size());
    made->children.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (made->absolute[i]) made->items[i].reset(ILClone(ILFindLastID(made->absolute[i].get())));
        made->children[i] = made->items[i].get();
    }
    if (!made->items[0]) return false;

    return SUCCEEDED(made->parent->GetUIObjectOf(owner, static_cast<UINT>(made->children.size()),
                                                 made->children.data(), IID_IContextMenu, nullptr,
                                                 &made->handler));
}

}  // namespace

bool ShowMenuDirectly(HWND owner, const std::vector<std::wstring>& paths, POINT clientPoint) {
    PathsHandler made;
    if (!MakePathsHandler(owner, paths, &made)) return false;
    return TrackHandlerMenu(owner, made.handler.Get(), clientPoint);
}

bool ReadMenuDirectly(const std::vector<std::wstring>& paths, UINT queryFlags, MenuSummary* read) {
    if (read) *read = MenuSummary{};
    PathsHandler made;
    if (!MakePathsHandler(nullptr, paths, &made)) return false;
    const Menu menu = MaybeFilledMenu(made.handler.Get(), queryFlags);
    if (!menu) return false;
    const int count = read ? GetMenuItemCount(menu.get()) : 0;
    for (int position = 0; position < count; ++position) {
        // The text and the state in one call, as a host that draws the menu itself reads them.
        wchar_t text[kMenuTextChars] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = kMenuTextChars;
        if (!GetMenuItemInfoW(menu.get(), static_cast<UINT>(position), TRUE, &info)) continue;
        const bool separator = (info.fType & MFT_SEPARATOR) != 0;
        wchar_t verb[kVerbChars] = {};
        if (!separator && !info.hSubMenu && info.wID >= kFirstCommand && info.wID <= kLastCommand &&
            FAILED(made.handler->GetCommandString(info.wID - kFirstCommand, GCS_VERBW, nullptr,
                                                  reinterpret_cast<char*>(verb), kVerbChars))) {
            verb[0] = L'\0';
        }
        read->Add(separator ? L"" : text, verb, !(info.fState & (MFS_DISABLED | MFS_GRAYED)));
    }
    return true;
}

bool InvokeVerbDirectly(HWND owner, const std::vector<std::wstring>& paths, const char* verb,
                        UINT queryFlags) {
    PathsHandler made;
    if (!MakePathsHandler(owner, paths, &made)) return false;
    const Menu menu = MaybeFilledMenu(made.handler.Get(), queryFlags);
    if (!menu) return false;
    CMINVOKECOMMANDINFO invoke = {};
    invoke.cbSize = sizeof invoke;
    invoke.hwnd = owner;
    invoke.lpVerb = verb;
    invoke.nShow = SW_SHOWNORMAL;
    return SUCCEEDED(made.handler->InvokeCommand(&invoke));
}

bool ShowFolderMenuDirectly(HWND owner, const std::wstring& folder, POINT clientPoint) {
    ComPtr<IShellFolder> desktop;
    if (SHGetDesktopFolder(&desktop) != S_OK) return false;
    PIDLIST_RELATIVE parsed = nullptr;
    if (desktop->ParseDisplayName(owner, nullptr, const_cast<LPWSTR>(folder.c_str()), nullptr,
                                  &parsed, nullptr) != S_OK) {
        return false;
    }
    const IdList absolute(parsed);
    ComPtr<IShellFolder> shellFolder;
    if (desktop->BindToObject(absolute.get(), nullptr, IID_PPV_ARGS(&shellFolder)) != S_OK) {
        return false;
    }
    ComPtr<IContextMenu> handler;
    if (FAILED(shellFolder->CreateViewObject(owner, IID_PPV_ARGS(&handler)))) return false;
    return TrackHandlerMenu(owner, handler.Get(), clientPoint);
}

}  // namespace kelvo::bench
