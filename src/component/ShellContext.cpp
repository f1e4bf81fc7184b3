// SPDX-License-Identifier: MIT
// The six flag properties over the thread's CommandFlags and what the last request chose, and the
// entry points: ShellContextMenu (1.0), ShowMenu and ShowFolderMenu (1.1). Each reads its own
// arguments into one MenuRequest (the point in screen pixels, the caller's paths as item ID lists
// of one folder or the folder itself, the options); one road then shows the menu on its owner
// (the host's window subclassed, or a window of the component's own), and every list is freed
// again whichever way the request ends.
#include "ShellContext.h"

#include <wrl/client.h>

#include <memory>
#include <new>

#include "CommandFlags.h"
#include "ItemIdList.h"
#include "MenuArguments.h"
#include "ModuleState.h"
#include "PathArray.h"
#include "Platform.h"
#include "Twips.h"
#include "mArguments.h"
#include "mMenuDefs.h"
#include "mShellDefs.h"
#include "mWndProc.h"

namespace kelvo {

namespace {

using Microsoft::WRL::ComPtr;
using FlagMember = int16_t core::CommandFlags::*;

HRESULT GetFlag(FlagMember flag, VARIANT_BOOL* value) {
    if (!value) return E_POINTER;
    ModuleState* state = CurrentModuleState();
    if (!state) return E_OUTOFMEMORY;
    *value = state->flags.*flag;
    return S_OK;
}

// The value is stored as it comes: a put of 1 reads back as 1.
HRESULT PutFlag(FlagMember flag, VARIANT_BOOL value) {
    ModuleState* state = CurrentModuleState();
    if (!state) return E_OUTOFMEMORY;
    state->flags.*flag = value;
    return S_OK;
}

// The copies of the caller's paths; a null entry is an empty path.
class PathCopies {
  public:
    bool Allocate(int16_t count) {
        paths_.reset(new (std::nothrow) BSTR[count]());
        count_ = paths_ ? count : 0;
        return paths_ != nullptr;
    }
    ~PathCopies() {
        for (int16_t i = 0; i < count_; ++i) SysFreeString(paths_[i]);
    }
    BSTR& operator[](int16_t i) { return paths_[i]; }
    // The path for the shell: never null.
    const wchar_t* Text(int16_t i) const { return paths_[i] ? paths_[i] : L""; }

