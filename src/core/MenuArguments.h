// SPDX-License-Identifier: MIT
// The rules for the by-value arguments of the requests since 1.1 (ShowMenu, ShowFolderMenu, and
// 1.2's GetMenu, GetFolderMenu, InvokeVerb, InvokeFolderVerb and the invokes of a kept menu): which
// option bits exist, what of a kept menu may be invoked, which kinds of string list are read and
// how far, which numbers are a window handle, the point in pixels, the host items' command
// identifiers, and which error each mistake raises with what description. The DLL fills the small
// views below from VARIANTs; the native tests fill them from plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AutomationError.h"

namespace kelvo::core {

// ShellMenuOptions, as the type library declares them.
enum MenuOption : uint32_t {
    MenuOptionNewTab = 1,
    MenuOptionBurn = 2,
    MenuOptionRename = 4,
    MenuOptionPixels = 8,
    MenuOptionAtCursor = 16,
    MenuOptionExplore = 32,
    MenuOptionExtendedVerbs = 64,
};
constexpr uint32_t KnownMenuOptions = 127;

// A mistake in the arguments (or a request the thread cannot take now): each raises one error
// number with a description of its own.
enum class ArgumentProblem {
    None,
    PathsNotStrings,      // 13: Paths is neither a string nor a list of strings
    HostItemsNotStrings,  // 13: the same for HostItems
    WindowNotANumber,     // 13: hWnd holds no number
    TooManyPaths,         // 6: more paths than a request takes
    UnknownOption,        // 5: a bit that ShellMenuOptions does not define
    TooManyHostItems,     // 5
    NotInFileSystem,      // 5: a namespace item among items of several folders
    NotAWindow,           // 5: hWnd names no window of this process
    MenuAlreadyShown,     // 5: a request while this thread shows a menu
    PathNotFound,         // 53: a path that does not exist or cannot be parsed
    NotAFolder,           // 53: ShowFolderMenu given a path that is not a folder
    // A kept menu's invokes and the commands by verb (version 1.2).
    ItemNotAnItem,      // 13: Item is neither an item of a menu nor a verb
    IndexOutOfRange,    // 9: an item's index beyond its list
    ItemIsSeparator,    // 5
    ItemIsSubmenu,      // 5
    ItemIsDisabled,     // 5
    ItemOfAnotherMenu,  // 5: an item that a different menu holds
    VerbNotInMenu,      // 5: no item of the menu carries the verb (named)
    NoSuchVerb,         // 5: the handler offers no command of the verb (named)
    VerbMissing,        // 5: an empty verb (the last: the fuzz target counts on it)
};

ErrorNumber ErrorNumberOf(ArgumentProblem problem);

// The description of the error: what was wrong, in a sentence. `subject` (a path) is named for the
// problems that concern one. Written into `out` (at most `capacity` - 1 characters, then a NUL,
// the subject cut off at the bound); returns the characters written.
size_t DescribeProblem(ArgumentProblem problem, std::u16string_view subject, char16_t* out,
                       size_t capacity);

// A value, or the mistake that stopped it from being read.
template <typename T>
using Judged = Fallible<T, ArgumentProblem>;

ArgumentProblem CheckMenuOptions(int64_t options);

// What a Paths or HostItems argument holds, as far as counting its strings goes.
struct StringListShape {
    enum class Kind {
        Missing,      // an optional argument left out (HostItems only; Paths is required)
        String,       // one string
        Array,        // a safe array of strings or of Variants
        ScriptArray,  // an object with `length` and indexed members (a JScript array)
        Other,        // anything else
    };
    Kind kind = Kind::Other;
    uint32_t dimensions = 0;    // Array: cDims
    uint32_t elementCount = 0;  // Array: the one dimension's cElements
    double length = 0;          // ScriptArray: its `length`, as the object gives it
};

// Which list the shape belongs to: the limits and the problems differ.
enum class StringListRole { Paths, HostItems };

// The most strings of each list that a request takes: paths as the 1.0 call does (counts are
// 16-bit), host items as many as their identifiers between the two fixed items leave room for.
constexpr int32_t MaxPaths = 32767;
constexpr int32_t MaxHostItems = 899;

// How many strings a list holds (0: an empty list, or HostItems left out), or its problem. An
// array of any lower bound is read from its lower bound up; a script array from 0 up to
// length - 1. A string is one string even when empty, which the request then treats as none.
Judged<int32_t> CountListStrings(const StringListShape& shape, StringListRole role);

// What an hWnd argument holds.
struct HandleValue {
    enum class Kind { Empty, Integer, Real, Other };
    Kind kind = Kind::Other;
    int64_t integer = 0;  // Integer: a signed or unsigned integer of any width, as 64 bits
    double real = 0;      // Real: a Single or Double
};

// The handle as a pointer-sized integer: every integer kind, a real number that holds an integer,
// and Empty as 0. A 32-bit value is sign-extended (handles are 32-bit significant); a value
// outside both the signed and the unsigned 32-bit range can only be a handle in the 64-bit
// edition (`pointerBits`). NotAWindow for a fraction or a value out of range, WindowNotANumber
// for anything but a number.
Judged<int64_t> WindowHandleOf(const HandleValue& value, int pointerBits);

// The host items' command identifiers: between the two fixed items (100, 1000), so that neither a
// fixed item nor a shell command can be taken for one.
constexpr int32_t HostItemFirstCommandID = 101;
constexpr int32_t HostItemCommandID(int32_t position) {  // position 1-based
    return HostItemFirstCommandID + position - 1;
}
// The 1-based position of the host item bearing `commandId`, or 0 when it is none of `count`.
constexpr int32_t HostItemPositionOf(int32_t commandId, int32_t count) {
    const int32_t position = commandId - HostItemFirstCommandID + 1;
    return position >= 1 && position <= count ? position : 0;
}

// What an item of a kept menu is, as far as invoking it goes.
struct InvokedItemFacts {
    bool ofThisMenu = true;  // held by the menu it is invoked through
    bool isSeparator = false;
    bool hasSubmenu = false;
    bool enabled = true;
};

// Whether the item may be invoked: only a command item of the menu itself that is enabled, as
// only such an item can be chosen in the shown menu.
ArgumentProblem CheckInvokedItem(const InvokedItemFacts& item);

// The 0-based position of a list's item given by its 1-based index; IndexOutOfRange outside
// 1 to `count`.
Judged<int32_t> PositionOfIndex(double index, int32_t count);

}  // namespace kelvo::core
