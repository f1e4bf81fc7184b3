// SPDX-License-Identifier: MIT
// The 1.1 requests' argument rules: option bits, string lists, window handles, host item
// identifiers, and the error number and description of each mistake.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "MenuArguments.h"

namespace kelvo::core {
namespace {

// The buffer starts full of "#", so the check for a NUL at the returned length proves that the
// function wrote it. The returned length leaves the NUL out. The capacity must be at least 1 here,
// since the check reads a character.
std::u16string Describe(ArgumentProblem problem, std::u16string_view subject = u"",
                        size_t capacity = 512) {
    std::u16string out(capacity, u'#');
    const size_t written = DescribeProblem(problem, subject, out.data(), capacity);
    EXPECT_EQ(out[written], u'\0');
    out.resize(written);
    return out;
}

TEST(MenuArguments, OptionsAcceptExactlyTheDeclaredBits) {
    struct OptionCase {
        int64_t options;
        bool accepted;
    };
    // The seven declared bits, 1 to 64, add up to 127, and every combination of them is a number
    // from 0 to 127. 0x100000000 has its low 32 bits clear: cut to 32 bits it would pass as 0, so
    // the check has to see all 64.
    const OptionCase cases[] = {
        {0, true},
        {1, true},
        {2, true},
        {4, true},
        {8, true},
        {16, true},
        {32, true},
        {64, true},
        {127, true},
        {65, true},
        {-1, false},
        {128, false},
        {0x100000000, false},
        {INT64_MIN, false},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(CheckMenuOptions(c.options) == ArgumentProblem::None, c.accepted);
        // Every refused value gives the same problem, whether the stray bit is just above the
        // declared ones or is the sign.
        if (!c.accepted) EXPECT_EQ(CheckMenuOptions(c.options), ArgumentProblem::UnknownOption);
    }
}

TEST(MenuArguments, StringListsCountOrNameTheirProblem) {
    using Kind = StringListShape::Kind;
    struct ListCase {
        const char* name;
        StringListShape shape;
        StringListRole role;
        int32_t count;
        ArgumentProblem problem;
    };
    // Builds the shape of a native array. Its last field, the script length, is left at 0 because
    // it has no part in this kind.
    const auto array = [](uint32_t dims, uint32_t count) {
        return StringListShape{Kind::Array, dims, count, 0};
    };
    // Builds the shape of a script array, whose length arrives as a Double and so can be negative,
    // fractional or not a number at all.
    const auto script = [](double length) {
        return StringListShape{Kind::ScriptArray, 0, 0, length};
    };
    constexpr auto Paths = StringListRole::Paths;
    constexpr auto Hosts = StringListRole::HostItems;
    // The role decides three things: whether the argument may be left out (only host items may),
    // which problem a wrong type gives, and the limit, 32767 for paths and 899 for host items. A
    // length of 1e300 is a whole number and counts as too many, while 1.5 and NaN count as a wrong
    // type.
    const ListCase cases[] = {
        {"one path", {Kind::String}, Paths, 1, ArgumentProblem::None},
        {"paths left out", {Kind::Missing}, Paths, 0, ArgumentProblem::PathsNotStrings},
        {"host items left out", {Kind::Missing}, Hosts, 0, ArgumentProblem::None},
        {"a number for paths", {Kind::Other}, Paths, 0, ArgumentProblem::PathsNotStrings},
        {"a number for host items", {Kind::Other}, Hosts, 0, ArgumentProblem::HostItemsNotStrings},
        {"empty array", array(1, 0), Paths, 0, ArgumentProblem::None},
        {"three paths", array(1, 3), Paths, 3, ArgumentProblem::None},
        {"two dimensions", array(2, 3), Paths, 0, ArgumentProblem::PathsNotStrings},
        {"no dimension", array(0, 0), Hosts, 0, ArgumentProblem::HostItemsNotStrings},
        {"most paths", array(1, 32767), Paths, 32767, ArgumentProblem::None},
        {"one path too many", array(1, 32768), Paths, 0, ArgumentProblem::TooManyPaths},
        {"most host items", array(1, 899), Hosts, 899, ArgumentProblem::None},
        {"one host item too many", array(1, 900), Hosts, 0, ArgumentProblem::TooManyHostItems},
        {"script array", script(2), Paths, 2, ArgumentProblem::None},
        {"empty script array", script(0), Hosts, 0, ArgumentProblem::None},
        {"negative length", script(-1), Paths, 0, ArgumentProblem::PathsNotStrings},
        {"fractional length", script(1.5), Paths, 0, ArgumentProblem::PathsNotStrings},
        {"NaN length", script(std::nan("")), Hosts, 0, ArgumentProblem::HostItemsNotStrings},
        {"huge length", script(1e300), Paths, 0, ArgumentProblem::TooManyPaths},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Judged<int32_t> counted = CountListStrings(c.shape, c.role);
        EXPECT_EQ(counted.error, c.problem);
        // The count means something only without a problem, so the 0 in the failing rows is not
        // compared.
        if (!counted.Failed()) EXPECT_EQ(counted.value, c.count);
    }
}

TEST(MenuArguments, WindowHandlesOfEveryNumberKind) {
    using Kind = HandleValue::Kind;
    struct HandleCase {
        const char* name;
        HandleValue value;
        // The width is an argument and not taken from the build, so one test run covers the 32-bit
        // and the 64-bit rules.
        int pointerBits;
        int64_t handle;
        ArgumentProblem problem;
    };
    // In 64 bits a value that fits an unsigned DWORD is sign-extended: 0xFFFF0010 becomes -65520.
    // A wider value is kept in 64 bits and refused in 32, never cut down to some other handle. A
    // Double must hold a whole number within range, and 1e19 lies above 2^63, about 9.22e18. Only
    // a value that is no number at all gives WindowNotANumber; a number that cannot be a handle
    // gives NotAWindow.
    const HandleCase cases[] = {
        {"empty is none", {Kind::Empty}, 32, 0, ArgumentProblem::None},
        {"a Long", {Kind::Integer, 0x10064}, 32, 0x10064, ArgumentProblem::None},
        {"a Long above 2^31, sign-extended",
         {Kind::Integer, -2147000000},
         64,
         -2147000000,
         ArgumentProblem::None},
        {"an unsigned DWORD, sign-extended",
         {Kind::Integer, 0xFFFF0010},
         64,
         static_cast<int32_t>(0xFFFF0010u),
         ArgumentProblem::None},
        {"a LongLong in 64 bits",
         {Kind::Integer, 0x123400000010},
         64,
         0x123400000010,
         ArgumentProblem::None},
        {"a LongLong beyond 32 bits in 32",
         {Kind::Integer, 0x123400000010},
         32,
         0,
         ArgumentProblem::NotAWindow},
        {"a Double holding an integer", {Kind::Real, 0, 65636.0}, 32, 65636, ArgumentProblem::None},
        {"a Double with a fraction", {Kind::Real, 0, 65636.5}, 32, 0, ArgumentProblem::NotAWindow},
        {"a NaN", {Kind::Real, 0, std::nan("")}, 64, 0, ArgumentProblem::NotAWindow},
        {"an infinity", {Kind::Real, 0, HUGE_VAL}, 64, 0, ArgumentProblem::NotAWindow},
        {"beyond a Double's integers", {Kind::Real, 0, 1e19}, 64, 0, ArgumentProblem::NotAWindow},
        {"a string", {Kind::Other}, 32, 0, ArgumentProblem::WindowNotANumber},
    };
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Judged<int64_t> handle = WindowHandleOf(c.value, c.pointerBits);
        EXPECT_EQ(handle.error, c.problem);
        if (!handle.Failed()) EXPECT_EQ(handle.value, c.handle);
    }
}

TEST(MenuArguments, HostItemsLieBetweenTheFixedItemsAndBelowTheHandler) {
    // Host items take the identifiers from 101 to 999, so position 1 becomes 101 and position 899
    // becomes 999. That leaves 100 and 1000 to the fixed items and is why the limit is 899.
    EXPECT_EQ(HostItemCommandID(1), 101);
    EXPECT_EQ(HostItemCommandID(MaxHostItems), 999);
    // The way back also needs the number of host items. With three of them 103 is the third and
    // 104 belongs to none, which is reported as 0, a value no position has.
    EXPECT_EQ(HostItemPositionOf(101, 3), 1);
    EXPECT_EQ(HostItemPositionOf(103, 3), 3);
    EXPECT_EQ(HostItemPositionOf(104, 3), 0);
    EXPECT_EQ(HostItemPositionOf(100, 3), 0);
    EXPECT_EQ(HostItemPositionOf(999, MaxHostItems), MaxHostItems);
    EXPECT_EQ(HostItemPositionOf(1000, MaxHostItems), 0);
    EXPECT_EQ(HostItemPositionOf(101, 0), 0);
}

TEST(MenuArguments, EachProblemRaisesItsNumberAndSaysWhat) {
    struct ProblemCase {
        ArgumentProblem problem;
        ErrorNumber number;
        std::u16string description;
    };
    const ProblemCase cases[] = {
        {ArgumentProblem::PathsNotStrings, ErrorNumber::TypeMismatch,
         u"Paths must be a string or a one-dimensional array of strings"},
        {ArgumentProblem::HostItemsNotStrings, ErrorNumber::TypeMismatch,
         u"HostItems must be a string or a one-dimensional array of strings"},
        {ArgumentProblem::WindowNotANumber, ErrorNumber::TypeMismatch,
         u"hWnd must be a window handle (a number)"},
        {ArgumentProblem::TooManyPaths, ErrorNumber::Overflow,
         u"Paths holds more than 32767 paths"},
        {ArgumentProblem::UnknownOption, ErrorNumber::InvalidArgument,
         u"Options holds a bit that ShellMenuOptions does not define"},
        {ArgumentProblem::TooManyHostItems, ErrorNumber::InvalidArgument,
         u"HostItems holds more than 899 items"},
        {ArgumentProblem::NotInFileSystem, ErrorNumber::InvalidArgument,
         u"Items of several folders must be files or folders; not one: C:\\b\\x.txt"},
        {ArgumentProblem::NotAWindow, ErrorNumber::InvalidArgument,
         u"hWnd is not a window of this process"},
        {ArgumentProblem::MenuAlreadyShown, ErrorNumber::InvalidArgument,
         u"A menu is already shown on this thread"},
        {ArgumentProblem::PathNotFound, ErrorNumber::FileNotFound, u"File not found: C:\\b\\x.txt"},
        {ArgumentProblem::NotAFolder, ErrorNumber::FileNotFound, u"Not a folder: C:\\b\\x.txt"},
        {ArgumentProblem::ItemNotAnItem, ErrorNumber::TypeMismatch,
         u"Item must be an item of this menu or a verb (a string)"},
        {ArgumentProblem::IndexOutOfRange, ErrorNumber::SubscriptOutOfRange,
         u"Index is not the number of an item of this list"},
        {ArgumentProblem::ItemIsSeparator, ErrorNumber::InvalidArgument,
         u"A separator cannot be invoked"},
        {ArgumentProblem::ItemIsSubmenu, ErrorNumber::InvalidArgument,
         u"A submenu cannot be invoked: invoke one of its items"},
        {ArgumentProblem::ItemIsDisabled, ErrorNumber::InvalidArgument,
         u"The item is disabled: C:\\b\\x.txt"},
        {ArgumentProblem::ItemOfAnotherMenu, ErrorNumber::InvalidArgument,
         u"The item belongs to another menu"},
        {ArgumentProblem::VerbNotInMenu, ErrorNumber::InvalidArgument,
         u"No item of this menu has the verb: C:\\b\\x.txt"},
        {ArgumentProblem::NoSuchVerb, ErrorNumber::InvalidArgument,
         u"The shell offers no command for these items with the verb: C:\\b\\x.txt"},
        {ArgumentProblem::VerbMissing, ErrorNumber::InvalidArgument, u"Verb must not be empty"},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.problem));
        EXPECT_EQ(ErrorNumberOf(c.problem), c.number);
        EXPECT_EQ(Describe(c.problem, u"C:\\b\\x.txt"), c.description);
    }
    EXPECT_EQ(ErrorNumberOf(ArgumentProblem::None), ErrorNumber::None);
    EXPECT_EQ(Describe(ArgumentProblem::None, u"C:\\x"), u"");
}