  private:
    std::unique_ptr<BSTR[]> paths_;
    int16_t count_ = 0;
};

// Twips to pixels for one axis: the coordinate in pixels, client-relative.
HRESULT ToPixels(double twips, HRESULT (Platform::*readTwipsPerPixel)(double*), LONG* pixels) {
    double twipsPerPixel = 0;
    const HRESULT read = (CurrentPlatform().*readTwipsPerPixel)(&twipsPerPixel);
    if (FAILED(read)) return read;
    const core::Fallible<int32_t> converted = core::TwipsToPixels(twips, twipsPerPixel);
    if (converted.Failed()) return RaiseAutomationError(converted.error);
    *pixels = converted.value;
    return S_OK;
}

core::PathArrayShape ShapeOf(const SAFEARRAY* array) {
    core::PathArrayShape shape;
    if (!array) return shape;
    shape.exists = true;
    shape.dimensions = array->cDims;
    if (array->cDims == 1) {
        shape.lowerBound = array->rgsabound[0].lLbound;
        shape.elementCount = array->rgsabound[0].cElements;
    }
    return shape;
}

// Copies the caller's paths, elements 0 to the upper bound. The count has been checked against
// the shape.
HRESULT CopyPaths(SAFEARRAY* array, const core::PathArrayShape& shape, int16_t count,
                  PathCopies& copies) {
    // Only a string array holds what the copies are read as. An array laid out by hand marks its
    // strings with FADF_BSTR and stores no type, so SafeArrayGetVartype knows none for it.
    VARTYPE type = VT_BSTR;
    if (!(array->fFeatures & FADF_BSTR)) {
        const HRESULT typed = SafeArrayGetVartype(array, &type);
        if (FAILED(typed)) return typed;
    }
    if (type != VT_BSTR || array->cbElements != sizeof(BSTR)) return DISP_E_TYPEMISMATCH;
    if (!copies.Allocate(count)) return E_OUTOFMEMORY;

    const HRESULT locked = SafeArrayLock(array);
    if (FAILED(locked)) return locked;
    const BSTR* elements = static_cast<const BSTR*>(array->pvData);
    HRESULT result = S_OK;
    for (int16_t i = 0; i < count; ++i) {
        const BSTR element = elements[core::StorageIndexOfPath(shape, i)];
        const UINT length = SysStringLen(element);
        if (length == 0) continue;  // null and empty alike
        copies[i] = SysAllocStringLen(element, length);
        if (!copies[i]) {
            result = E_OUTOFMEMORY;
            break;
        }
    }
    SafeArrayUnlock(array);
    return result;
}

// What the last request reported: cleared as a request that shows a menu or carries out a command
// begins (before everything, so that every end of this one leaves it cleared), kept by one that
// builds a menu as data.
enum class LastReport { Cleared, Kept };

// The request's state, its thread's, resolved once as the request begins and handed down the
// road from here. Error 5 while a menu of the thread is up that the request may not start beside
// (`exclusive`: every request but the 1.0 call's); E_OUTOFMEMORY when a request that reports
// finds no state (one that keeps the report needs none).
HRESULT BeginRequest(bool exclusive, LastReport report, ModuleState** state) {
    *state = CurrentModuleState();
    if (*state && !RequestMayStart(**state, exclusive)) {
        return RaiseArgumentError(core::ArgumentProblem::MenuAlreadyShown);
    }
    if (report == LastReport::Kept) return S_OK;
    if (!*state) return E_OUTOFMEMORY;
    (*state)->flags.Clear();
    (*state)->chosen.Clear();
    return S_OK;
}

// The host's window whatever it is, as the 1.0 call has always taken it (marked "OldWndProc", a
// refused subclass reported in a message box, the menu shown all the same); the host's window
// when it can be subclassed, unmarked and quietly, else one of the component's own; or the
// component's own.
enum class MenuOwnerKind { AnyHostWindow, HostWindow, OwnWindow };

// The one road every request takes once it is described: the menu shown, tracked, sorted and
// carried out on its owner, which is subclassed only around the display and restored before any
// list is freed.
HRESULT ShowOnOwner(ModuleState& state, MenuOwnerKind kind, HWND hostWindow,
                    const MenuRequest& request) {
    if (kind != MenuOwnerKind::OwnWindow) {
        ScopedSubclass subclass(state, hostWindow,
                                kind == MenuOwnerKind::AnyHostWindow
                                    ? ScopedSubclass::Kind::Marked
                                    : ScopedSubclass::Kind::Unmarked);
        if (subclass.Subclassed() || kind == MenuOwnerKind::AnyHostWindow) {
            ShowShellMenu(state, hostWindow, request);
            return S_OK;
        }
    }
    ScopedOwnWindow ownWindow;
    if (!ownWindow.Window()) return ownWindow.Failure();
    ScopedSubclass subclass(state, ownWindow.Window(), ScopedSubclass::Kind::Unmarked);
    ShowShellMenu(state, ownWindow.Window(), request);
    return S_OK;
}

// The owner a 1.1 request takes: the host's window when it belongs to this thread, whose modal
// loop delivers its messages; otherwise (none, or another thread's) a window of its own.
MenuOwnerKind OwnerKindFor(HWND hostWindow) {
    if (!hostWindow) return MenuOwnerKind::OwnWindow;
    return CurrentPlatform().GetWindowThreadProcessId(hostWindow, nullptr) == GetCurrentThreadId()
               ? MenuOwnerKind::HostWindow
               : MenuOwnerKind::OwnWindow;
}

// The 1.1 point in screen pixels: the cursor's, or the caller's in pixels or twips, relative to
// the host window's client area (to the screen without one).
HRESULT RequestPoint(double x, double y, uint32_t options, HWND hostWindow, POINT* point) {
    Platform& platform = CurrentPlatform();
    if (options & core::MenuOptionAtCursor) {
        if (platform.GetCursorPos(point)) return S_OK;
        const DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    if (options & core::MenuOptionPixels) {
        const core::Fallible<int32_t> px = core::RoundToInt32(x);
        const core::Fallible<int32_t> py = core::RoundToInt32(y);
        if (px.Failed()) return RaiseAutomationError(px.error);
        if (py.Failed()) return RaiseAutomationError(py.error);
        *point = POINT{px.value, py.value};
    } else {
        HRESULT result = ToPixels(x, &Platform::ScreenTwipsPerPixelX, &point->x);
        if (FAILED(result)) return result;
        result = ToPixels(y, &Platform::ScreenTwipsPerPixelY, &point->y);
        if (FAILED(result)) return result;
    }
    if (hostWindow) platform.ClientToScreen(hostWindow, point);
    return S_OK;
}

// What both 1.1 entry points read alike: the options, the host's items, the owner and the point.
struct SharedArguments {
    MenuVerbs verbs = MenuVerbs::Normal;
    bool shiftHeld = false;  // as the request began
    uint32_t options = 0;
    StringList hostItems{true};
    HWND hostWindow = nullptr;
    POINT point{};
};

// Whether a request reads the keys held as it begins: the requests that show a menu or carry out a
// command do, as the user asked for them with the keys as they are; a menu built as data does not,
// since it may be built ahead of time, and depends on its arguments alone (smoExtendedVerbs asks
// for what Shift would).
enum class HeldKeysRead { AsRequestBegins, Never };

// The options and the host's items, which every 1.1 and 1.2 request reads first.
HRESULT ReadMenuContent(LONG options, const VARIANT& hostItems, SharedArguments* shared,
                        HeldKeysRead keys = HeldKeysRead::AsRequestBegins) {
    // Shift is read as the request begins, when the user asked for the menu.
    shared->shiftHeld =
        keys == HeldKeysRead::AsRequestBegins && MenuVerbsOfHeldKeys() == MenuVerbs::Extended;
    shared->verbs = shared->shiftHeld ? MenuVerbs::Extended : MenuVerbs::Normal;
    const core::ArgumentProblem optionProblem = core::CheckMenuOptions(options);
    if (optionProblem != core::ArgumentProblem::None) return RaiseArgumentError(optionProblem);
    shared->options = static_cast<uint32_t>(options);
    // A host that builds its menu ahead of time cannot hold Shift: it asks for the verbs instead.
    if (shared->options & core::MenuOptionExtendedVerbs) shared->verbs = MenuVerbs::Extended;
    return ReadStringList(hostItems, core::StringListRole::HostItems, &shared->hostItems);
}

HRESULT ReadSharedArguments(double x, double y, const VARIANT& hWnd, LONG options,
                            const VARIANT& hostItems, SharedArguments* shared) {
    HRESULT result = ReadMenuContent(options, hostItems, shared);
    if (FAILED(result)) return result;
    result = ReadOwnerWindow(hWnd, &shared->hostWindow);
    if (FAILED(result)) return result;
    return RequestPoint(x, y, shared->options, shared->hostWindow, &shared->point);
}

// The request as the options describe it, exclusive while its menu is up; the caller adds the
// folder and its items.
MenuRequest RequestOf(const SharedArguments& shared, MenuObserver* observer) {
    const uint32_t options = shared.options;
    MenuRequest request;
    request.screenPoint = shared.point;
    request.queryFlags = QueryFlagsFor(options & core::MenuOptionExplore,
                                       options & core::MenuOptionRename, shared.verbs);
    request.newTabItem = options & core::MenuOptionNewTab;
    request.burnItem = options & core::MenuOptionBurn;
    request.hostItems = HostItemTexts{shared.hostItems.Texts(), shared.hostItems.Count()};
    request.renameByHost = options & core::MenuOptionRename;
    request.withholdRename = !request.renameByHost;
    request.exclusive = true;
    request.observer = observer;
    return request;
}

// The items of a 1.1 request, all in one folder: the folder, every path's absolute list and its
// last item as a one-item list. Declared so that the one-item lists go first, then the absolute
// lists, then the folder.
struct FolderItems {
    ComPtr<IShellFolder> folder;
    ItemIDListArray absoluteLists;
    ItemIDListArray oneItemLists;
    int16_t count = 0;
};

// Every path must name an item, and every item lie in the first one's folder: a path that does
// not is an error, never left out, since the host would act on a selection the menu did not
// show. `paths` holds 1 to 32767 strings.
HRESULT SelectFolderItems(const StringList& paths, HWND owner, FolderItems* items) {
    const int16_t count = static_cast<int16_t>(paths.Count());
    if (!items->absoluteLists.Allocate(count) || !items->oneItemLists.Allocate(count)) {
        return E_OUTOFMEMORY;
    }
    items->count = count;
    const auto subject = [&](int16_t i) {
        return std::u16string_view(reinterpret_cast<const char16_t*>(paths.Text(i)),
                                   static_cast<size_t>(lstrlenW(paths.Text(i))));
    };
    for (int16_t i = 0; i < count; ++i) {
        items->absoluteLists[i] = ParsePathToIDList(owner, paths.Text(i));
        if (!items->absoluteLists[i] || core::IsDesktopList(items->absoluteLists[i])) {
            return RaiseArgumentError(core::ArgumentProblem::PathNotFound, subject(i));
        }
    }
    items->folder = BindParentFolder(items->absoluteLists[0]);
    if (!items->folder) return RaiseArgumentError(core::ArgumentProblem::PathNotFound, subject(0));
    BoundFolderTest boundFolder(items->absoluteLists[0]);
    for (int16_t i = 0; i < count; ++i) {
        if (i > 0 && !boundFolder.Holds(items->absoluteLists[i])) {
            return RaiseArgumentError(core::ArgumentProblem::SeveralFolders, subject(i));
        }
        const core::Fallible<ITEMIDLIST*> copy = CopyOneItemID(items->absoluteLists[i], -1);
        if (copy.Failed()) return RaiseAutomationError(copy.error);
        if (!copy.value) return E_OUTOFMEMORY;
        items->oneItemLists[i] = copy.value;
    }
    return S_OK;
}

// Reads Paths and selects their items into `items`; S_OK with no items for an empty list, which
// every request that takes Paths treats as no request.
HRESULT ReadFolderItems(const VARIANT& paths, HWND owner, FolderItems* items) {
    StringList pathList;
    const HRESULT result = ReadStringList(paths, core::StringListRole::Paths, &pathList);
    if (FAILED(result)) return result;
    if (pathList.Count() == 0) return S_OK;
    return SelectFolderItems(pathList, owner, items);
}

// Points the request at the items (which must outlive it).
void UseFolderItems(FolderItems& items, MenuRequest* request) {
    request->folder = items.folder.Get();
    request->itemCount = items.count;
    request->itemLists = const_cast<const ITEMIDLIST* const*>(&items.oneItemLists[0]);
}

// The folder of ShowFolderMenu's kind of request, or its argument error.
HRESULT BindRequestFolder(HWND owner, BSTR folder, ComPtr<IShellFolder>* shellFolder) {
    const std::u16string_view path(reinterpret_cast<const char16_t*>(folder), SysStringLen(folder));
    bool parsed = false;
    *shellFolder = BindFolderOfPath(owner, folder, &parsed);
    if (*shellFolder) return S_OK;
    return RaiseArgumentError(
        parsed ? core::ArgumentProblem::NotAFolder : core::ArgumentProblem::PathNotFound, path);
}

}  // namespace

HRESULT ShellContext::get_NewTabClick(VARIANT_BOOL* value) {
    return GetFlag(&core::CommandFlags::NewTabClick, value);
}
HRESULT ShellContext::put_NewTabClick(VARIANT_BOOL value) {
    return PutFlag(&core::CommandFlags::NewTabClick, value);
}
HRESULT ShellContext::get_BurnCDClick(VARIANT_BOOL* value) {
    return GetFlag(&core::CommandFlags::BurnCDClick, value);
}
HRESULT ShellContext::put_BurnCDClick(VARIANT_BOOL value) {
    return PutFlag(&core::CommandFlags::BurnCDClick, value);
}
HRESULT ShellContext::get_PasteClick(VARIANT_BOOL* value) {
    return GetFlag(&core::CommandFlags::PasteClick, value);
}
HRESULT ShellContext::put_PasteClick(VARIANT_BOOL value) {
    return PutFlag(&core::CommandFlags::PasteClick, value);
}
HRESULT ShellContext::get_DeleteClick(VARIANT_BOOL* value) {
    return GetFlag(&core::CommandFlags::DeleteClick, value);
}
HRESULT ShellContext::put_DeleteClick(VARIANT_BOOL value) {
    return PutFlag(&core::CommandFlags::DeleteClick, value);
}
HRESULT ShellContext::get_CutClick(VARIANT_BOOL* value) {
    return GetFlag(&core::CommandFlags::CutClick, value);
}
HRESULT ShellContext::put_CutClick(VARIANT_BOOL value) {
    return PutFlag(&core::CommandFlags::CutClick, value);
}
HRESULT ShellContext::get_CopyClick(VARIANT_BOOL* value) {
    return GetFlag(&core::CommandFlags::CopyClick, value);
}
HRESULT ShellContext::put_CopyClick(VARIANT_BOOL value) {
    return PutFlag(&core::CommandFlags::CopyClick, value);
}

HRESULT ShellContext::ShellContextMenu(SAFEARRAY** objlb, float* x, float* y, LONG* hWnd,
                                       VARIANT_BOOL* intFileFolder, VARIANT_BOOL* showBurnCDDVD,
                                       MenuObserver* observer) {
    ModuleState* state = nullptr;
    HRESULT result = BeginRequest(false, LastReport::Cleared, &state);
    if (FAILED(result)) return result;
    if (!x || !y || !hWnd || !intFileFolder || !showBurnCDDVD) return E_POINTER;
    // Shift is read as the request begins, when the user asked for the menu: parsing the paths,
    // or the message box of a failed subclass, may last until the keys have changed.
    const MenuVerbs verbs = MenuVerbsOfHeldKeys();
    const HWND window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(*hWnd));

