// SPDX-License-Identifier: MIT
// The results folder, its data object and the commands it carries out for its items itself.
#include "ResultsFolder.h"

#include <ole2.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <new>

#include "CommandFlags.h"
#include "ItemIdParent.h"
#include "mMenuData.h"
#include "mShellDefs.h"

namespace kelvo {

namespace {

using Microsoft::WRL::ComPtr;

// Asked of a folder, a results folder answers with itself: how the built menu finds its items.
const IID IID_ResultsFolder = {
    0x6b1f3c52, 0x8e0d, 0x4a7b, {0x9c, 0x41, 0x2d, 0x57, 0xa0, 0x3e, 0x11, 0xc8}};

UINT ShellIdListFormat() { return RegisterClipboardFormatA(CFSTR_SHELLIDLIST); }
UINT DropEffectFormat() { return RegisterClipboardFormatA(CFSTR_PREFERREDDROPEFFECT); }

// The formats that the items' data offers, in the order it lists them: CF_HDROP, the shell's
// ID-list array and the preferred drop effect, all in global memory.
constexpr ULONG kOfferedFormatCount = 3;
CLIPFORMAT OfferedFormat(ULONG index) {
    const UINT formats[kOfferedFormatCount] = {CF_HDROP, ShellIdListFormat(), DropEffectFormat()};
    return static_cast<CLIPFORMAT>(formats[index]);
}
bool IsOffered(CLIPFORMAT format) {
    for (ULONG i = 0; i < kOfferedFormatCount; ++i) {
        if (OfferedFormat(i) == format) return true;
    }
    return false;
}

// The reference count of the objects below, made with one reference.
template <typename Derived>
class Counted {
  public:
    ULONG STDMETHODCALLTYPE AddRefObject() { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE ReleaseObject() {
        const LONG remaining = InterlockedDecrement(&references_);
        if (remaining == 0) delete static_cast<Derived*>(this);
        return static_cast<ULONG>(remaining);
    }

  private:
    volatile LONG references_ = 1;
};

// IUnknown of an object that answers for one interface.
template <typename Derived, typename Interface, const IID& kInterfaceId>
class OneInterface : public Interface, public Counted<Derived> {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = (iid == IID_IUnknown || iid == kInterfaceId) ? this : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return this->AddRefObject(); }
    STDMETHODIMP_(ULONG) Release() override { return this->ReleaseObject(); }
};

// Copies of absolute lists, freed as they go.
class ListCopies {
  public:
    ~ListCopies() { Clear(); }
    void Clear() {
        for (ITEMIDLIST* list : lists_) FreeItemIDList(list);
        lists_.Clear();
    }
    bool Add(ITEMIDLIST* list) {
        if (lists_.Add(list)) return true;
        FreeItemIDList(list);
        return false;
    }
    UINT Count() const { return static_cast<UINT>(lists_.Count()); }
    const ITEMIDLIST* const* Lists() const { return lists_.begin(); }

