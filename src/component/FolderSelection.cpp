// SPDX-License-Identifier: MIT
// Selecting a request's items: each path parsed by the desktop, the first item's folder bound,
// and each item copied as a one-item list, in the order and with the owners that free every list
// made on every way out.
#include "FolderSelection.h"

#include <string_view>

#include "AutomationError.h"
#include "ErrorInfo.h"
#include "ItemIdList.h"
#include "MenuArguments.h"

namespace kelvo {

using Microsoft::WRL::ComPtr;

HRESULT SelectFolderItems(const StringList& paths, HWND owner, PathReading reading,
                          FolderItems* items) {
    const bool strict = reading == PathReading::Strict;
    const int16_t count = static_cast<int16_t>(paths.Count());
    if (!items->absoluteLists.Allocate(count) || !items->oneItemLists.Allocate(count)) {
        return E_OUTOFMEMORY;
    }
    const auto subject = [&](int16_t i) {
        return std::u16string_view(reinterpret_cast<const char16_t*>(paths.Text(i)),
                                   static_cast<size_t>(lstrlenW(paths.Text(i))));
    };
    for (int16_t i = 0; i < count; ++i) {
        items->absoluteLists[i] = ParsePathToIDList(owner, paths.Text(i));
        if (strict &&
            (!items->absoluteLists[i] || core::IsDesktopList(items->absoluteLists[i]))) {
            return RaiseArgumentError(core::ArgumentProblem::PathNotFound, subject(i));
        }
    }
    if (!items->absoluteLists[0]) return S_OK;
    items->folder = BindParentFolder(items->absoluteLists[0]);
    if (!items->folder) {
        return strict ? RaiseArgumentError(core::ArgumentProblem::PathNotFound, subject(0)) : S_OK;
    }
    BoundFolderTest boundFolder(items->absoluteLists[0]);
    for (int16_t i = 0; i < count; ++i) {
        if (strict && i > 0 && !boundFolder.Holds(items->absoluteLists[i])) {
            return RaiseArgumentError(core::ArgumentProblem::SeveralFolders, subject(i));
        }
        const core::Fallible<ITEMIDLIST*> copy = CopyOneItemID(items->absoluteLists[i], -1);
        if (copy.Failed()) return RaiseAutomationError(copy.error);
        if (strict && !copy.value) return E_OUTOFMEMORY;
        items->oneItemLists[i] = copy.value;
    }
    if (strict) {
        items->count = count;
        return S_OK;
    }
    // The items the menu is for come first, in their order; the lists left out stay owned.
    if (!items->oneItemLists[0]) return S_OK;
    int16_t kept = 1;
    for (int16_t i = 1; i < count; ++i) {
        if (items->oneItemLists[i] && boundFolder.Holds(items->absoluteLists[i])) {
            ITEMIDLIST* const list = items->oneItemLists[i];
            items->oneItemLists[i] = items->oneItemLists[kept];
            items->oneItemLists[kept++] = list;
        }
    }
    items->count = kept;
    return S_OK;
}

HRESULT ReadFolderItems(const VARIANT& paths, HWND owner, FolderItems* items) {
    StringList pathList;
    const HRESULT result = ReadStringList(paths, core::StringListRole::Paths, &pathList);
    if (FAILED(result)) return result;
    if (pathList.Count() == 0) return S_OK;
    return SelectFolderItems(pathList, owner, PathReading::Strict, items);
}

void UseFolderItems(FolderItems& items, MenuRequest* request) {
    request->folder = items.folder.Get();
    request->itemCount = items.count;
    request->itemLists = const_cast<const ITEMIDLIST* const*>(&items.oneItemLists[0]);
}

HRESULT BindRequestFolder(HWND owner, BSTR folder, ComPtr<IShellFolder>* shellFolder) {
    const std::u16string_view path(reinterpret_cast<const char16_t*>(folder), SysStringLen(folder));
    bool parsed = false;
    *shellFolder = BindFolderOfPath(owner, folder, &parsed);
    if (*shellFolder) return S_OK;
    return RaiseArgumentError(
        parsed ? core::ArgumentProblem::NotAFolder : core::ArgumentProblem::PathNotFound, path);
}

}  // namespace kelvo