    // The point: twips to pixels, then client to screen coordinates.
    POINT point = {};
    result = ReadTwipsPlace(*x, *y, window, &point);
    if (FAILED(result)) return result;

    // The paths, copied.
    SAFEARRAY* const array = objlb ? *objlb : nullptr;
    const core::PathArrayShape shape = ShapeOf(array);
    const core::Fallible<int16_t> counted = core::CountPathsToRead(shape);
    if (counted.Failed()) return RaiseAutomationError(counted.error);
    const int16_t count = counted.value;
    PathCopies paths;
    result = CopyPaths(array, shape, count, paths);
    if (FAILED(result)) return result;

    // An empty first path ends the request. The shell reads a path up to its first NUL, so a
    // first path that starts with one is as empty as a path of length 0: parsed, it would name My
    // Computer, which no host asked for.
    if (paths.Text(0)[0] == L'\0') return S_OK;

    // Every path becomes an absolute list, all parsed before any result is tested; without the
    // first the request ends. The owners are declared so that the one-item lists go first, then
    // the absolute lists, then the folder reference.
    ComPtr<IShellFolder> parentFolder;
    ItemIDListArray absoluteLists;
    if (!absoluteLists.Allocate(count)) return E_OUTOFMEMORY;
    for (int16_t i = 0; i < count; ++i) {
        absoluteLists[i] = ParsePathToIDList(window, paths.Text(i));
    }
    if (!absoluteLists[0]) return S_OK;