  private:
    PlainList<ITEMIDLIST*> lists_;
};

UINT ListBytes(const ITEMIDLIST* list) { return ILGetSize(list); }

// A block of `bytes` for the clipboard, or null.
HGLOBAL NewBlock(SIZE_T bytes, void** at) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    *at = block ? GlobalLock(block) : nullptr;
    if (block && !*at) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

// An item's real parent, bound from the desktop, and its last item there.
HRESULT ParentOf(const ITEMIDLIST* list, ComPtr<IShellFolder>* parent, PCUITEMID_CHILD* last) {
    return SHBindToParent(list, IID_IShellFolder, reinterpret_cast<void**>(parent->GetAddressOf()),
                          last);
}

}  // namespace

HRESULT RealParents::Of(const ITEMIDLIST* list, ComPtr<IShellFolder>* parent,
                        PCUITEMID_CHILD* last) {
    if (parent_ && boundFor_ && core::HaveSameParentBytes(list, boundFor_)) {
        *parent = parent_;
        *last = ILFindLastID(list);
        return S_OK;
    }
    parent_.Reset();
    boundFor_ = nullptr;
    const HRESULT result = ParentOf(list, &parent_, last);
    if (FAILED(result)) return result;
    boundFor_ = list;
    *parent = parent_;
    return S_OK;
}

bool FileSystemPathOf(const ITEMIDLIST* list, wchar_t (&path)[MAX_PATH], RealParents& parents) {
    ComPtr<IShellFolder> parent;
    PCUITEMID_CHILD last = nullptr;
    if (FAILED(parents.Of(list, &parent, &last))) return false;
    SFGAOF attributes = SFGAO_FILESYSTEM;
    STRRET name = {};
    return SUCCEEDED(parent->GetAttributesOf(1, &last, &attributes)) &&
           (attributes & SFGAO_FILESYSTEM) &&
           SUCCEEDED(parent->GetDisplayNameOf(last, SHGDN_FORPARSING, &name)) &&
           SUCCEEDED(StrRetToBufW(&name, last, path, MAX_PATH)) && path[0];
}

namespace {

// The items' full paths, each closed by a NUL and the whole by one more: what CF_HDROP holds and
// SHFileOperationW takes. False when an item has no path.
bool PathsOf(const ListCopies& items, PlainList<wchar_t>* paths) {
    RealParents parents;
    for (UINT i = 0; i < items.Count(); ++i) {
        wchar_t path[MAX_PATH] = {};
        if (!FileSystemPathOf(items.Lists()[i], path, parents)) return false;
        for (const wchar_t* at = path;; ++at) {
            if (!paths->Add(*at)) return false;
            if (!*at) break;
        }
    }
    return paths->Add(L'\0');
}

// The enumerator of the offered formats. (The shell's SHCreateStdEnumFmtEtc would do, but Wine's
// leaves a block of the task allocator behind on the clipboard's use of it.)
class OfferedFormats final
    : public OneInterface<OfferedFormats, IEnumFORMATETC, IID_IEnumFORMATETC> {
  public:
    OfferedFormats() = default;

    STDMETHODIMP Next(ULONG wanted, FORMATETC* formats, ULONG* fetched) override {
        if (!formats || (wanted > 1 && !fetched)) return E_POINTER;
        ULONG given = 0;
        for (; given < wanted && next_ < kOfferedFormatCount; ++given, ++next_) {
            formats[given] = {OfferedFormat(next_), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        }
        if (fetched) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const ULONG left = kOfferedFormatCount - next_;
        next_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        next_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumFORMATETC** copy) override {
        if (!copy) return E_POINTER;
        OfferedFormats* made = new (std::nothrow) OfferedFormats();
        if (made) made->next_ = next_;
        *copy = made;
        return made ? S_OK : E_OUTOFMEMORY;
    }

  private:
    friend class Counted<OfferedFormats>;
    ~OfferedFormats() = default;

    ULONG next_ = 0;
};

// The items' data for the clipboard and for drops: CF_HDROP of their full wide paths, the shell's
// ID-list array (an empty root, the absolute lists as its children), and what is set on it (the
// preferred drop effect, copy unless set).
class ItemsData final : public OneInterface<ItemsData, IDataObject, IID_IDataObject> {
  public:
    static HRESULT Create(UINT count, const ITEMIDLIST* const* lists, IDataObject** object) {
        *object = nullptr;
        ItemsData* data = new (std::nothrow) ItemsData();
        if (!data) return E_OUTOFMEMORY;
        // The owner takes the new object's one reference over. (Not by Attach: MinGW-w64's WRL
        // adds a reference there, which the Windows SDK's does not.)
        ComPtr<IDataObject> owner(data);
        data->Release();
        for (UINT i = 0; i < count; ++i) {
            ITEMIDLIST* copy = ILClone(lists[i]);
            if (!copy || !data->items_.Add(copy)) return E_OUTOFMEMORY;
        }
        if (!PathsOf(data->items_, &data->paths_)) return E_INVALIDARG;
        *object = owner.Detach();
        return S_OK;
    }

    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_POINTER;
        if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
        HGLOBAL block = Render(format->cfFormat);
        if (!block) return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // Answered from the list of formats: rendering the items to say so would cost as much as
    // giving them.
    STDMETHODIMP QueryGetData(FORMATETC* format) override {
        if (!format) return E_POINTER;
        return IsOffered(format->cfFormat) ? S_OK : DV_E_FORMATETC;
    }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    // The drop effect is all that is kept of what a command sets; the shell's other marks
    // (offsets of a drop, say) do not concern items of several folders.
    STDMETHODIMP SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
        if (!format || !medium) return E_POINTER;
        if (format->cfFormat != DropEffectFormat() || medium->tymed != TYMED_HGLOBAL) {
            return E_NOTIMPL;
        }
        const DWORD* effect = static_cast<const DWORD*>(GlobalLock(medium->hGlobal));
        if (!effect) return E_INVALIDARG;
        dropEffect_ = *effect;
        GlobalUnlock(medium->hGlobal);
        if (release) ReleaseStgMedium(medium);
        return S_OK;
    }
    STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
        if (!formats) return E_POINTER;
        *formats = nullptr;
        if (direction != DATADIR_GET) return E_NOTIMPL;
        *formats = new (std::nothrow) OfferedFormats();
        return *formats ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    // Sets the preferred drop effect, as the shell's Copy and Cut do.
    void SetDropEffect(DWORD effect) { dropEffect_ = effect; }

    const ListCopies& Items() const { return items_; }
    const wchar_t* Paths() const { return paths_.begin(); }

  private:
    ItemsData() = default;
    friend class Counted<ItemsData>;
    ~ItemsData() = default;

    // A new block of the format, or null for a format not offered.
    HGLOBAL Render(CLIPFORMAT format) const {
        void* at = nullptr;
        HGLOBAL block = nullptr;
        if (format == CF_HDROP) {
            const SIZE_T pathBytes = static_cast<SIZE_T>(paths_.Count()) * sizeof(wchar_t);
            if ((block = NewBlock(sizeof(DROPFILES) + pathBytes, &at))) {
                auto* drop = static_cast<DROPFILES*>(at);
                drop->pFiles = sizeof(DROPFILES);
                drop->fWide = TRUE;
                CopyMemory(drop + 1, paths_.begin(), pathBytes);
            }
        } else if (format == ShellIdListFormat()) {
            const UINT count = items_.Count();
            SIZE_T bytes = sizeof(CIDA) + count * sizeof(UINT) + 2;
            for (UINT i = 0; i < count; ++i) bytes += ListBytes(items_.Lists()[i]);
            if ((block = NewBlock(bytes, &at))) {
                auto* array = static_cast<CIDA*>(at);
                array->cidl = count;
                UINT offset = static_cast<UINT>(sizeof(CIDA) + count * sizeof(UINT));
                array->aoffset[0] = offset;  // the root: the empty list, zeroed
                offset += 2;
                for (UINT i = 0; i < count; ++i) {
                    array->aoffset[i + 1] = offset;
                    const UINT size = ListBytes(items_.Lists()[i]);
                    CopyMemory(static_cast<BYTE*>(at) + offset, items_.Lists()[i], size);
                    offset += size;
                }
            }
        } else if (format == DropEffectFormat()) {
            if ((block = NewBlock(sizeof(DWORD), &at))) {
                *static_cast<DWORD*>(at) = dropEffect_;
            }
        }
        if (block) GlobalUnlock(block);
        return block;
    }

    ListCopies items_;
    PlainList<wchar_t> paths_;
    DWORD dropEffect_ = DROPEFFECT_COPY | DROPEFFECT_LINK;
};

class ResultsFolder final : public IShellFolder, public IPersistFolder2,
                            public Counted<ResultsFolder> {
  public:
    ListCopies items;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IShellFolder || iid == IID_ResultsFolder) {
            *object = static_cast<IShellFolder*>(this);
        } else if (iid == IID_IPersist || iid == IID_IPersistFolder ||
                   iid == IID_IPersistFolder2) {
            *object = static_cast<IPersistFolder2*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefObject(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(); }

    STDMETHODIMP ParseDisplayName(HWND, IBindCtx*, LPWSTR, ULONG*, PIDLIST_RELATIVE*,
                                  ULONG*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP EnumObjects(HWND, SHCONTF, IEnumIDList**) override { return E_NOTIMPL; }
    // A child is an absolute list: the desktop binds and compares it.
    STDMETHODIMP BindToObject(PCUIDLIST_RELATIVE list, IBindCtx* context, REFIID iid,
                              void** object) override {
        ComPtr<IShellFolder> desktop;
        const HRESULT result = SHGetDesktopFolder(&desktop);
        return FAILED(result) ? result : desktop->BindToObject(list, context, iid, object);
    }
    STDMETHODIMP BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP CompareIDs(LPARAM how, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override {
        ComPtr<IShellFolder> desktop;
        const HRESULT result = SHGetDesktopFolder(&desktop);
        return FAILED(result) ? result : desktop->CompareIDs(how, a, b);
    }
    STDMETHODIMP CreateViewObject(HWND, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY lists,
                                 SFGAOF* attributes) override {
        if (!attributes || (count && !lists)) return E_INVALIDARG;
        RealParents parents;
        for (UINT i = 0; i < count; ++i) {
            ComPtr<IShellFolder> parent;
            PCUITEMID_CHILD last = nullptr;
            SFGAOF own = *attributes;
            const HRESULT result = parents.Of(lists[i], &parent, &last);
            if (FAILED(result)) return result;
            if (FAILED(parent->GetAttributesOf(1, &last, &own))) own = 0;
            *attributes &= own;
        }
        return S_OK;
    }
    STDMETHODIMP GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY lists, REFIID iid,
                               UINT* reserved, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (count == 0 || !lists) return E_INVALIDARG;
        if (iid == IID_IDataObject) {
            return ItemsData::Create(count, lists, reinterpret_cast<IDataObject**>(object));
        }
        if (iid == IID_IContextMenu) {
            // The shell's default menu for the items, with this folder as theirs; an empty list
            // as its folder, which the menu would otherwise ask of IPersistFolder2.
            const USHORT empty = 0;
            DEFCONTEXTMENU menu = {};
            menu.hwnd = owner;
            menu.pidlFolder = reinterpret_cast<PCIDLIST_ABSOLUTE>(&empty);
            menu.psf = this;
            menu.cidl = count;
            menu.apidl = lists;
            return SHCreateDefaultContextMenu(&menu, IID_IContextMenu, object);
        }
        // Anything else of one item (its icon, say) is its real parent's.
        if (count != 1) return E_NOINTERFACE;
        ComPtr<IShellFolder> parent;
        PCUITEMID_CHILD last = nullptr;
        const HRESULT result = ParentOf(lists[0], &parent, &last);
        return FAILED(result) ? result
                              : parent->GetUIObjectOf(owner, 1, &last, iid, reserved, object);
    }
    STDMETHODIMP GetDisplayNameOf(PCUITEMID_CHILD list, SHGDNF flags, STRRET* name) override {
        ComPtr<IShellFolder> parent;
        PCUITEMID_CHILD last = nullptr;
        const HRESULT result = ParentOf(list, &parent, &last);
        return FAILED(result) ? result : parent->GetDisplayNameOf(last, flags, name);
    }
    STDMETHODIMP SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD*) override {
        return E_NOTIMPL;
    }

    STDMETHODIMP GetClassID(CLSID* id) override {
        if (!id) return E_POINTER;
        *id = CLSID_NULL;
        return S_OK;
    }
    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE) override { return S_OK; }
    // The results have no place of their own in the namespace: the empty list.
    STDMETHODIMP GetCurFolder(PIDLIST_ABSOLUTE* list) override {
        if (!list) return E_POINTER;
        *list = static_cast<PIDLIST_ABSOLUTE>(CoTaskMemAlloc(sizeof(USHORT)));
        if (!*list) return E_OUTOFMEMORY;
        (*list)->mkid.cb = 0;
        return S_OK;
    }
};

// The commands that the component carries out for a selection across folders, by verb. The
// shell's default menu may not act on such a selection, or not on all of it (Wine's deletes
// nothing, shows no sheet, opens the first item alone and sets no move for Cut), so these go by
// the documented calls for the items themselves, on any system.
HRESULT ToClipboard(ItemsData& data, DWORD effect) {
    data.SetDropEffect(effect);
    return OleSetClipboard(&data);
}

HRESULT Copy(ItemsData& data, HWND, HeldKeys) {
    return ToClipboard(data, DROPEFFECT_COPY | DROPEFFECT_LINK);
}

HRESULT Cut(ItemsData& data, HWND, HeldKeys) { return ToClipboard(data, DROPEFFECT_MOVE); }

// To the recycle bin after the shell's one confirmation; with Shift held, for good.
HRESULT Delete(ItemsData& data, HWND owner, HeldKeys keys) {
    SHFILEOPSTRUCTW operation = {};
    operation.hwnd = owner;
    operation.wFunc = FO_DELETE;
    operation.pFrom = data.Paths();
    operation.fFlags = keys.shift ? 0 : FOF_ALLOWUNDO;
    const int failed = SHFileOperationW(&operation);
    if (failed) return HRESULT_FROM_WIN32(static_cast<DWORD>(failed));
    return operation.fAnyOperationsAborted ? S_FALSE : S_OK;
}

// One sheet for the selection where the system has it, else each item's own: the menu of the
// item alone, built from its real parent as a request of one folder is, and its "properties".
HRESULT Properties(ItemsData& data, HWND owner, HeldKeys keys) {
    if (SUCCEEDED(SHMultiFileProperties(&data, 0))) return S_OK;
    HRESULT outcome = S_OK;
    for (UINT i = 0; i < data.Items().Count(); ++i) {
        ComPtr<IShellFolder> parent;
        MenuRequest request;
        PCUITEMID_CHILD last = nullptr;
        HRESULT result = ParentOf(data.Items().Lists()[i], &parent, &last);
        request.folder = parent.Get();
        request.itemCount = 1;
        request.itemLists = &last;
        BuiltMenuRef menu;
        if (SUCCEEDED(result)) result = BuiltMenu::Build(owner, request, nullptr, &menu);
        MenuItemAt item;
        if (SUCCEEDED(result)) {
            result = FindItemOfVerb(*menu.Get(), u"properties", &item) ? S_OK : E_FAIL;
        }
        if (SUCCEEDED(result)) {
            const UINT id = ReadMenuItemFacts(*menu.Get(), item).commandId;
            result = menu->InvokeCommand(
                MAKEINTRESOURCEA(core::HandlerVerbOf(static_cast<int32_t>(id))), u"properties",
                owner, keys);
        }
        if (FAILED(result)) outcome = result;
    }
    return outcome;
}

// Each item with its own default command, as the shell opens it.
HRESULT Open(ItemsData& data, HWND owner, HeldKeys) {
    HRESULT outcome = S_OK;
    for (UINT i = 0; i < data.Items().Count(); ++i) {
        SHELLEXECUTEINFOW execute = {};
        execute.cbSize = sizeof(execute);
        execute.fMask = SEE_MASK_IDLIST;
        execute.hwnd = owner;
        execute.lpIDList = const_cast<ITEMIDLIST*>(data.Items().Lists()[i]);
        execute.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&execute)) outcome = HRESULT_FROM_WIN32(GetLastError());
    }
    return outcome;
}

