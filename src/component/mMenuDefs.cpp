// SPDX-License-Identifier: MIT
// The context menu of one request: the shell's handler fills a popup menu numbered above the
// component's items (the two fixed ones, the host's), the menu is tracked modally on this thread,
// and the choice is sorted into the thread's state (the flags by its text and the handler's verb,
// the verb, the text, the host item) and, for a shell command, handed back to the handler.
#include "mMenuDefs.h"

#include <wrl/client.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "CommandFlags.h"
#include "Edition.h"
#include "MenuArguments.h"
#include "ModuleState.h"
#include "Platform.h"
#include "SurrogateClipboard.h"

namespace kelvo {

namespace {

using Microsoft::WRL::ComPtr;

// The ANSI MENUITEMINFO without the later hbmpItem field, which every system reads: 44 bytes in
// the 32-bit edition, 72 in the 64-bit one.
using edition::MenuItemInfoSize;

constexpr int TextBufferChars = 256;
// Room for any canonical verb worth reading, the one reported as ChosenVerb: a longer verb, cut
// off at the bound, is no verb at all.
constexpr UINT VerbBufferChars = ChosenCommand::VerbChars;
static_assert(TextBufferChars == ChosenCommand::TextChars, "a menu text fits the chosen text");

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

// A host's item, in its own (UTF-16) text: it may hold what the ANSI code page cannot.
void InsertHostItem(HMENU menu, int32_t commandId, const wchar_t* text) {
    MENUITEMINFOW info = {};
    info.cbSize = MenuItemInfoSize;
    info.fMask = MIIM_ID | MIIM_TYPE;
    info.fType = MFT_STRING;
    info.wID = static_cast<UINT>(commandId);
    info.dwTypeData = const_cast<wchar_t*>(text);
    info.cch = static_cast<UINT>(lstrlenW(text));
    CurrentPlatform().InsertMenuItemW(menu, 0, TRUE, &info);
}

void InsertSeparator(HMENU menu) {
    MENUITEMINFOA info = {};
    info.cbSize = MenuItemInfoSize;
    info.fMask = MIIM_TYPE;
    info.fType = MFT_SEPARATOR;
    CurrentPlatform().InsertMenuItemA(menu, 0, TRUE, &info);
}

// The component's items above the handler's, each inserted at the top: from the top, "Open in
// New Tab", "Burn", the host's items in their order, and a separator before the shell's items.
void InsertComponentItems(HMENU menu, const MenuRequest& request) {
    const HostItemTexts& hostItems = request.hostItems;
    bool separated = false;
    for (int32_t position = hostItems.count; position >= 1; --position) {
        const wchar_t* text = hostItems.texts[position - 1];
        if (!text || !*text) continue;
        if (!separated) InsertSeparator(menu);
        separated = true;
        InsertHostItem(menu, core::HostItemCommandID(position), text);
    }
    if (request.burnItem) InsertAddedItem(menu, core::BurnCommandID, core::BurnItemText);
    if (request.newTabItem) InsertAddedItem(menu, core::NewTabCommandID, core::NewTabItemText);
}

// The text of an item as the menu shows it, in UTF-16, by its position in the menu that holds it
// (a submenu's own item, or the highlighted one of several that bear one identifier) or by its
// identifier anywhere in the menu; empty when it shows none.
void ReadItemText(HMENU menu, UINT item, BOOL byPosition, wchar_t (&text)[TextBufferChars]) {
    // MIIM_STRING, not MIIM_TYPE: for an item with a text and a bitmap beside it (hbmpItem, as
    // handlers give their icons) MIIM_TYPE reports MFT_BITMAP and no text.
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(MENUITEMINFOW);
    info.fMask = MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = TextBufferChars;
    if (!CurrentPlatform().GetMenuItemInfoW(menu, item, byPosition, &info) ||
        (info.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW))) {
        text[0] = L'\0';
    }
    text[TextBufferChars - 1] = L'\0';
}

void ReadTextAt(HMENU menu, UINT position, wchar_t (&text)[TextBufferChars]) {
    ReadItemText(menu, position, TRUE, text);
}

// The text of the item bearing `commandId`; a handler's identifier beyond 16 bits is looked up
// by no one.
void ReadShownText(HMENU menu, uint32_t commandId, wchar_t (&text)[TextBufferChars]) {
    text[0] = L'\0';
    if (commandId <= core::HandlerLastCommandID) ReadItemText(menu, commandId, FALSE, text);
}

std::u16string_view View(const wchar_t* text) {
    return {reinterpret_cast<const char16_t*>(text), static_cast<size_t>(lstrlenW(text))};
}

template <size_t N>
void CopyText(wchar_t (&to)[N], std::u16string_view from) {
    size_t i = 0;
    for (; i < from.size() && i + 1 < N; ++i) to[i] = static_cast<wchar_t>(from[i]);
    to[i] = L'\0';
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

// The canonical verb of a chosen shell command and the command among the four it names. The ANSI
// form is asked whenever the wide one names none of the four, since either may name the command.
struct ChoiceVerb {
    CommandText verb;
    core::ShellCommand command = core::ShellCommand::None;
    std::u16string_view View() const { return verb.Text().View(); }
};

bool NamesAFlaggedCommand(std::u16string_view verb) {
    return core::ShellCommandOfVerb(verb) != core::ShellCommand::None;
}

ChoiceVerb VerbOfChoice(IContextMenu* handler, uint32_t commandId) {
    ChoiceVerb result;
    result.verb = ReadCommandString(handler, commandId, CommandString::Verb, NamesAFlaggedCommand);
    result.command = core::ShellCommandOfVerb(result.verb.wide.View());
    if (result.command == core::ShellCommand::None) {
        result.command = core::ShellCommandOfVerb(result.verb.ansi.View());
    }
    return result;
}

// Takes the handler's "rename" items out of the menu's top level, where handlers put it.
void RemoveRenameItems(HMENU menu, IContextMenu* handler) {
    Platform& platform = CurrentPlatform();
    for (int position = platform.GetMenuItemCount(menu) - 1; position >= 0; --position) {
        const UINT id = platform.GetMenuItemID(menu, position);
        if (id < core::HandlerFirstCommandID || id > core::HandlerLastCommandID) continue;
        if (core::IsRenameVerb(CommandVerb(handler, id).View())) {
            platform.DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
        }
    }
}

bool KeyIsDown(int virtualKey) { return CurrentPlatform().GetKeyState(virtualKey) < 0; }

// The keys held as the command was chosen, for the command: none gives exactly the plain record.
DWORD HeldKeysMask(HeldKeys keys) {
    DWORD mask = 0;
    if (keys.shift) mask |= CMIC_MASK_SHIFT_DOWN;
    if (keys.control) mask |= CMIC_MASK_CONTROL_DOWN;
    return mask;
}

// The handler of the request's menu: the items' from their folder, or the folder's own.
HRESULT GetRequestHandler(HWND owner, const MenuRequest& request, ComPtr<IContextMenu>& handler) {
    if (request.itemCount == 0) {
        return request.folder->CreateViewObject(owner, IID_IContextMenu,
                                                reinterpret_cast<void**>(handler.GetAddressOf()));
    }
    UINT reserved = 0;
    return request.folder->GetUIObjectOf(
        owner, static_cast<UINT>(request.itemCount), const_cast<LPCITEMIDLIST*>(request.itemLists),
        IID_IContextMenu, &reserved, reinterpret_cast<void**>(handler.GetAddressOf()));
}

// Sorts the chosen item into the thread's state and tells whether the handler is to carry it
// out: not for the component's items, nor for a "rename" that the host keeps for itself.
bool RecordChoice(BuiltMenu& built, const ChosenItem& item, ModuleState& state) {
    const HMENU menu = built.Popup();
    IContextMenu* const handler = built.Handler();
    const uint32_t chosen = item.commandId;
    const int32_t hostItem =
        core::HostItemPositionOf(static_cast<int32_t>(chosen), built.HostItemCount());
    ChosenCommand& record = state.chosen;
    record.hostItem = hostItem;
    if (hostItem != 0) {
        // A host item is the host's business alone: no flag, nothing carried out.
        CopyText(record.text, View(built.HostItemText(hostItem)));
        return false;
    }
    // The item where the choice was made, when it bears the chosen identifier: Wine's "&Select"
    // and "&Open" share one, and the first of them is what a lookup by identifier finds.
    if (item.menu &&
        CurrentPlatform().GetMenuItemID(item.menu, static_cast<int>(item.position)) == chosen) {
        ReadTextAt(item.menu, item.position, record.text);
    } else {
        ReadShownText(menu, chosen, record.text);
    }

    // An identifier beyond 16 bits comes only from a handler that disregards idCmdLast: it is
    // still the handler's command, but its text cannot be looked up, so no text flag is set.
    MenuText text;
    if (chosen <= core::HandlerLastCommandID) {
        text = MenuItemText(menu, static_cast<int16_t>(chosen));
    }
    const ChoiceVerb verb = VerbOfChoice(handler, chosen);
    core::SortChoiceIntoFlags(static_cast<int32_t>(chosen), text.View(), verb.command, state.flags);
    CopyText(record.verb, verb.View());

    if (core::IsAddedItem(static_cast<int32_t>(chosen))) return false;
    return !(built.RenameByHost() && core::IsRenameVerb(verb.View()));
}

// Reports highlights while the modal loop runs.
class TrackingScope {
  public:
    explicit TrackingScope(ShownMenu& shown) : shown_(shown) { shown_.tracking = true; }
    ~TrackingScope() { shown_.tracking = false; }
    TrackingScope(const TrackingScope&) = delete;
    TrackingScope& operator=(const TrackingScope&) = delete;

  private:
    ShownMenu& shown_;
};

// Destroys the built menu's popup as it goes, before the handler is released, as the menu's end
// has always been ordered.
class PopupDestroyer {
  public:
    explicit PopupDestroyer(const BuiltMenuRef& built) : built_(built) {}
    ~PopupDestroyer() {
        if (built_) built_->DestroyPopup();
    }
    PopupDestroyer(const PopupDestroyer&) = delete;
    PopupDestroyer& operator=(const PopupDestroyer&) = delete;

  private:
    const BuiltMenuRef& built_;
};

MenuOutcome ShowAndCarryOut(HWND owner, const MenuRequest& request, ModuleState& state) {
    // Declared in this order so that the popup is destroyed first, then the handler released;
    // the shown menu is forgotten before either.
    BuiltMenuRef built;
    PopupDestroyer popupDestroyer(built);
    ShownMenuScope shown(state, request);
    if (BuiltMenu::Build(owner, request, &shown.Shown(), &built) != S_OK) {
        return MenuOutcome::NotShown;
    }
    return TrackBuiltMenu(owner, *built.Get(), shown, state);
}

// The position in `menu` of the highlighted item that bears `commandId`; -1 when none is
// highlighted. Several items may bear one identifier (Wine's "&Select" and "&Open" both run the
// same command), and only the highlight tells which of them the user reached.
int HighlightedPosition(HMENU menu, UINT commandId) {
    const int count = CurrentPlatform().GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        MENUITEMINFOW info = {};
        info.cbSize = MenuItemInfoSize;
        info.fMask = MIIM_STATE | MIIM_ID;
        if (CurrentPlatform().GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info) &&
            (info.fState & MFS_HILITE) && info.wID == commandId) {
            return position;
        }
    }
    return -1;
}

}  // namespace