    // The folder that holds the first item: the menu is that folder's menu for its items.
    parentFolder = BindParentFolder(absoluteLists[0]);
    if (!parentFolder) return S_OK;

    // Each item as a one-item list; without the first the request ends. An overflow leaves by
    // the same road as the early ends: every list made so far is freed on the way out.
    ItemIDListArray oneItemLists;
    if (!oneItemLists.Allocate(count)) return E_OUTOFMEMORY;
    for (int16_t i = 0; i < count; ++i) {
        const core::Fallible<ITEMIDLIST*> copy = CopyOneItemID(absoluteLists[i], -1);
        if (copy.Failed()) return RaiseAutomationError(copy.error);
        oneItemLists[i] = copy.value;
    }
    if (!oneItemLists[0]) return S_OK;

    // The menu is handed only items that truly lie in the bound folder: a path that could not be
    // parsed would otherwise stand for the folder itself, and a path of another folder for a
    // same-named item of this one.
    std::unique_ptr<const ITEMIDLIST*[]> menuItems(new (std::nothrow) const ITEMIDLIST*[count]);
    if (!menuItems) return E_OUTOFMEMORY;
    int16_t menuItemCount = 0;
    menuItems[menuItemCount++] = oneItemLists[0];
    BoundFolderTest boundFolder(absoluteLists[0]);
    for (int16_t i = 1; i < count; ++i) {
        if (oneItemLists[i] && boundFolder.Holds(absoluteLists[i])) {
            menuItems[menuItemCount++] = oneItemLists[i];
        }
    }

