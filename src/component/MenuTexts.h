// SPDX-License-Identifier: MIT
// What the menu and the handler say of an item: its text as the menu shows it (by position, or by
// identifier anywhere in the menu), and the one reader of a handler's strings (its canonical verb
// and its help text, wide form first, then ANSI).
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvo {

// A text an item shows or the handler gives for it (a verb, a help text), in UTF-16, at most 260
// characters.
struct ItemText {
    static constexpr int Chars = 261;
    wchar_t chars[Chars] = {};
    int length = 0;
    std::u16string_view View() const {
        return {reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length)};
    }
};

// The one reader of a handler's strings. The handler's string of a command item of its range:
// the wide form, and the ANSI one when `wideSuffices` finds the wide one wanting (by default:
// when it is empty), since handlers may answer one form only. Empty for the component's items,
// separators, no handler, and a handler that gives none. A verb that fills the whole buffer is cut
// off and no verb at all; a help text is cut at the bound.
enum class CommandString { Verb, HelpText };
struct CommandText {
    ItemText wide;
    ItemText ansi;  // as wide characters; asked only when the wide form did not suffice
    // The text that stands: the wide one, or the ANSI one when the wide one is empty.
    const ItemText& Text() const { return wide.length > 0 ? wide : ansi; }
};
CommandText ReadCommandString(IContextMenu* handler, uint32_t commandId, CommandString kind,
                              bool (*wideSuffices)(std::u16string_view) = nullptr);

// The handler's canonical verb of a command item of its range, as a host reads it; empty for the
// component's items and separators.
ItemText CommandVerb(IContextMenu* handler, uint32_t commandId);
// The handler's help text of a command item of its range; empty when it gives none.
ItemText CommandHelpText(IContextMenu* handler, uint32_t commandId);

// A menu item's text as wide characters; at most 255 of them.
struct MenuText {
    wchar_t chars[256] = {};
    int length = 0;
    std::u16string_view View() const {
        return {reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length)};
    }
};

// The text of the item at `position` of `menu` as it shows it ("&" included), in UTF-16; empty for
// a separator, a bitmap or an owner-drawn item.
ItemText ShownItemText(HMENU menu, UINT position);

// The text of the item bearing `commandId` anywhere in `menu` (submenus included), or empty.
MenuText MenuItemText(HMENU menu, int16_t commandId);

// The menu texts that the choice and the highlight read, at most 255 characters: of the item at
// `position` of `menu`, and of the item bearing `commandId` (a handler's identifier beyond 16 bits
// is looked up by no one). Empty for an item that shows none.
constexpr int TextBufferChars = 256;
void ReadTextAt(HMENU menu, UINT position, wchar_t (&text)[TextBufferChars]);
void ReadShownText(HMENU menu, uint32_t commandId, wchar_t (&text)[TextBufferChars]);

std::u16string_view View(const wchar_t* text);

// Copies `from` into `to`, cut to fit, always terminated.
template <size_t N>
void CopyText(wchar_t (&to)[N], std::u16string_view from) {
    size_t i = 0;
    for (; i < from.size() && i + 1 < N; ++i) to[i] = static_cast<wchar_t>(from[i]);
    to[i] = L'\0';
}

}  // namespace kelvo
