// SPDX-License-Identifier: MIT
// The stand-ins of ShellFakes.h.
#include "ShellFakes.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "ForwardingFolder.h"
#include "MenuDriver.h"
#include "ModuleState.h"
#include "mMenuDefs.h"
#include "mWndProc.h"

namespace kelvo::testing {

using Microsoft::WRL::ComPtr;

// Null gives an empty vector, while a valid list without items gives its two terminator bytes, so
// a recorded request keeps the two apart.
std::vector<uint8_t> ListBytes(const ITEMIDLIST* list) {
    if (!list) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(list);
    return std::vector<uint8_t>(bytes, bytes + ILGetSize(list));
}

// ---------------------------------------------------------------------------------------------
// FakeMenuHandler

STDMETHODIMP FakeMenuHandler::QueryInterface(REFIID iid, void** object) {
    // The two later interfaces are offered only when the test allows it, so the handler can pose
    // as one that knows just IContextMenu. A single pointer serves for all of them, because
    // IContextMenu3 derives from IContextMenu2 and that from IContextMenu.
    if (iid == IID_IUnknown || iid == IID_IContextMenu ||
        (iid == IID_IContextMenu2 && offersContextMenu2) ||
        (iid == IID_IContextMenu3 && offersContextMenu3)) {
        *object = static_cast<IContextMenu3*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Reads the thread's ModuleState to tell whether this handler is the one behind the menu now
// shown. A missing state, no shown menu or no built menu all give false. It is taken at the moment
// of each call, since the answer changes as menus open and close.
bool FakeMenuHandler::IsActive() const {
    ModuleState* state = CurrentModuleState();
    const BuiltMenu* shown = state && state->shownMenu ? state->shownMenu->menu : nullptr;
    return shown && shown->TakesMenuMessages() &&
           shown->Handler() == static_cast<const IContextMenu*>(this);
}

namespace {

// Offsets share one numbering across all submenus, as `first` is passed down unchanged: with first
// = 100, a nested command of offset 3 gets the id 103. For an entry with a submenu the offset is
// not used.
void AddCommands(HMENU menu, const std::vector<FakeMenuHandler::Command>& commands, UINT first,
                 bool ignoresRange) {
    for (const FakeMenuHandler::Command& command : commands) {
        if (!command.submenu.empty()) {
            HMENU sub = CreatePopupMenu();
            AddCommands(sub, command.submenu, first, ignoresRange);
            // MF_POPUP makes the submenu part of its parent, so destroying the parent destroys it
            // too and no separate clean-up is needed.
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), command.text.c_str());
        } else {
            // With ignoresRange the bare offset becomes the id, which imitates a handler that pays
            // no regard to the range it was given.
            const UINT id = ignoresRange ? command.offset : first + command.offset;
            AppendMenuW(menu, MF_STRING, id, command.text.c_str());
        }
    }
}

}  // namespace

STDMETHODIMP FakeMenuHandler::QueryContextMenu(HMENU menu, UINT index, UINT first, UINT last,
                                               UINT flags) {
    // Recorded before the failure check, so a refused query is logged as well.
    queries.push_back({menu, index, first, last, flags, IsActive()});
    if (FAILED(queryResult)) return queryResult;
    AddCommands(menu, commands, first, ignoresRange);
    // Returns exactly what the test set. A real handler reports the number of ids it used through
    // this code; here nothing is computed from the commands added.
    return queryResult;
}

const FakeMenuHandler::Command* FakeMenuHandler::CommandAt(
    UINT offset, const std::vector<Command>& within) const {
    // Uses the range of the latest query, so an offset is understood relative to the menu built
    // last. Before any query the base is 0.
    const UINT first = queries.empty() ? 0 : queries.back().first;
    for (const Command& command : within) {
        if (!command.submenu.empty()) {
            // Both sides are compared as menu ids. With first = 100 and ignoresRange set, a
            // command whose offset is 105 has the id 105 and is therefore found by asking for
            // offset 5.
            if (const Command* inner = CommandAt(offset, command.submenu)) return inner;
        } else if ((ignoresRange ? command.offset : first + command.offset) == first + offset) {
            return &command;
        }
    }
    return nullptr;
}

// Writes the verb as lstrcpyn would: cut to the buffer, always terminated.
STDMETHODIMP FakeMenuHandler::GetCommandString(UINT_PTR offset, UINT form, UINT* reserved,
                                               CHAR* buffer, UINT capacity) {
    commandStringCalls.push_back({offset, form, reserved == nullptr});
    if (FAILED(commandStringResult)) return commandStringResult;
    if (form == GCS_HELPTEXTW || form == GCS_HELPTEXTA) {
        const Command* command = CommandAt(static_cast<UINT>(offset), commands);
        // Help text is decided per command: an unknown offset and a form this command does not
        // offer give the same E_NOTIMPL.
        if (!command || !command->helpForms.count(form)) return E_NOTIMPL;
        // Has to come before the subtraction below, where a capacity of 0 would wrap round to a
        // huge unsigned number and remove the bound.
        if (capacity == 0) return E_INVALIDARG;
        // Cut at the bound, as lstrcpyn does.
        const size_t length = std::min<size_t>(command->helpText.size(), capacity - 1);
        // The loop runs one step past the text to write the terminator. Five characters into a
        // capacity of 4 give length 3: three characters, then the zero in the last place.
        for (size_t i = 0; i <= length; ++i) {
            const wchar_t c = i < length ? command->helpText[i] : L'\0';
            if (form == GCS_HELPTEXTW) {
                // The buffer is declared as CHAR* for both forms; for the wide ones it really
                // holds wchar_t, and the capacity counts characters, not bytes.
                reinterpret_cast<wchar_t*>(buffer)[i] = c;
            } else {
                buffer[i] = static_cast<char>(c);
            }
        }
        return S_OK;
    }
    // For verbs the form is checked first, so an unsupported form gives E_NOTIMPL even for an
    // unknown offset, while an unknown offset in a supported form gives E_INVALIDARG.
    if (!verbForms.count(form)) return E_NOTIMPL;
    const Command* command = CommandAt(static_cast<UINT>(offset), commands);
    if (!command || capacity == 0) return E_INVALIDARG;
    const size_t length = std::min<size_t>(command->verb.size(), capacity - 1);
    for (size_t i = 0; i <= length; ++i) {
        const char c = i < length ? command->verb[i] : '\0';
        if (form == GCS_VERBW) {
            reinterpret_cast<wchar_t*>(buffer)[i] = static_cast<wchar_t>(c);
        } else {
            buffer[i] = c;
        }
    }
    return S_OK;
}

STDMETHODIMP FakeMenuHandler::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    Invocation invocation = {};
    // Copies the bytes of the record only. Strings it points to still belong to the caller and may
    // be gone when a test looks at the invocation.
    std::memcpy(&invocation.record, info, sizeof invocation.record);
    invocation.wasActive = IsActive();
    // Taken during the call, because a later look would not show whether the menu of the last
    // query still existed when the command ran.
    invocation.menuAlive = !queries.empty() && IsMenu(queries.back().menu);
    invocations.push_back(invocation);
    if (log) log->push_back({Event::Invoked, this});
    return invokeResult;
}