    // The menu, on the host's window whatever it is.
    MenuRequest request;
    request.folder = parentFolder.Get();
    request.itemCount = menuItemCount;
    request.itemLists = menuItems.get();
    request.screenPoint = point;
    request.queryFlags = QueryFlagsFor(true, false, verbs);
    request.newTabItem = core::SwitchIsOn(*intFileFolder);
    request.burnItem = core::SwitchIsOn(*showBurnCDDVD);
    request.observer = observer;
    // A host that listens to the events is a 1.1 host: while its menu is up, nothing else starts.
    request.exclusive = observer != nullptr;
    ShowOnOwner(*state, MenuOwnerKind::AnyHostWindow, window, request);
    // The owners free what the request made as they go: one-item lists, absolute lists, folder,
    // paths.
    return S_OK;
}

HRESULT ShellContext::ShowMenu(const VARIANT& paths, double x, double y, const VARIANT& hWnd,
                               LONG options, const VARIANT& hostItems, MenuObserver* observer) {
    ModuleState* state = nullptr;
    HRESULT result = BeginRequest(true, LastReport::Cleared, &state);
    if (FAILED(result)) return result;
    // Every argument is judged before anything is shown; an empty list then ends the request.
    SharedArguments shared;
    result = ReadSharedArguments(x, y, hWnd, options, hostItems, &shared);
    if (FAILED(result)) return result;
    FolderItems items;
    result = ReadFolderItems(paths, shared.hostWindow, &items);
    if (FAILED(result) || items.count == 0) return result;

    MenuRequest request = RequestOf(shared, observer);
    UseFolderItems(items, &request);
    return ShowOnOwner(*state, OwnerKindFor(shared.hostWindow), shared.hostWindow, request);
}

HRESULT ShellContext::ShowFolderMenu(BSTR folder, double x, double y, const VARIANT& hWnd,
                                     LONG options, const VARIANT& hostItems,
                                     MenuObserver* observer) {
    ModuleState* state = nullptr;
    HRESULT result = BeginRequest(true, LastReport::Cleared, &state);
    if (FAILED(result)) return result;
    SharedArguments shared;
    result = ReadSharedArguments(x, y, hWnd, options, hostItems, &shared);
    if (FAILED(result)) return result;
    if (SysStringLen(folder) == 0) return S_OK;

    // The folder's own menu: its handler pastes into, and makes new items in, the folder it was
    // made for.
    ComPtr<IShellFolder> shellFolder;
    result = BindRequestFolder(shared.hostWindow, folder, &shellFolder);
    if (FAILED(result)) return result;
    MenuRequest request = RequestOf(shared, observer);
    request.folder = shellFolder.Get();
    return ShowOnOwner(*state, OwnerKindFor(shared.hostWindow), shared.hostWindow, request);
}

namespace {

// A kept menu: an empty one when the handler gives none, as the shown menu then shows nothing.
HRESULT BuildKeptMenu(const MenuRequest& request, BuiltMenuRef* menu) {
    const HRESULT result = BuiltMenu::Build(nullptr, request, nullptr, menu);
    return FAILED(result) ? result : S_OK;
}

std::u16string_view ViewOf(BSTR text) {
    return {reinterpret_cast<const char16_t*>(text), SysStringLen(text)};
}

// The item chosen as if in the shown menu, once it is known to be one that can be chosen.
HRESULT CarryOutItem(BuiltMenu& menu, MenuItemAt item, bool ofThisMenu, HWND owner, HeldKeys keys,
                     ModuleState& state) {
    const MenuItemFacts facts = ReadMenuItemFacts(menu, item);
    core::InvokedItemFacts invoked;
    invoked.ofThisMenu = ofThisMenu && facts.exists && menu.HoldsLevel(item.menu);
    invoked.isSeparator = facts.isSeparator;
    invoked.hasSubmenu = facts.submenu != nullptr;
    invoked.enabled = facts.enabled;
    const core::ArgumentProblem problem = core::CheckInvokedItem(invoked);
    if (problem != core::ArgumentProblem::None) {
        return RaiseArgumentError(problem, ShownItemText(item.menu, item.position).View());
    }
    ChosenItem chosen;
    chosen.commandId = facts.commandId;
    chosen.menu = item.menu;
    chosen.position = item.position;
    CarryOutChoice(menu, chosen, owner, keys, state);
    return S_OK;
}

// The item of the verb, chosen; for a request by verb (`orByName`) a verb that no item carries is
// handed to the handler by name, which some commands are reached by alone ("NewFolder"). Neither
// a "rename" (without its item the host cannot have asked for it) nor one of the four commands
// that set a flag is: a flag tells the host that the shell's item did its work, and some
// handlers (Wine's folder menu) answer S_OK to any verb by name, done or not.
HRESULT CarryOutVerb(BuiltMenu& menu, std::u16string_view verb, bool orByName, HWND owner,
                     HeldKeys keys, ModuleState& state) {
    if (verb.empty()) return RaiseArgumentError(core::ArgumentProblem::VerbMissing);
    MenuItemAt item;
    if (FindItemOfVerb(menu, verb, &item)) {
        return CarryOutItem(menu, item, true, owner, keys, state);
    }
    if (orByName && !core::IsRenameVerb(verb) &&
        core::ShellCommandOfVerb(verb) == core::ShellCommand::None &&
        CarryOutVerbByName(menu, verb, owner, keys, state)) {
        return S_OK;
    }
    return RaiseArgumentError(
        orByName ? core::ArgumentProblem::NoSuchVerb : core::ArgumentProblem::VerbNotInMenu, verb);
}

// What a request by verb reads before its items: the options, the window and the verb.
HRESULT ReadVerbRequest(LONG options, const VARIANT& hWnd, BSTR verb, SharedArguments* shared) {
    VARIANT noHostItems;
    VariantInit(&noHostItems);
    HRESULT result = ReadMenuContent(options, noHostItems, shared);
    if (FAILED(result)) return result;
    result = ReadOptionalOwnerWindow(hWnd, &shared->hostWindow);
    if (FAILED(result)) return result;
    if (SysStringLen(verb) == 0) return RaiseArgumentError(core::ArgumentProblem::VerbMissing);
    return S_OK;
}

// Builds the request's menu for the verb and carries it out, told of the keys held as the request
// began (it is the moment of the choice too).
HRESULT BuildAndCarryOutVerb(const MenuRequest& request, BSTR verb, const SharedArguments& shared,
                             ModuleState& state) {
    BuiltMenuRef menu;
    const HRESULT result = BuiltMenu::Build(shared.hostWindow, request, nullptr, &menu);
    if (FAILED(result)) return result;
    HeldKeys keys;
    keys.shift = shared.shiftHeld;
    keys.control = ControlHeldNow();
    return CarryOutVerb(*menu.Get(), ViewOf(verb), true, shared.hostWindow, keys, state);
}

}  // namespace

HRESULT ShellContext::GetMenu(const VARIANT& paths, LONG options, const VARIANT& hostItems,
                              BuiltMenuRef* menu) {
    if (!menu) return E_POINTER;
    menu->Reset();
    ModuleState* state = nullptr;
    HRESULT result = BeginRequest(true, LastReport::Kept, &state);
    if (FAILED(result)) return result;
    SharedArguments shared;
    result = ReadMenuContent(options, hostItems, &shared, HeldKeysRead::Never);
    if (FAILED(result)) return result;
    FolderItems items;
    result = ReadFolderItems(paths, nullptr, &items);
    if (FAILED(result)) return result;
    MenuRequest request = RequestOf(shared, nullptr);
    if (items.count > 0) UseFolderItems(items, &request);
    return BuildKeptMenu(request, menu);
}

HRESULT ShellContext::GetFolderMenu(BSTR folder, LONG options, const VARIANT& hostItems,
                                    BuiltMenuRef* menu) {
    if (!menu) return E_POINTER;
    menu->Reset();
    ModuleState* state = nullptr;
    HRESULT result = BeginRequest(true, LastReport::Kept, &state);
    if (FAILED(result)) return result;
    SharedArguments shared;
    result = ReadMenuContent(options, hostItems, &shared, HeldKeysRead::Never);
    if (FAILED(result)) return result;
    MenuRequest request = RequestOf(shared, nullptr);
    ComPtr<IShellFolder> shellFolder;
    if (SysStringLen(folder) > 0) {
        result = BindRequestFolder(nullptr, folder, &shellFolder);
        if (FAILED(result)) return result;
        request.folder = shellFolder.Get();
    }
    return BuildKeptMenu(request, menu);
}

HRESULT ShellContext::InvokeVerb(const VARIANT& paths, BSTR verb, const VARIANT& hWnd,
                                 LONG options) {
    ModuleState* state = nullptr;
    HRESULT result = BeginRequest(true, LastReport::Cleared, &state);
    if (FAILED(result)) return result;
    SharedArguments shared;
    result = ReadVerbRequest(options, hWnd, verb, &shared);
    if (FAILED(result)) return result;
    FolderItems items;
    result = ReadFolderItems(paths, shared.hostWindow, &items);
    if (FAILED(result) || items.count == 0) return result;
    MenuRequest request = RequestOf(shared, nullptr);
    UseFolderItems(items, &request);
    return BuildAndCarryOutVerb(request, verb, shared, *state);
}

HRESULT ShellContext::InvokeFolderVerb(BSTR folder, BSTR verb, const VARIANT& hWnd, LONG options) {
    ModuleState* state = nullptr;
    HRESULT result = BeginRequest(true, LastReport::Cleared, &state);
    if (FAILED(result)) return result;
    SharedArguments shared;
    result = ReadVerbRequest(options, hWnd, verb, &shared);
    if (FAILED(result)) return result;
    if (SysStringLen(folder) == 0) return S_OK;
    ComPtr<IShellFolder> shellFolder;
    result = BindRequestFolder(shared.hostWindow, folder, &shellFolder);
    if (FAILED(result)) return result;
    MenuRequest request = RequestOf(shared, nullptr);
    request.folder = shellFolder.Get();
    return BuildAndCarryOutVerb(request, verb, shared, *state);
}

HRESULT ReadRequestPlace(double x, double y, const VARIANT& hWnd, LONG options,
                         const VARIANT& hostItems, HWND* window, POINT* screenPoint) {
    SharedArguments shared;
    const HRESULT result = ReadSharedArguments(x, y, hWnd, options, hostItems, &shared);
    if (FAILED(result)) return result;
    *window = shared.hostWindow;
    *screenPoint = shared.point;
    return S_OK;
}

HRESULT ReadTwipsPlace(float x, float y, HWND window, POINT* screenPoint) {
    POINT point = {};
    HRESULT result = ToPixels(x, &Platform::ScreenTwipsPerPixelX, &point.x);
    if (FAILED(result)) return result;
    result = ToPixels(y, &Platform::ScreenTwipsPerPixelY, &point.y);
    if (FAILED(result)) return result;
    CurrentPlatform().ClientToScreen(window, &point);
    *screenPoint = point;
    return S_OK;
}

HRESULT CopyLegacyPaths(SAFEARRAY** objlb, VARIANT* paths) {
    VariantInit(paths);
    SAFEARRAY* const array = objlb ? *objlb : nullptr;
    const core::PathArrayShape shape = ShapeOf(array);
    const core::Fallible<int16_t> counted = core::CountPathsToRead(shape);
    if (counted.Failed()) return RaiseAutomationError(counted.error);
    PathCopies copies;
    HRESULT result = CopyPaths(array, shape, counted.value, copies);
    if (FAILED(result)) return result;
    const LONG count = copies.Text(0)[0] == L'\0' ? 0 : counted.value;
    SAFEARRAY* copied = count ? SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(count)) : nullptr;
    if (count && !copied) return E_OUTOFMEMORY;
    for (LONG i = 0; SUCCEEDED(result) && i < count; ++i) {
        BSTR text = SysAllocString(copies.Text(static_cast<int16_t>(i)));
        result = text ? SafeArrayPutElement(copied, &i, text) : E_OUTOFMEMORY;
        SysFreeString(text);
    }
    if (!count) {
        paths->bstrVal = SysAllocString(L"");
        if (!paths->bstrVal) return E_OUTOFMEMORY;
        paths->vt = VT_BSTR;
        return S_OK;
    }
    if (FAILED(result)) {
        SafeArrayDestroy(copied);
        return result;
    }
    paths->vt = VT_ARRAY | VT_BSTR;
    paths->parray = copied;
    return S_OK;
}

