// SPDX-License-Identifier: MIT
// Carrying out a choice of a built menu, the same way for a tracked menu, a kept one and a verb:
// sorting it into the request's state (the flags by its text and the handler's verb, the verb, the
// text, the host item) and handing a shell command back to the handler.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "CommandFlags.h"
#include "MenuTexts.h"
#include "ModuleState.h"
#include "mMenuData.h"
#include "mMenuDefs.h"

namespace kelvo {

// A chosen item: its command identifier and, where known, the menu that holds it and its position
// there (several items may bear one identifier; the position tells which was chosen).
struct ChosenItem {
    uint32_t commandId = 0;
    HMENU menu = nullptr;
    UINT position = 0;
};

// Sorts the choice into the thread's state (the flags, the verb, the text, the host item) and has
// the handler carry out a shell command, exactly as for a choice in the shown menu; the fixed and
// host items, and a rename the host keeps, carry out nothing. `owner` is the command's window.
void CarryOutChoice(BuiltMenu& menu, const ChosenItem& item, HWND owner, HeldKeys keys,
                    ModuleState& state);

// Hands the handler the verb by name, for a command that no item of the menu carries (Wine's
// folder menu creates a folder only through "NewFolder"). True when the handler carried it out;
// the verb is then the thread's chosen verb (no item was chosen: no text, no flag).
bool CarryOutVerbByName(BuiltMenu& menu, std::u16string_view verb, HWND owner, HeldKeys keys,
                        ModuleState& state);

// The canonical verb of a chosen (or highlighted) shell command and the command among the four it
// names. The ANSI form is asked whenever the wide one names none of the four, since either may
// name the command.
struct ChoiceVerb {
    CommandText verb;
    core::ShellCommand command = core::ShellCommand::None;
    std::u16string_view View() const { return verb.Text().View(); }
};
ChoiceVerb VerbOfChoice(IContextMenu* handler, uint32_t commandId);

// The item chosen as if in the shown menu, into `state`: error 5 with a description, nothing
// carried out, for an item that cannot be chosen (a separator, a submenu, a disabled item, another
// menu's item, `ofThisMenu` false).
HRESULT CarryOutItem(BuiltMenu& menu, MenuItemAt item, bool ofThisMenu, HWND owner, HeldKeys keys,
                     ModuleState& state);

// The item of the verb, chosen; for a request by verb (`orByName`) a verb that no item carries is
// handed to the handler by name. Error 5 naming the verb when neither carries it out.
HRESULT CarryOutVerb(BuiltMenu& menu, std::u16string_view verb, bool orByName, HWND owner,
                     HeldKeys keys, ModuleState& state);

}  // namespace kelvo
