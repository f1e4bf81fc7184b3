// SPDX-License-Identifier: MIT
// Sorting a chosen command into the six flags: shell commands by the item's exact text or by
// their canonical verb, the two added items by identifier.
#include "CommandFlags.h"

namespace kelvo::core {

namespace {

constexpr int16_t BooleanOf(bool value) { return value ? BooleanTrue : BooleanFalse; }

// Equal when they differ at most in the case of ASCII letters; `lowerAscii` is lower case.
template <typename Char>
bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> text, std::string_view lowerAscii) {
    if (text.size() != lowerAscii.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
        if (c != static_cast<char32_t>(lowerAscii[i])) return false;
    }
    return true;
}

template <typename Char>
ShellCommand CommandOfVerb(std::basic_string_view<Char> verb) {
    struct Named {
        std::string_view verb;
        ShellCommand command;
    };
    constexpr Named named[] = {{"paste", ShellCommand::Paste},
                               {"delete", ShellCommand::Delete},
                               {"cut", ShellCommand::Cut},
                               {"copy", ShellCommand::Copy}};
    for (const Named& n : named) {
        if (EqualsIgnoringAsciiCase(verb, n.verb)) return n.command;
    }
    return ShellCommand::None;
}

template <typename Char>
std::basic_string_view<Char> TextBeforeNul(const Char* buffer, size_t capacity) {
    for (size_t length = 0; length < capacity; ++length) {
        if (buffer[length] == Char{0}) return {buffer, length};
    }
    return {};
}

}  // namespace

ShellCommand ShellCommandOfVerb(std::string_view verb) { return CommandOfVerb(verb); }
ShellCommand ShellCommandOfVerb(std::u16string_view verb) { return CommandOfVerb(verb); }

bool IsRenameVerb(std::u16string_view verb) { return EqualsIgnoringAsciiCase(verb, "rename"); }

bool IsSameVerb(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    const auto lower = [](char16_t c) -> char16_t {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    };
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view VerbInBuffer(const char* buffer, size_t capacity) {
    return TextBeforeNul(buffer, capacity);
}
std::u16string_view VerbInBuffer(const char16_t* buffer, size_t capacity) {
    return TextBeforeNul(buffer, capacity);
}

void SortChoiceIntoFlags(int32_t commandId, std::u16string_view itemText, ShellCommand byVerb,
                         CommandFlags& flags) {
    // The text is compared exactly, as hosts have always relied on; the verb names the same
    // command in every language and whatever its accelerator.
    flags.PasteClick = BooleanOf(itemText == u"&Paste" || byVerb == ShellCommand::Paste);
    flags.DeleteClick = BooleanOf(itemText == u"&Delete" || byVerb == ShellCommand::Delete);
    flags.CutClick = BooleanOf(itemText == u"Cu&t" || byVerb == ShellCommand::Cut);
    flags.CopyClick = BooleanOf(itemText == u"&Copy" || byVerb == ShellCommand::Copy);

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