BuiltMenu::~BuiltMenu() {
    DestroyPopup();
    for (int32_t i = 0; i < hostItemCount_; ++i) SysFreeString(hostItems_[i]);
    delete[] hostItems_;
}

ULONG BuiltMenu::Release() {
    const LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0) delete this;
    return static_cast<ULONG>(remaining);
}

void BuiltMenu::DestroyPopup() {
    // The pictures were made from the popup's items; the handler's own bitmaps go with it.
    for (KeptPicture& kept : pictures_) {
        if (kept.picture) kept.picture->Release();
    }
    pictures_.Clear();
    if (popup_) CurrentPlatform().DestroyMenu(popup_);
    popup_ = nullptr;
}

bool BuiltMenu::KeepPicture(HMENU menu, UINT position, IUnknown* picture) {
    if (!pictures_.Add(KeptPicture{menu, position, picture})) return false;
    if (picture) picture->AddRef();
    return true;
}

IContextMenu* BuiltMenu::Handler() const { return handler_.Get(); }

const wchar_t* BuiltMenu::HostItemText(int32_t position) const {
    if (position < 1 || position > hostItemCount_) return L"";
    const BSTR text = hostItems_[position - 1];
    return text ? text : L"";
}

HRESULT BuiltMenu::Build(HWND owner, const MenuRequest& request, ShownMenu* shownIn,
                         BuiltMenuRef* built) {
    Platform& platform = CurrentPlatform();
    built->Reset();
    // The reference count starts at 0: the ComPtr takes the first.
    BuiltMenuRef menu = new (std::nothrow) BuiltMenu();
    if (!menu) return E_OUTOFMEMORY;
    menu->renameByHost_ = request.renameByHost;
    // The handler may go back to its folder as long as it lives.
    menu->folder_ = request.folder;
    if (request.hostItems.count > 0) {
        menu->hostItems_ = new (std::nothrow) BSTR[request.hostItems.count]();
        if (!menu->hostItems_) return E_OUTOFMEMORY;
        menu->hostItemCount_ = request.hostItems.count;
        for (int32_t i = 0; i < request.hostItems.count; ++i) {
            const wchar_t* text = request.hostItems.texts[i];
            if (text && *text && !(menu->hostItems_[i] = SysAllocString(text))) {
                return E_OUTOFMEMORY;
            }
        }
    }

    // Without a handler the menu stays empty, and has no popup. The menu is handed out only on
    // the roads that succeed: a failure leaves `built` empty.
    ComPtr<IContextMenu> handler;
    if (!request.folder || FAILED(GetRequestHandler(owner, request, handler)) || !handler) {
        *built = menu;
        return S_FALSE;
    }
    menu->popup_ = platform.CreatePopupMenu();
    if (!menu->popup_) return E_OUTOFMEMORY;
    *built = menu;
    // Without IContextMenu2 the menu still works; only owner-drawn and on-demand submenus lose
    // their messages. IContextMenu3 adds the keyboard's way to items the handler draws itself.
    handler->QueryInterface(IID_IContextMenu2,
                            reinterpret_cast<void**>(menu->handler2_.GetAddressOf()));
    handler->QueryInterface(IID_IContextMenu3,
                            reinterpret_cast<void**>(menu->handler3_.GetAddressOf()));
    menu->handler_ = handler;
    if (shownIn) shownIn->menu = menu.Get();
    if (FAILED(handler->QueryContextMenu(menu->popup_, 0, core::HandlerFirstCommandID,
                                         core::HandlerLastCommandID, request.queryFlags))) {
        // Whatever the handler put in before failing is not shown.
        if (shownIn) shownIn->menu = nullptr;
        menu->handler3_.Reset();
        menu->handler2_.Reset();
        menu->handler_.Reset();
        while (platform.GetMenuItemCount(menu->popup_) > 0) {
            platform.DeleteMenu(menu->popup_, 0, MF_BYPOSITION);
        }
        return S_FALSE;
    }
    if (request.withholdRename) RemoveRenameItems(menu->popup_, menu->Handler());
    InsertComponentItems(menu->popup_, request);
    return S_OK;
}

