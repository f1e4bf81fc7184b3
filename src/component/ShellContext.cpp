// SPDX-License-Identifier: MIT
// The request's entry points: the six flag properties over the thread's CommandFlags and what the
// last request chose; ShellContextMenu (1.0), ShowMenu and ShowFolderMenu (1.1), GetMenu and
// GetFolderMenu, InvokeVerb and InvokeFolderVerb (1.2), and the invokes of a kept menu. Each
// resolves the request's state once, reads its own arguments into one MenuRequest (the point in
// screen pixels, the caller's paths as item ID lists of one folder or the folder itself, the
// options) and hands both down one road: the menu shown on its owner, built as data, or a command
// carried out; every list is freed again whichever way the request ends.
#include "ShellContext.h"

#include <wrl/client.h>

#include "CommandFlags.h"
#include "FolderSelection.h"
#include "LegacyPaths.h"
#include "MenuArguments.h"
#include "MenuChoice.h"
#include "MenuOwners.h"
#include "MenuTracking.h"
#include "ModuleState.h"
#include "RequestArguments.h"
#include "mArguments.h"
#include "mMenuDefs.h"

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
    StringList paths(true);
    result = ReadLegacyPaths(objlb, &paths);
    if (FAILED(result)) return result;

    // An empty first path ends the request. The shell reads a path up to its first NUL, so a
    // first path that starts with one is as empty as a path of length 0: parsed, it would name My
    // Computer, which no host asked for.
    if (paths.Text(0)[0] == L'\0') return S_OK;

    // The items, read leniently: without the first (or its folder) the request ends. The owners
    // free every list made, on every way out.
    FolderItems items;
    result = SelectFolderItems(paths, window, PathReading::Lenient, &items);
    if (FAILED(result) || items.count == 0) return result;

    // The menu, on the host's window whatever it is.
    MenuRequest request;
    UseFolderItems(items, &request);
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

std::u16string_view ViewOf(BSTR text) {
    return {reinterpret_cast<const char16_t*>(text), SysStringLen(text)};
}

// A kept menu: an empty one when the handler gives none, as the shown menu then shows nothing.
HRESULT BuildKeptMenu(const MenuRequest& request, BuiltMenuRef* menu) {
    const HRESULT result = BuiltMenu::Build(nullptr, request, nullptr, menu);
    return FAILED(result) ? result : S_OK;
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
