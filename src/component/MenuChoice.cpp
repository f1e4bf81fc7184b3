// SPDX-License-Identifier: MIT
// A choice carried out: the chosen item sorted into the request's state, then, for a shell
// command, handed back to the handler by its integer verb, or a verb handed to it by name.
#include "MenuChoice.h"

#include "CommandFlags.h"
#include "ErrorInfo.h"
#include "MenuArguments.h"
#include "Platform.h"

namespace kelvo {

namespace {

// Room for any canonical verb worth reading, the one reported as ChosenVerb: a longer verb, cut
// off at the bound, is no verb at all.
constexpr UINT VerbBufferChars = ChosenCommand::VerbChars;
static_assert(VerbBufferChars == ItemText::Chars - 1, "a verb read fits the chosen verb");

// The verb of a chosen identifier, when the handler can have given it: only identifiers from the
// handler's first one on, whose offset fits the integer-verb form (high word zero).
bool HandlerVerbFor(uint32_t commandId, uint32_t* verb) {
    if (commandId < core::HandlerFirstCommandID) return false;
    const uint32_t offset = core::HandlerVerbOf(static_cast<int32_t>(commandId));
    if (offset > 0xFFFF) return false;
    *verb = offset;
    return true;
}

bool NamesAFlaggedCommand(std::u16string_view verb) {
    return core::ShellCommandOfVerb(verb) != core::ShellCommand::None;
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

}  // namespace

ChoiceVerb VerbOfChoice(IContextMenu* handler, uint32_t commandId) {
    ChoiceVerb result;
    result.verb = ReadCommandString(handler, commandId, CommandString::Verb, NamesAFlaggedCommand);
    result.command = core::ShellCommandOfVerb(result.verb.wide.View());
    if (result.command == core::ShellCommand::None) {
        result.command = core::ShellCommandOfVerb(result.verb.ansi.View());
    }
    return result;
}

void CarryOutChoice(BuiltMenu& menu, const ChosenItem& item, HWND owner, HeldKeys keys,
                    ModuleState& state) {
    uint32_t verb = 0;
    if (RecordChoice(menu, item, state) && HandlerVerbFor(item.commandId, &verb)) {
        // The outcome is the shell's to report; the choice has been made either way.
        menu.InvokeCommand(MAKEINTRESOURCEA(verb), View(state.chosen.verb), owner, keys);
    }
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

}  // namespace kelvo
