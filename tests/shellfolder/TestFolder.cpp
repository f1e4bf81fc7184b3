// SPDX-License-Identifier: MIT
// The test folder: IShellFolder and IPersistFolder2 over items that are names alone. An item is
// one SHITEMID: its size, a signature, and the name in UTF-16 with its terminator. Any name
// parses; the fixed ones are what EnumObjects lists.
#include "TestFolder.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "ComObject.h"
#include "ScriptedMenu.h"

namespace kelvo::testfolder {

using namespace kelvo::testing;

namespace {

// Stored little-endian by memcpy, so these letters are the bytes in memory order. ItemName
// requires them before it reads a name, which keeps other folders' IDs out.
constexpr DWORD ItemSignature = 0x4946544B;  // "KTFI"
// The header is packed to 6 bytes, so the signature sits at offset 2, unaligned for a DWORD; that
// is why it is copied with memcpy and not read through a pointer.
constexpr size_t HeaderBytes = sizeof(USHORT) + sizeof(DWORD);
// Keeps an item's size within its USHORT field: 260 characters make 6 + 261 * 2 = 528 bytes.
constexpr int MaxNameChars = 260;
constexpr ULONG FolderAttributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;

// A new one-item list for `name`; null when it cannot be allocated.
ITEMIDLIST* MakeItem(const wchar_t* name, size_t chars) {
    // "bitmaps" has 7 characters: 6 + 8 * 2 = 22 bytes, and 24 are allocated, the last two for the
    // zero size that ends the list.
    const size_t itemBytes = HeaderBytes + (chars + 1) * sizeof(wchar_t);
    auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(itemBytes + sizeof(USHORT)));
    if (!bytes) return nullptr;
    // The cast loses nothing as long as callers bound the name: ParseDisplayName does so with
    // MaxNameChars, and the enumerator passes the short fixed names.
    const USHORT size = static_cast<USHORT>(itemBytes);
    std::memcpy(bytes, &size, sizeof size);
    std::memcpy(bytes + sizeof size, &ItemSignature, sizeof ItemSignature);
    std::memcpy(bytes + HeaderBytes, name, chars * sizeof(wchar_t));
    // Clears four bytes at once: the name's terminator, which counts in the item's size, and the
    // list's end, which does not.
    std::memset(bytes + HeaderBytes + chars * sizeof(wchar_t), 0, sizeof(wchar_t) + sizeof(USHORT));
    return reinterpret_cast<ITEMIDLIST*>(bytes);
}

// The name an item of this folder holds; null for anything else.
const wchar_t* ItemName(PCUIDLIST_RELATIVE item) {
    // The result points into the item itself, so it lasts only as long as the caller's list.
    if (!item) return nullptr;
    const auto* bytes = reinterpret_cast<const BYTE*>(item);
    USHORT size = 0;
    DWORD signature = 0;
    std::memcpy(&size, bytes, sizeof size);
    // The smallest size accepted is 8, a header and a lone terminator, so the signature read below
    // stays inside the item. An odd remainder cannot be UTF-16.
    if (size < HeaderBytes + sizeof(wchar_t) || (size - HeaderBytes) % sizeof(wchar_t) != 0) {
        return nullptr;
    }
    std::memcpy(&signature, bytes + sizeof size, sizeof signature);
    if (signature != ItemSignature) return nullptr;
    const auto* name = reinterpret_cast<const wchar_t*>(bytes + HeaderBytes);
    // For "bitmaps" the size 22 gives (22 - 6) / 2 = 8 characters, and index 7 must be the
    // terminator; without it, string calls on the name would run past the item.
    return name[(size - HeaderBytes) / sizeof(wchar_t) - 1] == L'\0' ? name : nullptr;
}

// A copy of `text` in the task allocator, as STRRET_WSTR hands it out.
HRESULT SetStrRet(STRRET* result, const wchar_t* first, const wchar_t* second) {
    // Joins `first` and `second` in one block, which the receiver of the STRRET frees. The result
    // is written only once the allocation has succeeded.
    const size_t a = lstrlenW(first), b = lstrlenW(second);
    auto* text = static_cast<wchar_t*>(CoTaskMemAlloc((a + b + 1) * sizeof(wchar_t)));
    if (!text) return E_OUTOFMEMORY;
    std::memcpy(text, first, a * sizeof(wchar_t));
    std::memcpy(text + a, second, (b + 1) * sizeof(wchar_t));
    result->uType = STRRET_WSTR;
    result->pOleStr = text;
    return S_OK;
}

// Walks TestFolderNames by index and builds a fresh item for each name it hands out, which the
// caller then owns.
class NameEnumerator final : public ComObject<IEnumIDList> {
  public:
    NameEnumerator(bool listsItems, ULONG next) : count_(listsItems ? NameCount : 0), next_(next) {}

