// SPDX-License-Identifier: MIT
// The baseline request, written as a careful host would write it.
#include "DirectShellMenu.h"

#include <shlobj.h>
#include <wrl/client.h>

#include <memory>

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

// Fills a popup menu from the handler, tracks it at `clientPoint` of `owner` and destroys it.
bool TrackHandlerMenu(HWND owner, IContextMenu* handler, POINT clientPoint) {
    Menu menu(CreatePopupMenu());
    if (!menu) return false;
    if (FAILED(
            handler->QueryContextMenu(menu.get(), 0, kFirstCommand, kLastCommand, CMF_EXPLORE))) {
        return false;
    }
    POINT point = clientPoint;
    ClientToScreen(owner, &point);
    TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, owner,
                   nullptr);
    return true;
}

}  // namespace

bool ShowMenuDirectly(HWND owner, const std::vector<std::wstring>& paths, POINT clientPoint) {
    ComPtr<IShellFolder> desktop;
    if (SHGetDesktopFolder(&desktop) != S_OK) return false;

    std::vector<IdList> absolute(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        PIDLIST_RELATIVE list = nullptr;
        if (desktop->ParseDisplayName(owner, nullptr, const_cast<LPWSTR>(paths[i].c_str()), nullptr,
                                      &list, nullptr) == S_OK) {
            absolute[i].reset(list);
        }
    }
    if (!absolute[0]) return false;

    ComPtr<IShellFolder> parent = BindParent(desktop.Get(), absolute[0].get());
    if (!parent) return false;

    std::vector<IdList> items(paths.size());
    std::vector<PCUITEMID_CHILD> children(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (absolute[i]) items[i].reset(ILClone(ILFindLastID(absolute[i].get())));
        children[i] = items[i].get();
    }
    if (!items[0]) return false;

    ComPtr<IContextMenu> handler;
    if (FAILED(parent->GetUIObjectOf(owner, static_cast<UINT>(children.size()), children.data(),
                                     IID_IContextMenu, nullptr, &handler))) {
        return false;
    }
    return TrackHandlerMenu(owner, handler.Get(), clientPoint);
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