HRESULT InvokeMenuItem(BuiltMenu& menu, MenuItemAt item, bool ofThisMenu, const VARIANT& hWnd) {
    ModuleState* state = nullptr;
    HRESULT result = BeginRequest(true, LastReport::Cleared, &state);
    if (FAILED(result)) return result;
    HWND owner = nullptr;
    result = ReadOptionalOwnerWindow(hWnd, &owner);
    if (FAILED(result)) return result;
    return CarryOutItem(menu, item, ofThisMenu, owner, KeysHeldNow(), *state);
}

HRESULT InvokeMenuVerb(BuiltMenu& menu, BSTR verb, const VARIANT& hWnd) {
    ModuleState* state = nullptr;
    HRESULT result = BeginRequest(true, LastReport::Cleared, &state);
    if (FAILED(result)) return result;
    HWND owner = nullptr;
    result = ReadOptionalOwnerWindow(hWnd, &owner);
    if (FAILED(result)) return result;
    return CarryOutVerb(menu, ViewOf(verb), false, owner, KeysHeldNow(), *state);
}

namespace {

HRESULT CopyToBstr(const wchar_t* text, BSTR* value) {
    if (!value) return E_POINTER;
    *value = SysAllocString(text);
    return *value ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT ShellContext::get_ChosenVerb(BSTR* value) {
    ModuleState* state = CurrentModuleState();
    if (!state) return E_OUTOFMEMORY;
    return CopyToBstr(state->chosen.verb, value);
}

HRESULT ShellContext::get_ChosenText(BSTR* value) {
    ModuleState* state = CurrentModuleState();
    if (!state) return E_OUTOFMEMORY;
    return CopyToBstr(state->chosen.text, value);
}

HRESULT ShellContext::get_ChosenHostItem(LONG* value) {
    if (!value) return E_POINTER;
    ModuleState* state = CurrentModuleState();
    if (!state) return E_OUTOFMEMORY;
    *value = state->chosen.hostItem;
    return S_OK;
}

}  // namespace kelvo
