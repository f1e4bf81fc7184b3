// SPDX-License-Identifier: MIT
// The shell half of item ID lists: the thread's task allocator, parsing paths through the desktop
// folder and walking down to the folder that holds an item. Every shell call goes through the
// platform layer so that tests can stand in for the desktop folder and the allocator.
#include "mShellDefs.h"

#include <cstring>
#include <new>
#include <utility>

#include "ModuleState.h"
#include "Platform.h"

namespace kelvo {

using Microsoft::WRL::ComPtr;

namespace {

// The core's allocator interface over the ShellAllocator. Each operation takes a fresh reference
// and drops it at once, as every user of the allocator does; without an allocator an allocation
// reads as failed and a free does nothing.
class ShellBlockAllocator final : public core::BlockAllocator {
  public:
    void* Alloc(uint32_t bytes) override {
        ComPtr<IMalloc> allocator = GetShellAllocator();
        return allocator ? allocator->Alloc(bytes) : nullptr;
    }
    void Free(void* block) override { FreeItemIDList(block); }
};

// The bytes of an absolute list before its last item: the part that names the folder holding
// it. False for the empty list, which names no item.
bool FolderPartBytes(const ITEMIDLIST* list, size_t* bytes) {
    const auto* start = reinterpret_cast<const uint8_t*>(list);
    const uint8_t* last = nullptr;
    for (const uint8_t* item = start; core::ItemIDSize(item) != 0; item = core::NextItemID(item)) {
        last = item;
    }
    if (!last) return false;
    *bytes = static_cast<size_t>(last - start);
    return true;
}

// A new list holding the first `bytes` bytes of `list` and a terminator; null when it cannot be
// allocated.
ITEMIDLIST* CopyListPrefix(const ITEMIDLIST* list, size_t bytes) {
    ComPtr<IMalloc> allocator = GetShellAllocator();
    if (!allocator) return nullptr;
    auto* copy = static_cast<uint8_t*>(allocator->Alloc(static_cast<SIZE_T>(bytes + 2)));
    if (!copy) return nullptr;
    std::memcpy(copy, list, bytes);
    copy[bytes] = 0;
    copy[bytes + 1] = 0;
    return reinterpret_cast<ITEMIDLIST*>(copy);
}

}  // namespace

ItemIDListArray::~ItemIDListArray() {
    if (!lists_) return;
    ComPtr<IMalloc> allocator = GetShellAllocator();
    if (!allocator) return;
    for (int16_t i = 0; i < count_; ++i) allocator->Free(lists_[i]);
}

bool ItemIDListArray::Allocate(int16_t count) {
    lists_.reset(new (std::nothrow) ITEMIDLIST*[count]());
    count_ = lists_ ? count : 0;
    return lists_ != nullptr;
}

BoundFolderTest::BoundFolderTest(const ITEMIDLIST* firstList) : first_(firstList) {
    if (!FolderPartBytes(first_, &firstBytes_)) firstBytes_ = 0;
}

bool BoundFolderTest::Holds(const ITEMIDLIST* list) {
    size_t bytes = 0;
    if (!list || !FolderPartBytes(list, &bytes)) return false;
    if (bytes == firstBytes_ && std::memcmp(list, first_, bytes) == 0) return true;
    if (!Prepare()) return false;
    ItemIDListOwner folder(CopyListPrefix(list, bytes));
    if (!folder) return false;
    const HRESULT compared = desktop_->CompareIDs(0, firstFolder_.Get(), folder.Get());
    return SUCCEEDED(compared) && HRESULT_CODE(compared) == 0;
}

bool BoundFolderTest::Prepare() {
    if (prepared_) return desktop_ && firstFolder_;
    prepared_ = true;
    if (FAILED(CurrentPlatform().SHGetDesktopFolder(&desktop_))) desktop_.Reset();
    firstFolder_.Reset(CopyListPrefix(first_, firstBytes_));
    return desktop_ && firstFolder_;
}

ComPtr<IMalloc> GetShellAllocator() {
    ModuleState* state = CurrentModuleState();
    if (!state) return {};
    if (!state->shellAllocator) {
        // The result code is not examined: whether an allocator came back is all that counts,
        // and an empty one is asked for again on the next call.
        (void)CurrentPlatform().SHGetMalloc(state->shellAllocator.ReleaseAndGetAddressOf());
    }
    return state->shellAllocator;
}

void FreeItemIDList(void* list) {
    if (!list) return;
    if (ComPtr<IMalloc> allocator = GetShellAllocator()) allocator->Free(list);
}

ItemIDListOwner& ItemIDListOwner::operator=(ItemIDListOwner&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

ITEMIDLIST* ItemIDListOwner::Release() {
    ITEMIDLIST* list = list_;
    list_ = nullptr;
    return list;
}

void ItemIDListOwner::Reset(ITEMIDLIST* list) {
    ITEMIDLIST* old = list_;
    list_ = list;
    if (old && old != list) FreeItemIDList(old);
}

core::Fallible<ITEMIDLIST*> CopyOneItemID(const ITEMIDLIST* list, int16_t itemNumber) {
    ShellBlockAllocator allocator;
    const core::Fallible<uint8_t*> copy = core::CopyOneItemID(list, itemNumber, &allocator);
    if (copy.Failed()) return core::Fallible<ITEMIDLIST*>::Raise(copy.error);
    return {reinterpret_cast<ITEMIDLIST*>(copy.value)};
}

ITEMIDLIST* ParsePathToIDList(HWND owner, const wchar_t* path) {
    ComPtr<IShellFolder> desktop;
    if (CurrentPlatform().SHGetDesktopFolder(&desktop) != S_OK || !desktop) return nullptr;

    // A null automation string is the empty string; the shell is never handed a null path.
    wchar_t empty[] = L"";
    wchar_t* text = path ? const_cast<wchar_t*>(path) : empty;
    ULONG eaten = 0;
    ITEMIDLIST* list = nullptr;
    ULONG attributes = 0;
    const HRESULT result =
        desktop->ParseDisplayName(owner, nullptr, text, &eaten, &list, &attributes);
    if (result != S_OK) {
        // A list handed out with any other result would otherwise be lost.
        FreeItemIDList(list);
        return nullptr;
    }
    return list;
}

ComPtr<IShellFolder> BindParentFolder(const ITEMIDLIST* list) {
    // No error leaves this routine: an overflow in the count is one more way to fail.
    const core::Fallible<int16_t> count = core::CountItemIDs(list);
    if (count.Failed()) return {};
    if (!core::IsDesktopList(list) && count.value == 0) return {};

    ComPtr<IShellFolder> current;
    if (CurrentPlatform().SHGetDesktopFolder(&current) != S_OK || !current) return {};

    // Each step binds item i relative to the folder reached so far; the last item is not bound,
    // since the result is the folder that holds it.
    for (int16_t i = 1; i < count.value; ++i) {
        const core::Fallible<ITEMIDLIST*> copy = CopyOneItemID(list, i);
        if (copy.Failed() || !copy.value) return {};
        ItemIDListOwner child(copy.value);

        ComPtr<IShellFolder> next;
        if (current->BindToObject(child.Get(), nullptr, IID_IShellFolder,
                                  reinterpret_cast<void**>(next.GetAddressOf())) != S_OK ||
            !next) {
            return {};
        }
        child.Reset();
        current = std::move(next);
    }
    return current;
}

ComPtr<IShellFolder> BindFolderOfPath(HWND owner, const wchar_t* path, bool* parsed) {
    *parsed = false;
    ComPtr<IShellFolder> desktop;
    if (CurrentPlatform().SHGetDesktopFolder(&desktop) != S_OK || !desktop) return {};

    ULONG eaten = 0;
    ITEMIDLIST* parsedList = nullptr;
    // The shell says whether the item is a folder as it parses it.
    ULONG attributes = SFGAO_FOLDER;
    const HRESULT result = desktop->ParseDisplayName(owner, nullptr, const_cast<wchar_t*>(path),
                                                     &eaten, &parsedList, &attributes);
    ItemIDListOwner list(parsedList);
    if (result != S_OK || !list) return {};
    *parsed = true;
    if (core::IsDesktopList(list.Get())) return desktop;
    if (!(attributes & SFGAO_FOLDER)) return {};

    ComPtr<IShellFolder> folder;
    if (desktop->BindToObject(list.Get(), nullptr, IID_IShellFolder,
                              reinterpret_cast<void**>(folder.GetAddressOf())) != S_OK) {
        return {};
    }
    return folder;
}

}  // namespace kelvo