// ---------------------------------------------------------------------------------------------
// Wrapped folders

namespace {

// The script is held by reference and shared with every folder bound from this one, so a test
// steers and reads the whole tree in one place. It has to outlive them all.
class WrappedFolder final : public ForwardingFolder {
  public:
    WrappedFolder(ComPtr<IShellFolder> inner, FolderScript& script)
        : ForwardingFolder(std::move(inner)), script_(script) {}


    STDMETHODIMP ParseDisplayName(HWND owner, IBindCtx* context, LPWSTR name, ULONG* eaten,
                                  PIDLIST_RELATIVE* list, ULONG* attributes) override {
        const std::wstring path = name ? name : L"";
        HRESULT result = E_FAIL;
        // The order decides: a path listed as unparsable fails even if an override exists, and an
        // override that returns null leaves the path to the real folder.
        if (script_.unparsable.count(path)) {
            *list = nullptr;
        } else if (ITEMIDLIST* made =
                       script_.parseOverride ? script_.parseOverride(path) : nullptr) {
            *list = made;
            result = S_OK;
        } else {
            result = inner_->ParseDisplayName(owner, context, name, eaten, list, attributes);
        }
        // Logs the pointer itself, so that a later Freed event with the same pointer can be
        // matched to this parse.
        if (result == S_OK && script_.log) script_.log->push_back({Event::Parsed, *list});
        return result;
    }
    STDMETHODIMP BindToObject(PCUIDLIST_RELATIVE list, IBindCtx* context, REFIID iid,
                              void** object) override {
        *object = nullptr;
        if (script_.failBind) return E_FAIL;
        ComPtr<IShellFolder> child;
        // The real child is bound as IShellFolder, since that is what can be wrapped; the
        // interface the caller wanted is then asked of the wrapper.
        HRESULT result = inner_->BindToObject(list, context, IID_IShellFolder,
                                              reinterpret_cast<void**>(child.GetAddressOf()));
        if (FAILED(result)) return result;
        // The temporary returned by WrapFolder drops its reference at the end of this statement,
        // which leaves the caller with just the one from QueryInterface. If that fails, the
        // wrapper is gone at once.
        return WrapFolder(std::move(child), script_)->QueryInterface(iid, object);
    }
    STDMETHODIMP CompareIDs(LPARAM column, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override {
        script_.comparisons.emplace_back(ListBytes(a), ListBytes(b));
        // The comparison is recorded either way; a set compareResult merely replaces the real
        // folder's answer.
        if (script_.compareResult) return *script_.compareResult;
        return inner_->CompareIDs(column, a, b);
    }
    STDMETHODIMP GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY items, REFIID iid,
                               UINT* reserved, void** object) override {
        // A null `reserved` is recorded as 0xDEAD, so it can be told from a pointer to a zero.
        FolderScript::UIRequest request{owner, {}, iid, reserved ? *reserved : 0xDEADu};
        // The items are copied because the array and its lists belong to the caller and need not
        // outlast the call.
        for (UINT i = 0; i < count; ++i) request.items.push_back(ListBytes(items[i]));
        script_.uiRequests.push_back(std::move(request));
        *object = nullptr;
        if (FAILED(script_.uiResult)) return script_.uiResult;
        HRESULT result = script_.handler
                             ? script_.handler->QueryInterface(iid, object)
                             : inner_->GetUIObjectOf(owner, count, items, iid, reserved, object);
        if (FAILED(result)) return result;
        // Passes on a success code other than S_OK together with a valid object, so callers can be
        // tested against S_FALSE with a handler in hand.
        return script_.uiResult;
    }

