// SPDX-License-Identifier: MIT
// The 1.1 requests' argument rules: option bits, string lists, window handles, and the error and
// description each mistake raises.
#include "MenuArguments.h"

#include <cmath>

namespace kelvo::core {

namespace {

// Turns plain views of a request's arguments into checked values, or into an ArgumentProblem that
// says why one was refused. The checks keep no state and make no system calls, so each can be used
// alone. A problem then goes to ErrorNumberOf and DescribeProblem, which look it up in one
// constant table, so the number and the text of an error come from the same row.
struct ProblemText {
    ArgumentProblem problem;
    ErrorNumber number;
    const char* text;   // ASCII
    bool namesSubject;  // the text is followed by the subject (a path)
};

constexpr ProblemText kProblems[] = {
    {ArgumentProblem::PathsNotStrings, ErrorNumber::TypeMismatch,
     "Paths must be a string or a one-dimensional array of strings", false},
    {ArgumentProblem::HostItemsNotStrings, ErrorNumber::TypeMismatch,
     "HostItems must be a string or a one-dimensional array of strings", false},
    {ArgumentProblem::WindowNotANumber, ErrorNumber::TypeMismatch,
     "hWnd must be a window handle (a number)", false},
    {ArgumentProblem::TooManyPaths, ErrorNumber::Overflow, "Paths holds more than 32767 paths",
     false},
    {ArgumentProblem::UnknownOption, ErrorNumber::InvalidArgument,
     "Options holds a bit that ShellMenuOptions does not define", false},
    {ArgumentProblem::TooManyHostItems, ErrorNumber::InvalidArgument,
     "HostItems holds more than 899 items", false},
    {ArgumentProblem::NotInFileSystem, ErrorNumber::InvalidArgument,
     "Items of several folders must be files or folders; not one: ", true},
    {ArgumentProblem::NotAWindow, ErrorNumber::InvalidArgument,
     "hWnd is not a window of this process", false},
    {ArgumentProblem::MenuAlreadyShown, ErrorNumber::InvalidArgument,
     "A menu is already shown on this thread", false},
    {ArgumentProblem::PathNotFound, ErrorNumber::FileNotFound, "File not found: ", true},
    {ArgumentProblem::NotAFolder, ErrorNumber::FileNotFound, "Not a folder: ", true},
    {ArgumentProblem::ItemNotAnItem, ErrorNumber::TypeMismatch,
     "Item must be an item of this menu or a verb (a string)", false},
    {ArgumentProblem::IndexOutOfRange, ErrorNumber::SubscriptOutOfRange,
     "Index is not the number of an item of this list", false},
    {ArgumentProblem::ItemIsSeparator, ErrorNumber::InvalidArgument,
     "A separator cannot be invoked", false},
    {ArgumentProblem::ItemIsSubmenu, ErrorNumber::InvalidArgument,
     "A submenu cannot be invoked: invoke one of its items", false},
    {ArgumentProblem::ItemIsDisabled, ErrorNumber::InvalidArgument, "The item is disabled: ", true},
    {ArgumentProblem::ItemOfAnotherMenu, ErrorNumber::InvalidArgument,
     "The item belongs to another menu", false},
    {ArgumentProblem::VerbNotInMenu, ErrorNumber::InvalidArgument,
     "No item of this menu has the verb: ", true},
    {ArgumentProblem::NoSuchVerb, ErrorNumber::InvalidArgument,
     "The shell offers no command for these items with the verb: ", true},
    {ArgumentProblem::VerbMissing, ErrorNumber::InvalidArgument, "Verb must not be empty", false},
};

const ProblemText* TextOf(ArgumentProblem problem) {
    for (const ProblemText& entry : kProblems) {
        if (entry.problem == problem) return &entry;
    }
    return nullptr;
}

// Together the two bounds span every number that 32 bits can hold, read as signed or as unsigned.
constexpr int64_t Int32Min = -2147483647LL - 1;
constexpr int64_t Uint32Max = 4294967295LL;

}  // namespace

ErrorNumber ErrorNumberOf(ArgumentProblem problem) {
    const ProblemText* entry = TextOf(problem);
    return entry ? entry->number : ErrorNumber::None;
}

size_t DescribeProblem(ArgumentProblem problem, std::u16string_view subject, char16_t* out,
                       size_t capacity) {
    if (capacity == 0) return 0;
    size_t written = 0;
    const auto append = [&](char16_t c) {
        // The + 1 keeps room for the NUL: with a capacity of 5, "Paths must be..." is stored as
        // "Path" and 4 is returned. Characters past the bound are dropped.
        if (written + 1 < capacity) out[written++] = c;
    };
    if (const ProblemText* entry = TextOf(problem)) {
        // Widening char by char is a correct conversion only while the table's texts stay ASCII.
        for (const char* c = entry->text; *c; ++c) append(static_cast<char16_t>(*c));
        if (entry->namesSubject) {
            for (char16_t c : subject) append(c);
        }
    }
    out[written] = u'\0';
    return written;
}

ArgumentProblem CheckMenuOptions(int64_t options) {
    // The mask is widened to 64 bits before it is inverted, so bits 32 and up count as unknown
    // too: 127 passes, 128 does not.
    return options < 0 || (options & ~int64_t{KnownMenuOptions}) != 0
               ? ArgumentProblem::UnknownOption
               : ArgumentProblem::None;
}

Judged<int32_t> CountListStrings(const StringListShape& shape, StringListRole role) {
    using Result = Judged<int32_t>;
    const bool paths = role == StringListRole::Paths;
    const ArgumentProblem wrongKind =
        paths ? ArgumentProblem::PathsNotStrings : ArgumentProblem::HostItemsNotStrings;
    const ArgumentProblem tooMany =
        paths ? ArgumentProblem::TooManyPaths : ArgumentProblem::TooManyHostItems;
    const int32_t limit = paths ? MaxPaths : MaxHostItems;

    double count = 0;
    switch (shape.kind) {
        case StringListShape::Kind::Missing:
            if (paths) return Result::Raise(wrongKind);
            return {0};
        case StringListShape::Kind::String:
            return {1};
        case StringListShape::Kind::Array:
            if (shape.dimensions != 1) return Result::Raise(wrongKind);
            count = shape.elementCount;
            break;
        case StringListShape::Kind::ScriptArray:
            // A length that is no count (negative, a fraction, NaN) is not an array's.
            if (!(shape.length >= 0) || std::floor(shape.length) != shape.length) {
                return Result::Raise(wrongKind);
            }
            count = shape.length;
            break;
        case StringListShape::Kind::Other:
            return Result::Raise(wrongKind);
    }
    // Comparing as a double before the cast keeps the conversion in range: a script length of
    // 1e10, or infinity, which passes the floor test, ends here as too many. A count equal to the
    // limit is accepted.
    if (count > limit) return Result::Raise(tooMany);
    return {static_cast<int32_t>(count)};
}

Judged<int64_t> WindowHandleOf(const HandleValue& value, int pointerBits) {
    using Result = Judged<int64_t>;
    int64_t integer = 0;
    switch (value.kind) {
        case HandleValue::Kind::Empty:
            return {0};
        case HandleValue::Kind::Integer:
            integer = value.integer;
            break;
        case HandleValue::Kind::Real:
            // Beyond 2^53 a Double holds no exact handle anyway.
            if (!std::isfinite(value.real) || std::floor(value.real) != value.real ||
                std::fabs(value.real) > 9007199254740992.0) {
                return Result::Raise(ArgumentProblem::NotAWindow);
            }
            // The tests above leave a whole number of at most 2^53 in magnitude, which converts
            // without loss.
            integer = static_cast<int64_t>(value.real);
            break;
        case HandleValue::Kind::Other:
            return Result::Raise(ArgumentProblem::WindowNotANumber);
    }
    // A handle cut to 32 bits (a Long, or an unsigned DWORD) stands for its sign-extended self.
    if (integer >= Int32Min && integer <= Uint32Max) {
        // The unsigned cast keeps the low 32 bits and the signed ones extend bit 31: 4294967295
        // and -1 both give -1, and 2147483648 gives -2147483648.
        return {static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(integer)))};
    }
    // A number such as 5000000000 needs more than 32 bits, so it is refused unless pointers have
    // 64.
    if (pointerBits < 64) return Result::Raise(ArgumentProblem::NotAWindow);
    return {integer};
}

