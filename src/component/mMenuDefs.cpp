// SPDX-License-Identifier: MIT
// The context menu of one request: the shell's handler fills a popup menu numbered above the two
// added items, the menu is tracked modally on this thread, and the choice is sorted into the
// flags (by its text and the handler's verb for it) and, for a shell command, handed back to the
// handler.
#include "mMenuDefs.h"

#include <wrl/client.h>

#include <cstddef>
#include <cstring>

#include "CommandFlags.h"
#include "Edition.h"
#include "ModuleState.h"
#include "Platform.h"

namespace kelvo {

namespace {

using Microsoft::WRL::ComPtr;

// The ANSI MENUITEMINFO without the later hbmpItem field, which every system reads: 44 bytes in
// the 32-bit edition, 72 in the 64-bit one.
using edition::MenuItemInfoSize;

constexpr int TextBufferChars = 256;
// Room for any canonical verb worth reading: the four that the flags report are far shorter, and
// a longer verb, cut off at the bound, names none of them.
constexpr UINT VerbBufferChars = 64;

// The popup menu; destroyed through the platform whatever road ShowShellMenu leaves by.
class MenuOwner {
  public:
    MenuOwner() = default;
    ~MenuOwner() {
        if (menu_) CurrentPlatform().DestroyMenu(menu_);
    }
    MenuOwner(const MenuOwner&) = delete;
    MenuOwner& operator=(const MenuOwner&) = delete;

    void Reset(HMENU menu) { menu_ = menu; }
    HMENU Get() const { return menu_; }

  private:
    HMENU menu_ = nullptr;
};

// Empties ActiveMenuHandler, both of its interfaces, when ShowShellMenu returns, on every road.
class ActiveHandlerReset {
  public:
    explicit ActiveHandlerReset(ModuleState& state) : state_(state) {}
    ~ActiveHandlerReset() {
        state_.activeMenuHandler3.Reset();
        state_.activeMenuHandler.Reset();
    }
    ActiveHandlerReset(const ActiveHandlerReset&) = delete;
    ActiveHandlerReset& operator=(const ActiveHandlerReset&) = delete;

