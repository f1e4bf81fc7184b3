// SPDX-License-Identifier: MIT
// Item ID lists and the shell namespace: the thread's task allocator, parsing a path into an
// absolute list, binding the folder that holds an item, and owners that free lists through the
// allocator. The byte-format routines themselves live in the portable core (ItemIdList.h).
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstddef>
#include <memory>

#include "AutomationError.h"
#include "ItemIdList.h"

namespace kelvo {

// The thread's ShellAllocator with a reference of the caller's own; empty while the shell has not
// handed it out (the next call tries again).
Microsoft::WRL::ComPtr<IMalloc> GetShellAllocator();

// Frees a list (or null) through a fresh ShellAllocator reference; nothing when there is none.
void FreeItemIDList(void* list);

// Owns one item ID list; frees it through the ShellAllocator.
class ItemIDListOwner {
public:
    ItemIDListOwner() = default;
    explicit ItemIDListOwner(ITEMIDLIST* list) : list_(list) {}
    ~ItemIDListOwner() { Reset(); }
    ItemIDListOwner(ItemIDListOwner&& other) noexcept : list_(other.Release()) {}
    ItemIDListOwner& operator=(ItemIDListOwner&& other) noexcept;
    ItemIDListOwner(const ItemIDListOwner&) = delete;
    ItemIDListOwner& operator=(const ItemIDListOwner&) = delete;

    ITEMIDLIST* Get() const { return list_; }
    ITEMIDLIST* Release();
    void Reset(ITEMIDLIST* list = nullptr);
    explicit operator bool() const { return list_ != nullptr; }

private:
    ITEMIDLIST* list_ = nullptr;
};

// One list pointer per path of a request, each freed through the ShellAllocator, null entries
// included.
class ItemIDListArray {
public:
    ItemIDListArray() = default;
    ~ItemIDListArray();
    ItemIDListArray(const ItemIDListArray&) = delete;
    ItemIDListArray& operator=(const ItemIDListArray&) = delete;

    // Room for `count` lists, all null; false when it cannot be had.
    bool Allocate(int16_t count);
    ITEMIDLIST*& operator[](int16_t i) { return lists_[i]; }

private:
    std::unique_ptr<ITEMIDLIST*[]> lists_;
    int16_t count_ = 0;
};

// Tells whether later paths lie in the folder that a request bound for the first path. The same
// bytes are the same folder; otherwise the desktop compares the two folder lists, since one folder
// can be named by lists that differ (letter case, say). Anything that cannot be compared counts
// as another folder: leaving an item out is the safe mistake.
class BoundFolderTest {
public:
    explicit BoundFolderTest(const ITEMIDLIST* firstList);
    bool Holds(const ITEMIDLIST* list);

private:
    bool Prepare();

    const ITEMIDLIST* first_;
    size_t firstBytes_ = 0;
    bool prepared_ = false;
    Microsoft::WRL::ComPtr<IShellFolder> desktop_;
    ItemIDListOwner firstFolder_;
};

// CopyOneItemID over the ShellAllocator: null when the allocation fails or there is no allocator;
// overflow as the core routine raises it.
core::Fallible<ITEMIDLIST*> CopyOneItemID(const ITEMIDLIST* list, int16_t itemNumber);

// The absolute list of `path` (UTF-16, null-terminated), parsed by the desktop folder with
// `owner` for any user interface; null when the shell does not give S_OK.
ITEMIDLIST* ParsePathToIDList(HWND owner, const wchar_t* path);

// The folder that holds the list's last item; empty on any failure (no error is passed on).
Microsoft::WRL::ComPtr<IShellFolder> BindParentFolder(const ITEMIDLIST* list);

// The folder `path` names, and its absolute list: the desktop's own folder for the empty list,
// any other folder bound from the desktop. Empty when the shell cannot parse the path (*parsed
// false) or the item is no folder (*parsed true).
Microsoft::WRL::ComPtr<IShellFolder> BindFolderOfPath(HWND owner, const wchar_t* path,
                                                      bool* parsed);

}  // namespace kelvo
