// SPDX-License-Identifier: MIT
// The six command flags, the two added items, the command identifiers handed to the shell's
// handler, and how a chosen command is sorted into the flags by its text and its verb.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvo::core {

// Automation Booleans: 16 bits, true -1, false 0.
constexpr int16_t BooleanTrue = -1;
constexpr int16_t BooleanFalse = 0;

// A switch the host passes counts as on only when it is exactly true.
constexpr bool SwitchIsOn(int16_t value) { return value == BooleanTrue; }

struct CommandFlags {
    int16_t NewTabClick = BooleanFalse;
    int16_t BurnCDClick = BooleanFalse;
    int16_t PasteClick = BooleanFalse;
    int16_t DeleteClick = BooleanFalse;
    int16_t CutClick = BooleanFalse;
    int16_t CopyClick = BooleanFalse;

    void Clear() { *this = CommandFlags{}; }
};

// The two items the component puts above the shell's items.
constexpr int32_t NewTabCommandID = 100;
constexpr int32_t BurnCommandID = 1000;
constexpr const char NewTabItemText[] = "Open in New &Tab";
constexpr const char BurnItemText[] = "&Burn to CD/DVD";

// The handler numbers its commands above the added items, so that no shell command can be taken
// for one of them; a command goes back to the handler as its offset from the first identifier.
constexpr uint32_t HandlerFirstCommandID = 1001;
constexpr uint32_t HandlerLastCommandID = 0x7FFF;

constexpr bool IsAddedItem(int32_t commandId) {
    return commandId == NewTabCommandID || commandId == BurnCommandID;
}
constexpr uint32_t HandlerVerbOf(int32_t commandId) {
    return static_cast<uint32_t>(commandId) - HandlerFirstCommandID;
}

// The four shell commands that the text flags report.
enum class ShellCommand { None, Paste, Delete, Cut, Copy };

// The command a canonical verb (as the handler's GetCommandString gives it) names: "paste",
// "delete", "cut" or "copy" in any letter case; any other verb, the empty one included, names
// none. Verbs are ASCII in either form; a character outside ASCII matches nothing.
ShellCommand ShellCommandOfVerb(std::string_view verb);
ShellCommand ShellCommandOfVerb(std::u16string_view verb);

// Whether a canonical verb is "rename" (in any letter case): the command a host may keep for its
// own label edit.
bool IsRenameVerb(std::u16string_view verb);

// Whether two canonical verbs are one: equal but for the case of ASCII letters ("Delete" is
// "delete", as handlers compare them). The empty verb is no verb, and equals none.
bool IsSameVerb(std::u16string_view a, std::u16string_view b);

// The verb that a handler wrote into a buffer of `capacity` characters: the characters before the
// first NUL. Empty when the buffer holds no NUL: a verb cut off at the bound is not the verb.
std::string_view VerbInBuffer(const char* buffer, size_t capacity);
std::u16string_view VerbInBuffer(const char16_t* buffer, size_t capacity);

// Writes the flags for a chosen command (commandId nonzero): each of the four text flags when the
// item's text is exactly its text or the command's verb names it, then NewTabClick / BurnCDClick
// by identifier.
void SortChoiceIntoFlags(int32_t commandId, std::u16string_view itemText, ShellCommand byVerb,
                         CommandFlags& flags);

}  // namespace kelvo::core
