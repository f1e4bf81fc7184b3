// SPDX-License-Identifier: MIT
// A request's selection: its paths parsed into item ID lists, the folder that holds the first one
// bound, and each item as a one-item list of that folder, which the menu's handler is made for;
// or a folder of its own, for the folder's own menu. Every list is freed through the shell's
// allocator as the selection goes.
#pragma once

#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <oleauto.h>

#include <cstdint>

#include "mArguments.h"
#include "mMenuDefs.h"
#include "mShellDefs.h"

namespace kelvo {

// The items of a request: in one folder, the folder, every path's absolute list and its last
// item as a one-item list (the first `count` of them the items that the menu is for); across
// folders, a results folder (ResultsFolder.h) and its children, the items' absolute lists, which
// it owns. Declared so that the one-item lists go first, then the absolute lists, then the folder.
struct FolderItems {
    Microsoft::WRL::ComPtr<IShellFolder> folder;
    ItemIDListArray absoluteLists;
    ItemIDListArray oneItemLists;
    const ITEMIDLIST* const* resultsChildren = nullptr;
    int16_t count = 0;
};

// How a path that names no item is taken. Strictly (the 1.1 calls): every path must name an
// item; a path that does not is an error, never left out, since the host would act on a
// selection the menu did not show. Leniently (the 1.0 call's): every path is parsed before any
// result is tested; a path that cannot be parsed is left out (it would otherwise stand for the
// folder itself); without the first item, or its folder, there is no selection (S_OK, no items).
// Either way items of several folders are one selection across folders, through a results
// folder: there a path named twice counts once, and an item outside the file system (a namespace
// item) is error 5, since the results' commands act on paths.
enum class PathReading { Strict, Lenient };

// The one reader of a request's paths (1 to 32767 of them, none empty for a strict reading) into
// `items`, with `owner` for the shell's user interface.
HRESULT SelectFolderItems(const StringList& paths, HWND owner, PathReading reading,
                          FolderItems* items);

// Reads Paths and selects their items strictly into `items`; S_OK with no items for an empty
// list, which every request that takes Paths treats as no request.
HRESULT ReadFolderItems(const VARIANT& paths, HWND owner, FolderItems* items);

// Points the request at the items (which must outlive it).
void UseFolderItems(FolderItems& items, MenuRequest* request);

// The folder of ShowFolderMenu's kind of request, or its argument error.
HRESULT BindRequestFolder(HWND owner, BSTR folder,
                          Microsoft::WRL::ComPtr<IShellFolder>* shellFolder);

}  // namespace kelvo