HRESULT BuiltMenu::SendHandlerMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                      LRESULT* result) {
    LRESULT ignored = 0;
    if (!result) result = &ignored;
    *result = 0;
    if (handler3_) {
        // A local reference: the handler may re-enter and a request release the menu.
        ComPtr<IContextMenu3> handler = handler3_;
        return handler->HandleMenuMsg2(message, wParam, lParam, result);
    }
    if (handler2_ && message != WM_MENUCHAR) {
        ComPtr<IContextMenu2> handler = handler2_;
        return handler->HandleMenuMsg(message, wParam, lParam);
    }
    return E_NOINTERFACE;
}

HRESULT BuiltMenu::InvokeCommand(const char* verb, std::u16string_view verbText, HWND owner,
                                 HeldKeys keys) {
    if (!handler_) return E_UNEXPECTED;
    CMINVOKECOMMANDINFO invoke = {};
    invoke.cbSize = edition::InvokeCommandInfoSize;
    invoke.fMask = HeldKeysMask(keys);
    invoke.hwnd = owner;
    invoke.lpVerb = verb;
    invoke.nShow = SW_SHOWNORMAL;
    const ShellCommandClipboard clipboard(verbText);
    return handler_->InvokeCommand(&invoke);
}

void BuiltMenu::OpenSubmenuOnce(HMENU submenu, UINT position) {
    for (HMENU opened : openedSubmenus_) {
        if (opened == submenu) return;
    }
    if (!openedSubmenus_.Add(submenu)) return;
    SendHandlerMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(submenu),
                       MAKELPARAM(position, FALSE), nullptr);
}