    STDMETHODIMP Next(ULONG wanted, PITEMID_CHILD* items, ULONG* fetched) override {
        if (!items || (wanted > 1 && !fetched)) return E_INVALIDARG;
        ULONG given = 0;
        // With 7 names, a first Next(5) gives 5 and S_OK; a second gives the remaining 2 and
        // S_FALSE.
        for (; given < wanted && next_ < count_; ++given, ++next_) {
            const wchar_t* name = TestFolderNames[next_];
            items[given] = MakeItem(name, lstrlenW(name));
            if (!items[given]) {
                // The caller is told that nothing was fetched, so it would not free the items
                // already made.
                for (ULONG i = 0; i < given; ++i) CoTaskMemFree(items[i]);
                if (fetched) *fetched = 0;
                return E_OUTOFMEMORY;
            }
        }
        if (fetched) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // The unsigned subtraction relies on next_ never passing count_. At index 5 of 7, Skip(3)
        // moves to 7 and returns S_FALSE.
        const ULONG left = count_ - next_;
        next_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        next_ = 0;
        return S_OK;
    }
    // The copy continues from the same position. A nonzero count_ stands for the constructor's
    // flag, since NameCount is not zero.
    STDMETHODIMP Clone(IEnumIDList** copy) override {
        if (!copy) return E_POINTER;
        *copy = new (std::nothrow) NameEnumerator(count_ != 0, next_);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

  private:
    void* InterfaceFor(REFIID iid) override {
        const bool known = iid == IID_IUnknown || iid == IID_IEnumIDList;
        return known ? static_cast<IEnumIDList*>(this) : nullptr;
    }

    static constexpr ULONG NameCount = sizeof TestFolderNames / sizeof TestFolderNames[0];
    // Either NameCount or 0, the latter for an enumeration that lists nothing.
    ULONG count_;
    ULONG next_;
};

// Lets callers refuse another interface before a handler is made for it.
bool IsMenuInterface(REFIID iid) {
    return iid == IID_IContextMenu || iid == IID_IContextMenu2 || iid == IID_IContextMenu3;
}

class Folder final : public ComObject<IShellFolder, IPersistFolder2> {
  public:
    ~Folder() override { CoTaskMemFree(absolute_); }