    // The folder's own menu: the script's handler too, in place of the shell's.
    STDMETHODIMP CreateViewObject(HWND owner, REFIID iid, void** object) override {
        script_.viewRequests.push_back(FolderScript::ViewRequest{owner, iid});
        *object = nullptr;
        // A failing uiResult blocks this menu as it does the one for items. Its success codes are
        // not used here: the result comes from the handler or the real folder.
        if (FAILED(script_.uiResult)) return script_.uiResult;
        return script_.handler ? script_.handler->QueryInterface(iid, object)
                               : inner_->CreateViewObject(owner, iid, object);
    }

  private:
    FolderScript& script_;
};

}  // namespace

ComPtr<IShellFolder> WrapFolder(ComPtr<IShellFolder> inner, FolderScript& script) {
    // The new object already carries its first reference, so it is stored through the pointer's
    // address. Plain assignment would add a second one that nobody releases.
    ComPtr<IShellFolder> folder;
    *folder.GetAddressOf() = new WrappedFolder(std::move(inner), script);  // its first reference
    return folder;
}

// ---------------------------------------------------------------------------------------------
// FakeMalloc

STDMETHODIMP FakeMalloc::QueryInterface(REFIID iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IMalloc) {
        *object = static_cast<IMalloc*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(void*) FakeMalloc::Alloc(SIZE_T bytes) {
    // Null is how an IMalloc reports that it is out of memory. Refused requests are not logged, so
    // each Allocated event names a real block.
    if (refuse) return nullptr;
    void* block = CoTaskMemAlloc(bytes);
    if (block && log) log->push_back({Event::Allocated, block});
    return block;
}

STDMETHODIMP_(void*) FakeMalloc::Realloc(void* block, SIZE_T bytes) {
    return refuse ? nullptr : CoTaskMemRealloc(block, bytes);
}

STDMETHODIMP_(void) FakeMalloc::Free(void* block) {
    // Logged before the block goes, and for null as well. `refuse` has no effect here, so blocks
    // obtained earlier can still be freed.
    if (log) log->push_back({Event::Freed, block});
    CoTaskMemFree(block);
}

STDMETHODIMP_(SIZE_T) FakeMalloc::GetSize(void* block) {
    ComPtr<IMalloc> task;
    return SUCCEEDED(CoGetMalloc(1, &task)) ? task->GetSize(block) : 0;
}

STDMETHODIMP_(int) FakeMalloc::DidAlloc(void* block) {
    ComPtr<IMalloc> task;
    // Falls back to -1, the answer IMalloc defines for "cannot tell".
    return SUCCEEDED(CoGetMalloc(1, &task)) ? task->DidAlloc(block) : -1;
}

// ---------------------------------------------------------------------------------------------
// FakePlatform

HRESULT FakePlatform::SHGetDesktopFolder(IShellFolder** folder) {
    if (!wrapDesktop) return Platform::SHGetDesktopFolder(folder);
    *folder = nullptr;
    ComPtr<IShellFolder> real;
    const HRESULT result = Platform::SHGetDesktopFolder(&real);
    // Anything but S_OK from the real shell is passed on with *folder still null, so nothing gets
    // wrapped on a failure.
    if (result != S_OK) return result;
    *folder = WrapFolder(std::move(real), folders).Detach();
    return S_OK;
}

HRESULT FakePlatform::SHGetMalloc(IMalloc** out) {
    if (!allocator) return Platform::SHGetMalloc(out);
    // The caller releases what it receives, so it must be given a reference of its own.
    allocator->AddRef();
    *out = allocator;
    return S_OK;
}

HRESULT FakePlatform::ScreenTwipsPerPixelX(double* value) {
    // Counted before the failure check, so failed reads are included. A failing twipsResult also
    // wins over a value the test has set; with neither, the real screen answers.
    ++twipsReadsX;
    if (FAILED(twipsResult)) return twipsResult;
    if (!twipsPerPixelX) return Platform::ScreenTwipsPerPixelX(value);
    *value = *twipsPerPixelX;
    return S_OK;
}

HRESULT FakePlatform::ScreenTwipsPerPixelY(double* value) {
    ++twipsReadsY;
    if (FAILED(twipsResult)) return twipsResult;
    if (!twipsPerPixelY) return Platform::ScreenTwipsPerPixelY(value);
    *value = *twipsPerPixelY;
    return S_OK;
}

BOOL FakePlatform::ClientToScreen(HWND window, POINT* point) {
    // The point is converted in place, so the client coordinates have to be saved before the call.
    clientToScreenPoints.push_back(*point);
    return Platform::ClientToScreen(window, point);
}

LONG_PTR FakePlatform::SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    if (index == GWLP_WNDPROC) {
        // Whatever is not MenuOwnerWndProc counts as putting the earlier procedure back. Changes
        // to other window values pass through without a log entry.
        const bool installing = value == reinterpret_cast<LONG_PTR>(&MenuOwnerWndProc);
        log.push_back({installing ? Event::Subclass : Event::Unsubclass, window});
    }
    return Platform::SetWindowLongPtrA(window, index, value);
}