bool BuiltMenu::HoldsLevel(HMENU level) const {
    if (!level) return false;
    if (level == popup_) return true;
    for (HMENU opened : openedSubmenus_) {
        if (opened == level) return true;
    }
    return false;
}

void CarryOutChoice(BuiltMenu& menu, const ChosenItem& item, HWND owner, HeldKeys keys,
                    ModuleState& state) {
    uint32_t verb = 0;
    if (RecordChoice(menu, item, state) && HandlerVerbFor(item.commandId, &verb)) {
        // The outcome is the shell's to report; the choice has been made either way.
        menu.InvokeCommand(MAKEINTRESOURCEA(verb), View(state.chosen.verb), owner, keys);
    }
}

CommandText ReadCommandString(IContextMenu* handler, uint32_t commandId, CommandString kind,
                              bool (*wideSuffices)(std::u16string_view)) {
    CommandText text;
    // Asked only for an identifier of the range the handler was given: the component's items lie
    // below it, and a handler that strays beyond it cannot be trusted to know the offset.
    if (!handler || commandId < core::HandlerFirstCommandID ||
        commandId > core::HandlerLastCommandID) {
        return text;
    }
    const bool verb = kind == CommandString::Verb;
    const UINT offset = core::HandlerVerbOf(static_cast<int32_t>(commandId));
    // One character more than the handler is told of keeps a text that fills it terminated.
    constexpr UINT Told = ItemText::Chars - 1;
    if (SUCCEEDED(handler->GetCommandString(offset, verb ? GCS_VERBW : GCS_HELPTEXTW, nullptr,
                                            reinterpret_cast<char*>(text.wide.chars), Told))) {
        const auto* chars = reinterpret_cast<const char16_t*>(text.wide.chars);
        text.wide.length = verb ? static_cast<int>(core::VerbInBuffer(chars, Told).size())
                                : lstrlenW(text.wide.chars);
    }
    text.wide.chars[text.wide.length] = L'\0';
    if (wideSuffices ? wideSuffices(text.wide.View()) : text.wide.length > 0) return text;

    char narrow[ItemText::Chars] = {};
    if (FAILED(handler->GetCommandString(offset, verb ? GCS_VERBA : GCS_HELPTEXTA, nullptr, narrow,
                                         Told))) {
        return text;
    }
    if (verb) {
        // Verbs are ASCII: each byte stands for its character.
        const std::string_view narrowVerb = core::VerbInBuffer(narrow, Told);
        for (size_t i = 0; i < narrowVerb.size(); ++i) {
            text.ansi.chars[i] = static_cast<wchar_t>(static_cast<unsigned char>(narrowVerb[i]));
        }
        text.ansi.length = static_cast<int>(narrowVerb.size());
    } else if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, text.ansi.chars, ItemText::Chars) > 0) {
        text.ansi.length = lstrlenW(text.ansi.chars);
    }
    text.ansi.chars[text.ansi.length] = L'\0';
    return text;
}