    // --- IShellFolder ---
    STDMETHODIMP ParseDisplayName(HWND, IBindCtx*, LPWSTR name, ULONG* eaten,
                                  PIDLIST_RELATIVE* list, ULONG* attributes) override {
        if (!list) return E_INVALIDARG;
        *list = nullptr;
        if (!name) return E_INVALIDARG;
        // One level: a name is the rest of the path and has no separator in it.
        const int chars = lstrlenW(name);
        // A name with a backslash is refused whole, not parsed up to it. The name need not be one
        // that EnumObjects lists.
        if (chars == 0 || chars > MaxNameChars || std::wcschr(name, L'\\')) return E_INVALIDARG;
        *list = MakeItem(name, static_cast<size_t>(chars));
        if (!*list) return E_OUTOFMEMORY;
        if (eaten) *eaten = static_cast<ULONG>(chars);
        // The mask comes in with the bits asked about and keeps those the item has: SFGAO_CANCOPY
        // | SFGAO_FOLDER comes back as SFGAO_CANCOPY.
        if (attributes) *attributes &= TestFolderItemAttributes;
        return S_OK;
    }
    // The items are not folders, so a request without SHCONTF_NONFOLDERS succeeds with an empty
    // enumerator.
    STDMETHODIMP EnumObjects(HWND, SHCONTF flags, IEnumIDList** items) override {
        if (!items) return E_POINTER;
        *items = new (std::nothrow) NameEnumerator((flags & SHCONTF_NONFOLDERS) != 0, 0);
        return *items ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP BindToObject(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOTIMPL;  // the items are no folders
    }
    STDMETHODIMP BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP CompareIDs(LPARAM, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override {
        const wchar_t* first = ItemName(a);
        const wchar_t* second = ItemName(b);
        if (!first || !second) return E_INVALIDARG;
        const int order = lstrcmpiW(first, second);
        // The order travels in the HRESULT's low 16 bits, read back as a signed short: 0xFFFF is
        // -1, yet the HRESULT as a whole is still a success. Names differing only in case compare
        // as 0.
        const USHORT code = order < 0 ? 0xFFFF : order > 0 ? 1 : 0;
        return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, code);
    }
    STDMETHODIMP CreateViewObject(HWND, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsMenuInterface(iid)) return E_NOINTERFACE;
        return CreateScriptedMenu(BackgroundScript(), L"", iid, object);
    }
    STDMETHODIMP GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY items,
                                 SFGAOF* attributes) override {
        if (!attributes) return E_INVALIDARG;
        // No items means the question is about the folder itself.
        if (count == 0) {
            *attributes &= FolderAttributes;
            return S_OK;
        }
        if (!items) return E_INVALIDARG;
        // Every item is checked before the mask is touched, so a foreign item leaves it as it was.
        for (UINT i = 0; i < count; ++i) {
            if (!ItemName(items[i])) return E_INVALIDARG;
        }
        *attributes &= TestFolderItemAttributes;
        return S_OK;
    }
    STDMETHODIMP GetUIObjectOf(HWND, UINT count, PCUITEMID_CHILD_ARRAY items, REFIID iid, UINT*,
                               void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (count == 0 || !items) return E_INVALIDARG;
        wchar_t names[TestFolderItemsChars] = {};
        for (UINT i = 0; i < count; ++i) {
            const wchar_t* name = ItemName(items[i]);
            if (!name) return E_INVALIDARG;
            // The joined names are cut at the record's width; the script is the first item's.
            if (i > 0) lstrcatW(names, lstrlenW(names) + 1 < TestFolderItemsChars ? L"|" : L"");
            // The room leaves out the terminator, while lstrcpynW's count includes it, hence the +
            // 1. After "ondemand|", 9 characters, it is 128 - 1 - 9 = 118; once it reaches 0,
            // further names are dropped.
            const int room = TestFolderItemsChars - 1 - lstrlenW(names);
            if (room > 0) lstrcpynW(names + lstrlenW(names), name, room + 1);
        }
        if (!IsMenuInterface(iid)) return E_NOINTERFACE;
        return CreateScriptedMenu(ScriptNamed(ItemName(items[0])), names, iid, object);
    }
    STDMETHODIMP GetDisplayNameOf(PCUITEMID_CHILD item, SHGDNF flags, STRRET* name) override {
        if (!name) return E_POINTER;
        const wchar_t* own = ItemName(item);
        if (!own) return E_INVALIDARG;
        // SHGDN_FORPARSING alone gives "::{CLSID}\bitmaps", which the desktop can parse again;
        // with SHGDN_INFOLDER, or without either flag, it is just "bitmaps".
        const bool full = (flags & SHGDN_FORPARSING) && !(flags & SHGDN_INFOLDER);
        return SetStrRet(name, full ? TestFolderItemPrefix : L"", own);
    }
    STDMETHODIMP SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD* out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    // --- IPersistFolder2 ---
    STDMETHODIMP GetClassID(CLSID* classId) override {
        if (!classId) return E_POINTER;
        *classId = TestFolderClassId;
        return S_OK;
    }
    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE list) override {
        // A repeated call replaces the earlier list, and a null one clears it and succeeds. The
        // folder keeps its own clone, so the caller's list may go afterwards.
        CoTaskMemFree(absolute_);
        absolute_ = list ? ILClone(list) : nullptr;
        return !list || absolute_ ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetCurFolder(PIDLIST_ABSOLUTE* list) override {
        if (!list) return E_POINTER;
        *list = absolute_ ? ILClone(absolute_) : nullptr;
        // Before Initialize there is no location to report: S_FALSE with a null list. Otherwise
        // the caller gets a clone to free.
        if (!absolute_) return S_FALSE;
        return *list ? S_OK : E_OUTOFMEMORY;
    }

  private:
    void* InterfaceFor(REFIID iid) override {
        // Both bases carry an IUnknown, so IID_IUnknown must always go through the same one: COM
        // compares those pointers to tell objects apart. The casts matter too, as the result is a
        // void* and the two bases have different addresses.
        if (iid == IID_IUnknown || iid == IID_IShellFolder) return static_cast<IShellFolder*>(this);
        if (iid == IID_IPersist || iid == IID_IPersistFolder || iid == IID_IPersistFolder2) {
            return static_cast<IPersistFolder2*>(this);
        }
        return nullptr;
    }

    ITEMIDLIST* absolute_ = nullptr;
};

}  // namespace

HRESULT CreateTestFolder(REFIID iid, void** object) {
    auto* folder = new (std::nothrow) Folder();
    if (!folder) return E_OUTOFMEMORY;
    const HRESULT result = folder->QueryInterface(iid, object);
    // Gives up the creator's reference. After a successful QueryInterface the caller's is the one
    // left; after a failed one this frees the folder.
    folder->Release();
    return result;
}

}  // namespace kelvo::testfolder