struct AcrossFoldersCommand {
    const char16_t* verb;
    HRESULT (*carryOut)(ItemsData& data, HWND owner, HeldKeys keys);
};
constexpr AcrossFoldersCommand kCommands[] = {
    {u"copy", Copy}, {u"cut", Cut}, {u"delete", Delete}, {u"properties", Properties},
    {u"open", Open},
};

}  // namespace

HRESULT CreateResultsFolder(ITEMIDLIST** lists, int16_t count, ComPtr<IShellFolder>* folder,
                            const ITEMIDLIST* const** children) {
    ResultsFolder* results = new (std::nothrow) ResultsFolder();
    if (!results) return E_OUTOFMEMORY;
    *folder = static_cast<IShellFolder*>(results);
    results->Release();  // *folder holds its one reference
    for (int16_t i = 0; i < count; ++i) {
        ITEMIDLIST* list = lists[i];
        lists[i] = nullptr;
        if (!results->items.Add(list)) return E_OUTOFMEMORY;
    }
    *children = results->items.Lists();
    return S_OK;
}

namespace {

ResultsFolder* AsResultsFolder(IShellFolder* folder, ComPtr<IShellFolder>* held) {
    if (!folder || FAILED(folder->QueryInterface(IID_ResultsFolder,
                                                 reinterpret_cast<void**>(held->GetAddressOf())))) {
        return nullptr;
    }
    return static_cast<ResultsFolder*>(held->Get());
}

}  // namespace

void CloseResultsFolder(IShellFolder* folder) {
    ComPtr<IShellFolder> held;
    if (ResultsFolder* results = AsResultsFolder(folder, &held)) results->items.Clear();
}

bool CarryOutAcrossFolders(IShellFolder* folder, std::u16string_view verb, HWND owner,
                           HeldKeys keys, HRESULT* result) {
    ComPtr<IShellFolder> held;
    ResultsFolder* results = AsResultsFolder(folder, &held);
    if (!results) return false;
    for (const AcrossFoldersCommand& command : kCommands) {
        if (!core::IsSameVerb(verb, command.verb)) continue;
        const auto& items = results->items;
        ComPtr<IDataObject> data;
        *result = ItemsData::Create(items.Count(), items.Lists(), data.GetAddressOf());
        if (SUCCEEDED(*result)) {
            *result = command.carryOut(*static_cast<ItemsData*>(data.Get()), owner, keys);
        }
        return true;
    }
    return false;
}

}  // namespace kelvo
