// SPDX-License-Identifier: MIT
// Reading what an item shows and what the handler says of it. Menu texts are read in UTF-16 with
// MIIM_STRING, and by ANSI with MIIM_TYPE where the flags' exact comparison has always read them.
#include "MenuTexts.h"

#include "CommandFlags.h"
#include "Edition.h"
#include "MenuArguments.h"
#include "ModuleState.h"
#include "Platform.h"

namespace kelvo {

namespace {

using edition::MenuItemInfoSize;

static_assert(TextBufferChars == ChosenCommand::TextChars, "a menu text fits the chosen text");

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

}  // namespace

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
