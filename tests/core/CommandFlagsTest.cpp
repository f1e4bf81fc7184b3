// SPDX-License-Identifier: MIT
// Sorting a chosen command into the six flags, and the identifiers the handler is given.
#include <gtest/gtest.h>

#include <string_view>

#include "CommandFlags.h"

namespace kelvo::core {
namespace {

// A value no write of the sorting produces, so a flag left unwritten is seen as such.
constexpr int16_t kUnwritten = 7;

TEST(CommandFlags, ChoiceIsSortedByExactTextAndByIdentifier) {
    using namespace std::string_view_literals;
    struct SortCase {
        const char* name;
        int32_t commandId;
        std::u16string_view text;
        CommandFlags expected;  // NewTab, BurnCD, Paste, Delete, Cut, Copy
    };
    const SortCase cases[] = {
        {"paste", 1024, u"&Paste", {0, 0, -1, 0, 0, 0}},
        {"delete", 1018, u"&Delete", {0, 0, 0, -1, 0, 0}},
        {"cut", 1025, u"Cu&t", {0, 0, 0, 0, -1, 0}},
        {"copy", 1026, u"&Copy", {0, 0, 0, 0, 0, -1}},
        {"Wine's cut", 1025, u"C&ut", {0, 0, 0, 0, 0, 0}},
        {"no marker", 1026, u"Copy", {0, 0, 0, 0, 0, 0}},
        {"other capitals", 1026, u"&copy", {0, 0, 0, 0, 0, 0}},
        {"trailing blank", 1026, u"&Copy ", {0, 0, 0, 0, 0, 0}},
        {"leading blank", 1026, u" &Copy", {0, 0, 0, 0, 0, 0}},
        {"embedded NUL", 1026, u"&Copy\0"sv, {0, 0, 0, 0, 0, 0}},
        {"other language", 1026, u"&Kopieren", {0, 0, 0, 0, 0, 0}},
        {"no text", 1020, u"", {0, 0, 0, 0, 0, 0}},
        {"new tab", NewTabCommandID, u"Open in New &Tab", {-1, kUnwritten, 0, 0, 0, 0}},
        {"burn", BurnCommandID, u"&Burn to CD/DVD", {kUnwritten, -1, 0, 0, 0, 0}},
        {"id 100 with a shell text", NewTabCommandID, u"&Copy", {-1, kUnwritten, 0, 0, 0, -1}},
        {"id 1000 with a shell text", BurnCommandID, u"&Delete", {kUnwritten, -1, 0, -1, 0, 0}},
        {"first handler id", 1001, u"&Paste", {0, 0, -1, 0, 0, 0}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandFlags flags{kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten};
        SortChoiceIntoFlags(c.commandId, c.text, flags);
        EXPECT_EQ(flags.NewTabClick, c.expected.NewTabClick);
        EXPECT_EQ(flags.BurnCDClick, c.expected.BurnCDClick);
        EXPECT_EQ(flags.PasteClick, c.expected.PasteClick);
        EXPECT_EQ(flags.DeleteClick, c.expected.DeleteClick);
        EXPECT_EQ(flags.CutClick, c.expected.CutClick);
        EXPECT_EQ(flags.CopyClick, c.expected.CopyClick);
    }
}

TEST(CommandFlags, HandlerCommandsLieAboveTheAddedItems) {
    EXPECT_GT(HandlerFirstCommandID, static_cast<uint32_t>(BurnCommandID));
    EXPECT_GT(HandlerFirstCommandID, static_cast<uint32_t>(NewTabCommandID));
    EXPECT_EQ(HandlerVerbOf(1001), 0u);
    EXPECT_EQ(HandlerVerbOf(0x7FFF), 0x7FFFu - 1001u);
    EXPECT_TRUE(IsAddedItem(100));
    EXPECT_TRUE(IsAddedItem(1000));
    EXPECT_FALSE(IsAddedItem(1001));
    EXPECT_TRUE(SwitchIsOn(-1));
    EXPECT_FALSE(SwitchIsOn(1));
    EXPECT_FALSE(SwitchIsOn(0));
}

}  // namespace
}  // namespace kelvo::core