ItemText CommandVerb(IContextMenu* handler, uint32_t commandId) {
    return ReadCommandString(handler, commandId, CommandString::Verb).Text();
}

ItemText CommandHelpText(IContextMenu* handler, uint32_t commandId) {
    return ReadCommandString(handler, commandId, CommandString::HelpText).Text();
}

bool CarryOutVerbByName(BuiltMenu& menu, std::u16string_view verb, HWND owner, HeldKeys keys,
                        ModuleState& state) {
    if (!menu.Handler() || verb.empty() || verb.size() >= VerbBufferChars) return false;
    // Canonical verbs are ASCII; a verb that is not names no command of any handler.
    char narrow[VerbBufferChars] = {};
    for (size_t i = 0; i < verb.size(); ++i) {
        if (verb[i] == 0 || verb[i] > 0x7F) return false;
        narrow[i] = static_cast<char>(verb[i]);
    }
    if (FAILED(menu.InvokeCommand(narrow, verb, owner, keys))) return false;
    CopyText(state.chosen.verb, verb);
    return true;
}

HeldKeys KeysHeldNow() {
    HeldKeys keys;
    keys.shift = KeyIsDown(VK_SHIFT);
    keys.control = KeyIsDown(VK_CONTROL);
    return keys;
}

bool ControlHeldNow() { return KeyIsDown(VK_CONTROL); }