  private:
    ModuleState& state_;
};

void InsertAddedItem(HMENU menu, int32_t commandId, const char* text) {
    MENUITEMINFOA info = {};
    info.cbSize = MenuItemInfoSize;
    info.fMask = MIIM_ID | MIIM_TYPE;
    info.fType = MFT_STRING;
    info.wID = static_cast<UINT>(commandId);
    info.dwTypeData = const_cast<char*>(text);
    info.cch = static_cast<UINT>(std::strlen(text));
    // A missing added item is no reason to withhold the shell's menu.
    CurrentPlatform().InsertMenuItemA(menu, 0, TRUE, &info);
}

// The verb of a chosen identifier, when the handler can have given it: only identifiers from the
// handler's first one on, whose offset fits the integer-verb form (high word zero).
bool HandlerVerbFor(uint32_t commandId, uint32_t* verb) {
    if (commandId < core::HandlerFirstCommandID) return false;
    const uint32_t offset = core::HandlerVerbOf(static_cast<int32_t>(commandId));
    if (offset > 0xFFFF) return false;
    *verb = offset;
    return true;
}

// The command that the handler's canonical verb of one form (GCS_VERBW into char16_t, GCS_VERBA
// into char) names; none when the handler fails or writes no terminated verb.
template <typename Char>
core::ShellCommand ShellCommandOfVerbForm(IContextMenu* handler, UINT offset, UINT verbForm) {
    Char buffer[VerbBufferChars] = {};
    if (FAILED(handler->GetCommandString(offset, verbForm, nullptr, reinterpret_cast<char*>(buffer),
                                         VerbBufferChars))) {
        return core::ShellCommand::None;
    }
    return core::ShellCommandOfVerb(core::VerbInBuffer(buffer, VerbBufferChars));
}

// The shell command that the chosen identifier's canonical verb names, which is the same in every
// language. Asked only for an identifier of the range the handler was given: the added items lie
// below it, and a handler that strays beyond it cannot be trusted to know the offset.
core::ShellCommand ShellCommandOfChoice(IContextMenu* handler, uint32_t commandId) {
    if (commandId < core::HandlerFirstCommandID || commandId > core::HandlerLastCommandID) {
        return core::ShellCommand::None;
    }
    const UINT offset = core::HandlerVerbOf(static_cast<int32_t>(commandId));
    // Handlers may answer one form only; either may name the command.
    const core::ShellCommand byWideVerb =
        ShellCommandOfVerbForm<char16_t>(handler, offset, GCS_VERBW);
    if (byWideVerb != core::ShellCommand::None) return byWideVerb;
    return ShellCommandOfVerbForm<char>(handler, offset, GCS_VERBA);
}

bool KeyIsDown(int virtualKey) { return CurrentPlatform().GetKeyState(virtualKey) < 0; }

// The keys held as the command was chosen, for the command: none gives exactly the plain record.
DWORD HeldKeysMask() {
    DWORD mask = 0;
    if (KeyIsDown(VK_SHIFT)) mask |= CMIC_MASK_SHIFT_DOWN;
    if (KeyIsDown(VK_CONTROL)) mask |= CMIC_MASK_CONTROL_DOWN;
    return mask;
}

// Hands the chosen command back to the handler by its integer verb. The outcome is the shell's
// to report; the choice has been made either way.
void InvokeChoice(IContextMenu* handler, HWND owner, uint32_t verb) {
    CMINVOKECOMMANDINFO invoke = {};
    invoke.cbSize = edition::InvokeCommandInfoSize;
    invoke.fMask = HeldKeysMask();
    invoke.hwnd = owner;
    invoke.lpVerb = MAKEINTRESOURCEA(verb);
    invoke.nShow = SW_SHOWNORMAL;
    handler->InvokeCommand(&invoke);
}

}  // namespace

MenuVerbs MenuVerbsOfHeldKeys() {
    return KeyIsDown(VK_SHIFT) ? MenuVerbs::Extended : MenuVerbs::Normal;
}

bool ShowShellMenu(HWND owner, IShellFolder* parentFolder, int16_t itemCount,
                   const ITEMIDLIST* const* itemLists, POINT screenPoint,
                   VARIANT_BOOL intFileFolder, VARIANT_BOOL showBurnCDDVD, MenuVerbs verbs) {
    ModuleState* state = CurrentModuleState();
    if (!state || !parentFolder) return false;
    Platform& platform = CurrentPlatform();

    // Declared in this order so that the menu is destroyed first, then ActiveMenuHandler is
    // emptied, then the local handler released.
    ComPtr<IContextMenu> handler;
    ActiveHandlerReset handlerReset(*state);
    MenuOwner menu;

    UINT reserved = 0;
    const HRESULT got = parentFolder->GetUIObjectOf(
        owner, static_cast<UINT>(itemCount), const_cast<LPCITEMIDLIST*>(itemLists),
        IID_IContextMenu, &reserved, reinterpret_cast<void**>(handler.GetAddressOf()));
    if (FAILED(got) || !handler) return false;

    // Without IContextMenu2 the menu still works; only owner-drawn and on-demand submenus lose
    // their messages. IContextMenu3 adds the keyboard's way to items the handler draws itself.
    handler->QueryInterface(
        IID_IContextMenu2,
        reinterpret_cast<void**>(state->activeMenuHandler.ReleaseAndGetAddressOf()));
    handler->QueryInterface(
        IID_IContextMenu3,
        reinterpret_cast<void**>(state->activeMenuHandler3.ReleaseAndGetAddressOf()));
    // Looked up at each use: a request made from the menu's loop empties ActiveMenuHandler as it
    // ends, and a tear-off IContextMenu2 may be gone with that reference.
    const auto menuHandler = [&]() -> IContextMenu* {
        return state->activeMenuHandler ? state->activeMenuHandler.Get() : handler.Get();
    };

    menu.Reset(platform.CreatePopupMenu());
    if (!menu.Get()) return false;
    const UINT queryFlags = CMF_EXPLORE | (verbs == MenuVerbs::Extended ? CMF_EXTENDEDVERBS : 0);
    if (FAILED(menuHandler()->QueryContextMenu(menu.Get(), 0, core::HandlerFirstCommandID,
                                               core::HandlerLastCommandID, queryFlags))) {
        return false;
    }
    if (core::SwitchIsOn(showBurnCDDVD)) {
        InsertAddedItem(menu.Get(), core::BurnCommandID, core::BurnItemText);
    }
    if (core::SwitchIsOn(intFileFolder)) {
        InsertAddedItem(menu.Get(), core::NewTabCommandID, core::NewTabItemText);
    }

    // The system ignores the rectangle; a zeroed one stands for "none".
    const RECT ignored = {};
    const uint32_t chosen = static_cast<uint32_t>(
        platform.TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, screenPoint.x,
                                screenPoint.y, 0, owner, &ignored));
    if (chosen == 0) return false;

    // An identifier beyond 16 bits comes only from a handler that disregards idCmdLast: it is
    // still the handler's command, but its text cannot be looked up, so no text flag is set.
    MenuText text;
    if (chosen <= core::HandlerLastCommandID) {
        text = MenuItemText(menu.Get(), static_cast<int16_t>(chosen));
    }
    core::SortChoiceIntoFlags(static_cast<int32_t>(chosen), text.View(),
                              ShellCommandOfChoice(menuHandler(), chosen), state->flags);

    uint32_t verb = 0;
    if (!core::IsAddedItem(static_cast<int32_t>(chosen)) && HandlerVerbFor(chosen, &verb)) {
        InvokeChoice(menuHandler(), owner, verb);
    }
    return true;
}

MenuText MenuItemText(HMENU menu, int16_t commandId) {
    MenuText result;
    char buffer[TextBufferChars] = {};
    MENUITEMINFOA info = {};
    info.cbSize = MenuItemInfoSize;
    info.fMask = MIIM_TYPE;
    info.fType = MFT_STRING;
    info.dwTypeData = buffer;
    info.cch = TextBufferChars;
    if (!CurrentPlatform().GetMenuItemInfoA(menu, static_cast<UINT>(int32_t{commandId}), FALSE,
                                            &info)) {
        return result;
    }
    // The text is read from our own buffer: for an item without text the call may leave another
    // value in dwTypeData.
    UINT length = info.cch;
    if (length > TextBufferChars - 1) length = TextBufferChars - 1;
    if (length == 0) return result;
    const int converted = MultiByteToWideChar(CP_ACP, 0, buffer, static_cast<int>(length),
                                              result.chars, TextBufferChars - 1);
    result.length = converted > 0 ? converted : 0;
    return result;
}

}  // namespace kelvo