SHORT FakePlatform::GetKeyState(int key) {
    SHORT state = 0;
    // An unset keysDown means the real keyboard; a set but empty one means that no key is held.
    if (!keysDown) {
        state = Platform::GetKeyState(key);
    } else if (keysDown->count(key)) {
        // As a SHORT this value is negative, and that sign is what the recorded `state < 0` tests.
        state = static_cast<SHORT>(0x8000);  // the high bit: held
    }
    keyReads.push_back({key, state < 0});
    return state;
}

HMENU FakePlatform::CreatePopupMenu() {
    if (refuseMenu) return nullptr;
    HMENU menu = Platform::CreatePopupMenu();
    if (menu) {
        ++menusMade;
        // The handle stays in this set until DestroyMenu removes it, so whatever is left at the
        // end of a test was not destroyed through the platform.
        liveMenus.insert(menu);
    }
    return menu;
}

BOOL FakePlatform::InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
    Insertion insertion{item, byPosition, {}, {}};
    // cbSize says how much of the record the caller really has. Copying no more than that keeps
    // the read inside it; a size larger than the copy's own leaves the copy zeroed.
    std::memcpy(&insertion.info, info, info->cbSize <= sizeof insertion.info ? info->cbSize : 0);
    // The text is copied separately, because the saved record holds only the caller's pointer.
    if (info->dwTypeData) insertion.text = info->dwTypeData;
    insertions.push_back(insertion);
    return Platform::InsertMenuItemA(menu, item, byPosition, info);
}