TEST(MenuArguments, OnlyAnEnabledCommandItemOfTheMenuItselfMayBeInvoked) {
    struct ItemCase {
        const char* name;
        InvokedItemFacts item;
        ArgumentProblem problem;
    };
    // Fields: of this menu, separator, submenu, enabled.
    const ItemCase cases[] = {
        {"command", {true, false, false, true}, ArgumentProblem::None},
        {"another menu's", {false, false, false, true}, ArgumentProblem::ItemOfAnotherMenu},
        {"another menu's separator",
         {false, true, false, false},
         ArgumentProblem::ItemOfAnotherMenu},
        {"separator", {true, true, false, true}, ArgumentProblem::ItemIsSeparator},
        {"disabled separator", {true, true, false, false}, ArgumentProblem::ItemIsSeparator},
        {"submenu", {true, false, true, true}, ArgumentProblem::ItemIsSubmenu},
        {"disabled submenu", {true, false, true, false}, ArgumentProblem::ItemIsSubmenu},
        {"disabled command", {true, false, false, false}, ArgumentProblem::ItemIsDisabled},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckInvokedItem(c.item), c.problem);
    }
}

TEST(MenuArguments, ItemIndexesAreOneBasedAndRoundAsAutomationDoes) {
    struct IndexCase {
        double index;
        int32_t count;
        int32_t position;  // -1: out of range
    };
    // The index is rounded to the nearest whole number, with halves going to the even one, and
    // then made zero-based: 2.5 becomes 2 and position 1, while 3.5 becomes 4 and position 3. The
    // range is checked after rounding, so 3.6 of 3 is out. NaN, the infinities and 1e300 must be
    // refused before any conversion to an integer, which would be undefined for them. 2147483648
    // is one above the largest count.
    const IndexCase cases[] = {
        {1, 3, 0},         {3, 3, 2},          {2.4, 3, 1},    {2.5, 3, 1},
        {3.5, 4, 3},       {0, 3, -1},         {4, 3, -1},     {-1, 3, -1},
        {1, 0, -1},        {0.4, 3, -1},       {3.6, 3, -1},   {NAN, 3, -1},
        {INFINITY, 3, -1}, {-INFINITY, 3, -1}, {1e300, 3, -1}, {2147483648.0, 2147483647, -1},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.index);
        const Judged<int32_t> position = PositionOfIndex(c.index, c.count);
        // A negative position in the table marks a row that must fail, which is possible because a
        // valid position is never below 0.
        if (c.position < 0) {
            EXPECT_EQ(position.error, ArgumentProblem::IndexOutOfRange);
        } else {
            EXPECT_FALSE(position.Failed());
            EXPECT_EQ(position.value, c.position);
        }
    }
}

TEST(MenuArguments, DescriptionsStopAtTheBound) {
    // The path is cut, never the buffer overrun; capacity 1 holds the NUL alone.
    EXPECT_EQ(Describe(ArgumentProblem::PathNotFound, u"C:\\folder\\file.txt", 20),
              u"File not found: C:\\");
    // Even the fixed part of the text gives way to the bound. In the case above, capacity 20
    // leaves 19 characters: 16 for "File not found: " and 3 for the start of the path.
    EXPECT_EQ(Describe(ArgumentProblem::PathNotFound, u"C:\\x", 1), u"");
    char16_t untouched = u'#';
    // With capacity 0 not even the NUL is written, and the result is 0. It counts what was
    // written, unlike the subclass failure message, which reports its full length.
    EXPECT_EQ(DescribeProblem(ArgumentProblem::PathNotFound, u"C:\\x", &untouched, 0), 0u);
    EXPECT_EQ(untouched, u'#');
}

}  // namespace
}  // namespace kelvo::core
