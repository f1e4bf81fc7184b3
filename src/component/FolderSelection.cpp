// SPDX-License-Identifier: MIT
// Selecting a request's items: each path parsed by the desktop, the first item's folder bound,
// and each item copied as a one-item list, in the order and with the owners that free every list
// made on every way out.
#include "FolderSelection.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

#include "AutomationError.h"
#include "ErrorInfo.h"
#include "ItemIdList.h"
#include "MenuArguments.h"
#include "ResultsFolder.h"

namespace kelvo {

using Microsoft::WRL::ComPtr;

namespace {

// Whether a parsed list names an item: the empty list (what the shell makes of an empty path)
// would stand for the desktop, which the 1.0 call leaves out.
bool NamesAnItem(const ITEMIDLIST* list) { return list && !core::IsDesktopList(list); }

std::u16string_view PathSubject(const StringList& paths, int16_t i) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(paths.Text(i)),
                               static_cast<size_t>(lstrlenW(paths.Text(i))));
}

// The items of several folders (those parsed; the first is) as one results folder: each a
// file-system item, each path once.
HRESULT SelectAcrossFolders(const StringList& paths, FolderItems* items) {
    const int16_t count = static_cast<int16_t>(paths.Count());
    // Each item's full path, and the entries that name an item, in their order.
    std::unique_ptr<wchar_t[][MAX_PATH]> texts(new (std::nothrow) wchar_t[count][MAX_PATH]);
    std::unique_ptr<bool[]> twice(new (std::nothrow) bool[count]());
    PlainList<int16_t> named;
    if (!texts || !twice) return E_OUTOFMEMORY;
    RealParents parents;
    for (int16_t i = 0; i < count; ++i) {
        if (!NamesAnItem(items->absoluteLists[i])) continue;
        if (!FileSystemPathOf(items->absoluteLists[i], texts[i], parents)) {
            return RaiseArgumentError(core::ArgumentProblem::NotInFileSystem,
                                      PathSubject(paths, i));
        }
        if (!named.Add(i)) return E_OUTOFMEMORY;
    }
    // A path named twice counts where it comes first: in the order of the paths' texts (their
    // places deciding among equal ones) every path equal to the one before it is a repeat. Sorted
    // rather than each compared with all before it, which cost seconds for thousands of paths.
    std::sort(named.begin(), named.end(), [&](int16_t a, int16_t b) {
        const int order = lstrcmpiW(texts[a], texts[b]);
        return order != 0 ? order < 0 : a < b;
    });
    for (int32_t k = 1; k < named.Count(); ++k) {
        const int16_t earlier = named.begin()[k - 1], later = named.begin()[k];
        twice[later] = !lstrcmpiW(texts[earlier], texts[later]);
    }
    int16_t kept = 0;
    for (int16_t i = 0; i < count; ++i) {
        ITEMIDLIST*& list = items->absoluteLists[i];
        if (!NamesAnItem(list) || twice[i]) continue;
        // The kept lists go first, in their order; the others stay owned where they were.
        ITEMIDLIST* const moved = list;
        list = items->absoluteLists[kept];
        items->absoluteLists[kept++] = moved;
    }
    items->count = kept;
    return CreateResultsFolder(&items->absoluteLists[0], kept, &items->folder,
                               &items->resultsChildren);
}

}  // namespace

HRESULT SelectFolderItems(const StringList& paths, HWND owner, PathReading reading,
                          FolderItems* items) {
    const bool strict = reading == PathReading::Strict;
    const int16_t count = static_cast<int16_t>(paths.Count());
    if (!items->absoluteLists.Allocate(count) || !items->oneItemLists.Allocate(count)) {
        return E_OUTOFMEMORY;
    }
    const auto subject = [&](int16_t i) { return PathSubject(paths, i); };
    for (int16_t i = 0; i < count; ++i) {
        // An empty path (the 1.0 call's array may hold them) names no item, and is not parsed.
        items->absoluteLists[i] =
            paths.Text(i)[0] ? ParsePathToIDList(owner, paths.Text(i)) : nullptr;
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
    // Every list is copied (and so checked) before any is compared: a list the copy cannot take
    // is an error on either road.
    for (int16_t i = 0; i < count; ++i) {
        const core::Fallible<ITEMIDLIST*> copy = CopyOneItemID(items->absoluteLists[i], -1);
        if (copy.Failed()) return RaiseAutomationError(copy.error);
        if (strict && !copy.value) return E_OUTOFMEMORY;
        items->oneItemLists[i] = copy.value;
    }
    BoundFolderTest boundFolder(items->absoluteLists[0]);
    for (int16_t i = 1; i < count; ++i) {
        if (NamesAnItem(items->absoluteLists[i]) && !boundFolder.Holds(items->absoluteLists[i])) {
            items->folder.Reset();
            return SelectAcrossFolders(paths, items);
        }
    }
    if (strict) {
        items->count = count;
        return S_OK;
    }
    // The items the menu is for come first, in their order; the lists left out stay owned.
    if (!items->oneItemLists[0]) return S_OK;
    int16_t kept = 1;
    for (int16_t i = 1; i < count; ++i) {
        if (items->oneItemLists[i] && NamesAnItem(items->absoluteLists[i])) {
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
    request->itemLists = items.resultsChildren
                             ? items.resultsChildren
                             : const_cast<const ITEMIDLIST* const*>(&items.oneItemLists[0]);
    // Rename is one item's command: a selection across folders has more.
    if (items.resultsChildren) request->withholdRename = true;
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