MenuVerbs MenuVerbsOfHeldKeys() {
    return KeyIsDown(VK_SHIFT) ? MenuVerbs::Extended : MenuVerbs::Normal;
}

UINT QueryFlagsFor(bool explore, bool canRename, MenuVerbs verbs) {
    UINT flags = explore ? CMF_EXPLORE : CMF_NORMAL;
    if (canRename) flags |= CMF_CANRENAME;
    if (verbs == MenuVerbs::Extended) flags |= CMF_EXTENDEDVERBS;
    return flags;
}

bool ShowShellMenu(ModuleState& state, HWND owner, IShellFolder* parentFolder,
                   int16_t itemCount, const ITEMIDLIST* const* itemLists, POINT screenPoint,
                   VARIANT_BOOL intFileFolder, VARIANT_BOOL showBurnCDDVD, MenuVerbs verbs) {
    MenuRequest request;
    request.folder = parentFolder;
    request.itemCount = itemCount;
    request.itemLists = itemLists;
    request.screenPoint = screenPoint;
    request.queryFlags = QueryFlagsFor(true, false, verbs);
    request.newTabItem = core::SwitchIsOn(intFileFolder);
    request.burnItem = core::SwitchIsOn(showBurnCDDVD);
    return ShowShellMenu(state, owner, request);
}

