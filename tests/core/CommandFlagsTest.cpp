// SPDX-License-Identifier: MIT
// Sorting a chosen command into the six flags by text, verb and identifier; reading a verb from
// the handler's buffer; and the identifiers the handler is given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "CommandFlags.h"

namespace kelvo::core {
namespace {

// A value no write of the sorting produces, so a flag left unwritten is seen as such.
constexpr int16_t kUnwritten = 7;

// Each row sorts one choice into flags that start at kUnwritten, so the test sees three outcomes
// for a flag: set (-1), cleared (0) and not written at all (7).
TEST(CommandFlags, ChoiceIsSortedByExactTextOrVerbAndByIdentifier) {
    using namespace std::string_view_literals;
    constexpr ShellCommand NoVerb = ShellCommand::None;
    struct SortCase {
        const char* name;
        int32_t commandId;
        std::u16string_view text;
        ShellCommand byVerb;
        // The rows fill this by position, so the order of the names here must stay that of the
        // fields in CommandFlags.
        CommandFlags expected;  // NewTab, BurnCD, Paste, Delete, Cut, Copy
    };
    // A text counts only when it matches in full, marker position included: "Cu&t" sets the cut
    // flag and "C&ut" does not. A text that matches nothing still has its flags written as 0. The
    // identifier does not decide the four shell flags: 1001 with "&Paste" sets paste just as 1024
    // does.
    const SortCase cases[] = {
        {"paste", 1024, u"&Paste", NoVerb, {0, 0, -1, 0, 0, 0}},
        {"delete", 1018, u"&Delete", NoVerb, {0, 0, 0, -1, 0, 0}},
        {"cut", 1025, u"Cu&t", NoVerb, {0, 0, 0, 0, -1, 0}},
        {"copy", 1026, u"&Copy", NoVerb, {0, 0, 0, 0, 0, -1}},
        {"Wine's cut", 1025, u"C&ut", NoVerb, {0, 0, 0, 0, 0, 0}},
        {"no marker", 1026, u"Copy", NoVerb, {0, 0, 0, 0, 0, 0}},
        {"other capitals", 1026, u"&copy", NoVerb, {0, 0, 0, 0, 0, 0}},
        {"trailing blank", 1026, u"&Copy ", NoVerb, {0, 0, 0, 0, 0, 0}},
        {"leading blank", 1026, u" &Copy", NoVerb, {0, 0, 0, 0, 0, 0}},
        {"embedded NUL", 1026, u"&Copy\0"sv, NoVerb, {0, 0, 0, 0, 0, 0}},
        {"other language", 1026, u"&Kopieren", NoVerb, {0, 0, 0, 0, 0, 0}},
        {"no text", 1020, u"", NoVerb, {0, 0, 0, 0, 0, 0}},
        // The verb sets the flag whatever the text.
        {"Wine's cut by its verb", 1025, u"C&ut", ShellCommand::Cut, {0, 0, 0, 0, -1, 0}},
        {"another language's copy", 1026, u"&Kopieren", ShellCommand::Copy, {0, 0, 0, 0, 0, -1}},
        {"another language's delete",
         1018,
         u"&Supprimer",
         ShellCommand::Delete,
         {0, 0, 0, -1, 0, 0}},
        {"paste by verb, no text", 1020, u"", ShellCommand::Paste, {0, 0, -1, 0, 0, 0}},
        {"text and verb agree", 1026, u"&Copy", ShellCommand::Copy, {0, 0, 0, 0, 0, -1}},
        // Each says what it names: a handler that disagrees with itself sets both.
        {"text and verb disagree", 1026, u"&Copy", ShellCommand::Delete, {0, 0, 0, -1, 0, -1}},
        {"new tab", NewTabCommandID, u"Open in New &Tab", NoVerb, {-1, kUnwritten, 0, 0, 0, 0}},
        {"burn", BurnCommandID, u"&Burn to CD/DVD", NoVerb, {kUnwritten, -1, 0, 0, 0, 0}},
        {"id 100 with a shell text",
         NewTabCommandID,
         u"&Copy",
         NoVerb,
         {-1, kUnwritten, 0, 0, 0, -1}},
        {"id 1000 with a shell text",
         BurnCommandID,
         u"&Delete",
         NoVerb,
         {kUnwritten, -1, 0, -1, 0, 0}},
        {"first handler id", 1001, u"&Paste", NoVerb, {0, 0, -1, 0, 0, 0}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All six start at 7, which lets the rows for the two added items pin down a one-sided
        // write. Identifier 100 sets NewTabClick and leaves BurnCDClick at 7, and identifier 1000
        // does the reverse. With the other identifiers in the table both are written as 0.
        CommandFlags flags{kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten};
        SortChoiceIntoFlags(c.commandId, c.text, c.byVerb, flags);
        // The fields are compared one by one so that a failure names the flag that is wrong.
        EXPECT_EQ(flags.NewTabClick, c.expected.NewTabClick);
        EXPECT_EQ(flags.BurnCDClick, c.expected.BurnCDClick);
        EXPECT_EQ(flags.PasteClick, c.expected.PasteClick);
        EXPECT_EQ(flags.DeleteClick, c.expected.DeleteClick);
        EXPECT_EQ(flags.CutClick, c.expected.CutClick);
        EXPECT_EQ(flags.CopyClick, c.expected.CopyClick);
    }
}

// Each verb goes through both overloads of ShellCommandOfVerb, narrow and wide, which must agree
// on the same table.
TEST(CommandFlags, VerbsNameTheirCommandInAnyLetterCase) {
    using namespace std::string_view_literals;
    struct VerbCase {
        std::string_view verb;  // ASCII: tried in both forms
        ShellCommand command;
    };
    // The whole view has to match. "cop" and "copyto" fail on length, and "copy\0"sv is five
    // characters long, so its trailing NUL makes it a different verb. "&Copy" is a menu text and
    // names no command as a verb.
    const VerbCase cases[] = {
        {"paste", ShellCommand::Paste},     {"delete", ShellCommand::Delete},
        {"cut", ShellCommand::Cut},         {"copy", ShellCommand::Copy},
        {"COPY", ShellCommand::Copy},       {"Delete", ShellCommand::Delete},
        {"cUt", ShellCommand::Cut},         {"PaStE", ShellCommand::Paste},
        {"", ShellCommand::None},           {"open", ShellCommand::None},
        {"properties", ShellCommand::None}, {"link", ShellCommand::None},
        {"copy ", ShellCommand::None},      {" copy", ShellCommand::None},
        {"cop", ShellCommand::None},        {"copyto", ShellCommand::None},
        {"copy\0"sv, ShellCommand::None},   {"&Copy", ShellCommand::None},
        {"PASTE", ShellCommand::Paste},
    };
    for (const VerbCase& c : cases) {
        SCOPED_TRACE(std::string(c.verb));
        EXPECT_EQ(ShellCommandOfVerb(c.verb), c.command);
        // Copying character by character is a valid widening only because the table is pure ASCII;
        // a byte above 0x7F would need a real conversion.
        const std::u16string wide(c.verb.begin(), c.verb.end());
        EXPECT_EQ(ShellCommandOfVerb(std::u16string_view(wide)), c.command);
    }
    // Only ASCII letters fold: Unicode's case folding makes the long s an "s", and a comparison
    // that ignores width makes a full-width "c" a "c".
    EXPECT_EQ(ShellCommandOfVerb(u"pa\u017Fte"sv), ShellCommand::None);
    // U+FF43 is the full-width "c", which has to stay distinct from the ASCII one.
    EXPECT_EQ(ShellCommandOfVerb(u"\uFF43opy"sv), ShellCommand::None);
}

// The match covers the whole verb, as with the shell commands: a menu marker, a missing letter or
// a trailing blank makes it something else.
TEST(CommandFlags, RenameIsKnownByItsVerbInAnyCase) {
    EXPECT_TRUE(IsRenameVerb(u"rename"));
    EXPECT_TRUE(IsRenameVerb(u"Rename"));
    EXPECT_TRUE(IsRenameVerb(u"RENAME"));
    EXPECT_FALSE(IsRenameVerb(u""));
    EXPECT_FALSE(IsRenameVerb(u"&Rename"));
    EXPECT_FALSE(IsRenameVerb(u"renam"));
    EXPECT_FALSE(IsRenameVerb(u"rename "));
}

TEST(CommandFlags, VerbsAreOneWhenTheyDifferOnlyInAsciiCase) {
    struct VerbPair {
        std::u16string_view a, b;
        bool same;
    };
    // Two empty verbs are not the same, so two items without a verb do not count as a match. "a[b"
    // and "A{B" guard the folding itself: "[" is 0x5B and "{" is 0x7B, which differ by 0x20 just
    // as "A" and "a" do, so setting that bit on every character would wrongly make them equal.
    const VerbPair cases[] = {
        {u"delete", u"delete", true},
        {u"Delete", u"dELETE", true},
        {u"NewFolder", u"newfolder", true},
        {u"copy", u"copy ", false},
        {u"copy", u"cop", false},
        {u"", u"", false},
        {u"cut", u"", false},
        {u"\uFF43opy", u"copy", false},
        {u"pa\u017Fte", u"paste", false},
        {u"a[b", u"A{B", false},
    };
    for (const VerbPair& c : cases) {
        // This label keeps only the low byte of each character, so U+FF43 shows up as "C" in a
        // failure. The comparison below uses the full text.
        SCOPED_TRACE(std::string(c.a.begin(), c.a.end()));
        EXPECT_EQ(IsSameVerb(c.a, c.b), c.same);
        // The answer must not depend on the order of the arguments, which matters most where one
        // verb is a prefix of the other.
        EXPECT_EQ(IsSameVerb(c.b, c.a), c.same);
    }
}

TEST(CommandFlags, AVerbIsReadOnlyUpToItsNulWithinTheBuffer) {
    struct BufferCase {
        const char* name;
        std::string_view bytes;  // the buffer's whole content
        std::string_view verb;
    };
    using namespace std::string_view_literals;
    // Without a NUL inside the bound the result is empty and not the characters found so far.
    // "copyto" cut to four places would otherwise read as "copy" and name a different command. The
    // literals need the sv suffix, since a plain conversion would stop at the first NUL.
    const BufferCase cases[] = {
        {"terminated", "copy\0\0\0\0"sv, "copy"},
        {"what follows the NUL is not read", "cut\0copy"sv, "cut"},
        {"the NUL in the last place", "delete\0"sv, "delete"},
        {"empty", "\0copy"sv, ""},
        {"no NUL: cut off at the bound", "copyto"sv, ""},
        {"exactly the verb, no room for the NUL", "copy"sv, ""},
        {"no room at all", ""sv, ""},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied into buffers of exactly this size, so that a read past the bound shows under
        // AddressSanitizer.
        const auto narrow = std::make_unique<char[]>(c.bytes.size());
        const auto wide = std::make_unique<char16_t[]>(c.bytes.size());
        // The loop copies by index, so embedded NULs and whatever follows them reach both buffers.
        // For the empty row it does nothing, and the pointers passed below refer to arrays of
        // length zero.
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            narrow[i] = c.bytes[i];
            wide[i] = static_cast<char16_t>(c.bytes[i]);
        }
        // The bound is a count of characters, not of bytes, which is why the narrow and the wide
        // call take the same number.
        EXPECT_EQ(VerbInBuffer(narrow.get(), c.bytes.size()), c.verb);
        const std::u16string expectedWide(c.verb.begin(), c.verb.end());
        EXPECT_EQ(VerbInBuffer(wide.get(), c.bytes.size()), expectedWide);
    }
}

// The identifiers form two ranges: the added items at 100 and 1000, and the handler's commands
// from 1001 up. A handler verb is its identifier less 1001, so 1001 gives 0 and 0x7FFF gives 32767
// - 1001 = 31766.
TEST(CommandFlags, HandlerCommandsLieAboveTheAddedItems) {
    EXPECT_GT(HandlerFirstCommandID, static_cast<uint32_t>(BurnCommandID));
    EXPECT_GT(HandlerFirstCommandID, static_cast<uint32_t>(NewTabCommandID));
    EXPECT_EQ(HandlerVerbOf(1001), 0u);
    EXPECT_EQ(HandlerVerbOf(0x7FFF), 0x7FFFu - 1001u);
    EXPECT_TRUE(IsAddedItem(100));
    EXPECT_TRUE(IsAddedItem(1000));
    EXPECT_FALSE(IsAddedItem(1001));
    // Only -1 among these values counts as on, the same value the sorting writes into a flag; 1 is
    // off.
    EXPECT_TRUE(SwitchIsOn(-1));
    EXPECT_FALSE(SwitchIsOn(1));
    EXPECT_FALSE(SwitchIsOn(0));
}

}  // namespace
}  // namespace kelvo::core