ArgumentProblem CheckInvokedItem(const InvokedItemFacts& item) {
    // The order decides which problem is named when several apply: an item of another menu is
    // refused before its state is looked at, and a disabled separator is reported as a separator.
    if (!item.ofThisMenu) return ArgumentProblem::ItemOfAnotherMenu;
    if (item.isSeparator) return ArgumentProblem::ItemIsSeparator;
    if (item.hasSubmenu) return ArgumentProblem::ItemIsSubmenu;
    if (!item.enabled) return ArgumentProblem::ItemIsDisabled;
    return ArgumentProblem::None;
}

Judged<int32_t> PositionOfIndex(double index, int32_t count) {
    // Automation rounds a fractional index to the nearest integer, halves to even, as the
    // collections of VB do.
    if (!std::isfinite(index)) return Judged<int32_t>::Raise(ArgumentProblem::IndexOutOfRange);
    const double rounded = std::nearbyint(index);
    // The range is tested on the double, so a huge index never reaches the cast. With a count of 3
    // and halves going to even, 0.5 becomes 0 and is refused, while 2.5 becomes 2 and gives
    // position 1. A count of 0 refuses every index.
    if (rounded < 1 || rounded > count) {
        return Judged<int32_t>::Raise(ArgumentProblem::IndexOutOfRange);
    }
    return {static_cast<int32_t>(rounded) - 1};
}

}  // namespace kelvo::core