void ReportMenuSelect(ShownMenu& shownMenu, WPARAM wParam, LPARAM lParam) {
    ShownMenu* const shown = &shownMenu;
    if (!shown->tracking) return;
    const UINT item = LOWORD(wParam);
    const UINT flags = HIWORD(wParam);
    const HMENU menu = reinterpret_cast<HMENU>(lParam);
    // The menu closing (flags 0xFFFF, no menu), a separator, or the item reported last.
    if (!menu || flags == 0xFFFF || (flags & MF_SEPARATOR)) return;
    // A submenu's own item comes by its position, any other by its identifier.
    const int position =
        (flags & MF_POPUP) ? static_cast<int>(item) : HighlightedPosition(menu, item);
    shown->highlightedMenu = (flags & MF_POPUP) || position < 0 ? nullptr : menu;
    shown->highlightedPosition = position >= 0 ? static_cast<UINT>(position) : 0;
    if (!shown->request->observer) return;
    const UINT reported = position >= 0 ? static_cast<UINT>(position) : item;
    if (menu == shown->lastMenu && reported == shown->lastItem && flags == shown->lastFlags) return;

    wchar_t text[TextBufferChars] = {};
    ChoiceVerb verb;
    ItemText helpText;
    int32_t hostItem = 0;
    if (position >= 0) {
        ReadTextAt(menu, static_cast<UINT>(position), text);
    } else {
        ReadShownText(shown->menu->Popup(), item, text);
    }
    if (!(flags & MF_POPUP)) {
        hostItem =
            core::HostItemPositionOf(static_cast<int32_t>(item), shown->request->hostItems.count);
        verb = VerbOfChoice(shown->menu->Handler(), item);
        helpText = CommandHelpText(shown->menu->Handler(), item);
    }
    shown->lastMenu = menu;
    shown->lastItem = reported;
    shown->lastFlags = flags;

    HighlightedItem highlighted;
    highlighted.verb = verb.View();
    highlighted.text = View(text);
    highlighted.helpText = helpText.View();
    highlighted.hostItem = hostItem;
    // The observer may end the request's object; `shown` lives on the request's stack.
    shown->request->observer->ItemHighlighted(highlighted);
}

ShownMenuScope::ShownMenuScope(ModuleState& state, const MenuRequest& request)
    : state_(state), outer_(state.shownMenu) {
    shown_.request = &request;
    state_.shownMenu = &shown_;
}

ShownMenuScope::~ShownMenuScope() { state_.shownMenu = outer_; }

MenuOutcome TrackBuiltMenu(HWND owner, BuiltMenu& menu, ShownMenuScope& shown,
                           ModuleState& state) {
    ShownMenu& shownMenu = shown.Shown();
    shownMenu.menu = &menu;
    const MenuRequest& request = *shownMenu.request;
    // The system ignores the rectangle; a zeroed one stands for "none".
    const RECT ignored = {};
    uint32_t chosen = 0;
    {
        TrackingScope tracking(shownMenu);
        chosen = static_cast<uint32_t>(CurrentPlatform().TrackPopupMenu(
            menu.Popup(), TPM_RETURNCMD | TPM_RIGHTBUTTON, request.screenPoint.x,
            request.screenPoint.y, 0, owner, &ignored));
    }
    if (chosen == 0) return MenuOutcome::Dismissed;

    ChosenItem item;
    item.commandId = chosen;
    item.menu = shownMenu.highlightedMenu;
    item.position = shownMenu.highlightedPosition;
    CarryOutChoice(menu, item, owner, KeysHeldNow(), state);
    return MenuOutcome::Chosen;
}

bool RequestMayStart(const ModuleState& state, bool exclusive) {
    const ShownMenu* shown = state.shownMenu;
    if (!shown) return true;
    return !exclusive && !shown->request->exclusive;
}

bool ShowShellMenu(ModuleState& state, HWND owner, const MenuRequest& request) {
    if (!request.folder) return false;
    const MenuOutcome outcome = ShowAndCarryOut(owner, request, state);
    // Once everything of the menu is gone and the choice carried out: the observer may start
    // another request, or let the object go.
    if (outcome != MenuOutcome::NotShown && request.observer) {
        request.observer->MenuClosed(outcome == MenuOutcome::Chosen);
    }
    return outcome == MenuOutcome::Chosen;
}

ItemText ShownItemText(HMENU menu, UINT position) {
    wchar_t shown[TextBufferChars] = {};
    ReadTextAt(menu, position, shown);
    ItemText text;
    CopyText(text.chars, View(shown));
    text.length = lstrlenW(text.chars);
    return text;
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