BOOL FakePlatform::TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                                  const RECT* ignored) {
    LONG first = 0;
    // Just the first LONG of the rectangle is read, through memcpy, to record what the caller left
    // there.
    if (ignored) std::memcpy(&first, ignored, sizeof first);
    trackings.push_back({menu, flags, x, y, reserved, owner, ignored != nullptr, first});
    log.push_back({Event::Tracked, menu});
    // A set `track` takes the place of the modal menu loop, and its return value is passed on as
    // the result. The Tracked event is already logged, so whatever happens inside comes after it.
    if (track) return static_cast<BOOL>(track(menu));
    return Platform::TrackPopupMenu(menu, flags, x, y, reserved, owner, ignored);
}

BOOL FakePlatform::GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info) {
    ItemInfoRead read{item, byPosition, {}, true};
    std::memcpy(&read.info, info, info->cbSize <= sizeof read.info ? info->cbSize : 0);
    if (info->dwTypeData) {
        // Checks all cch characters before the call below can write to them; one non-zero
        // character shows that the caller did not clear its buffer.
        for (UINT i = 0; i < info->cch; ++i) {
            if (info->dwTypeData[i] != 0) read.bufferZeroed = false;
        }
    }
    itemInfoReads.push_back(read);
    if (menuItemInfo) return menuItemInfo(menu, item, byPosition, info);
    return Platform::GetMenuItemInfoA(menu, item, byPosition, info);
}

BOOL FakePlatform::DestroyMenu(HMENU menu) {
    // Removed and logged whatever the real call returns, so the log shows the order of attempts to
    // destroy.
    liveMenus.erase(menu);
    log.push_back({Event::MenuDestroyed, menu});
    return Platform::DestroyMenu(menu);
}

// Searches depth first in menu order and returns the first command whose text matches exactly. 0
// means not found, so a command with the id 0 cannot be told from a missing one.
UINT FindCommand(HMENU menu, const std::wstring& text) {
    for (const MenuEntry& entry : ReadMenuEntries(menu)) {
        if (entry.subMenu) {
            if (UINT inner = FindCommand(entry.subMenu, text)) return inner;
        } else if (!entry.separator && entry.text == text) {
            return entry.id;
        }
    }
    return 0;
}

}  // namespace kelvo::testing
