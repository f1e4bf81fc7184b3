// SPDX-License-Identifier: MIT
// Sorting a chosen command into the six flags: shell commands by the item's exact text, the two
// added items by identifier.
#include "CommandFlags.h"

namespace kelvo::core {

namespace {

constexpr int16_t BooleanOf(bool value) { return value ? BooleanTrue : BooleanFalse; }

}  // namespace

void SortChoiceIntoFlags(int32_t commandId, std::u16string_view itemText, CommandFlags& flags) {
    flags.PasteClick = BooleanOf(itemText == u"&Paste");
    flags.DeleteClick = BooleanOf(itemText == u"&Delete");
    flags.CutClick = BooleanOf(itemText == u"Cu&t");
    flags.CopyClick = BooleanOf(itemText == u"&Copy");

    // Each added item sets its own flag and leaves the other one as it was.
    if (commandId == NewTabCommandID) {
        flags.NewTabClick = BooleanTrue;
    } else if (commandId == BurnCommandID) {
        flags.BurnCDClick = BooleanTrue;
    } else {
        flags.NewTabClick = BooleanFalse;
        flags.BurnCDClick = BooleanFalse;
    }
}

}  // namespace kelvo::core
