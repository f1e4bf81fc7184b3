// SPDX-License-Identifier: MIT
// ShellContext under Wine with a display, on real files: the flag properties, and the whole road
// of ShellContextMenu from the caller's twips and path array to the shell's menu, the command the
// shell carries out, the flags, and every list freed. Faults the real system will not produce
// come from stand-ins installed through the platform layer; task-allocator blocks are counted.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "Flags.h"
#include "MallocSpy.h"
#include "MenuDriver.h"
#include "ModuleState.h"
#include "Platform.h"
#include "ShellContext.h"
#include "ShellFakes.h"
#include "TempFolder.h"

namespace kelvo {
namespace {

using Microsoft::WRL::ComPtr;
using testing::Event;
using testing::FakeMalloc;
using testing::FakeMenuHandler;
using testing::FakePlatform;
using testing::MallocSpy;
using testing::MenuDriver;
using testing::TempFolder;

// VARIANT_BOOL spells true as -1, all bits set, not as 1, so the two constants keep the cases
// below from passing a plain C++ true.
constexpr VARIANT_BOOL On = -1;
constexpr VARIANT_BOOL Off = 0;

using testing::Flags;
// The fields stand in the order new tab, burn, paste, delete, cut, copy; the expected values below
// rely on it, so {0, 0, 0, 0, -1, 0} means that cut alone was chosen.
constexpr Flags NoFlag{0, 0, 0, 0, 0, 0};

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Destroying a string array frees its strings along with its memory, so an owner needs no loop
// over the elements. unique_ptr does not call the deleter when it holds null.
struct SafeArrayDeleter {
    void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};
using SafeArrayOwner = std::unique_ptr<SAFEARRAY, SafeArrayDeleter>;

// A string array holding `paths` from index `lowerBound` on.
SafeArrayOwner MakePaths(const std::vector<std::wstring>& paths, LONG lowerBound = 0) {
    // The bound is a count and a first index, not a first and a last index: two paths from index 1
    // give the elements 1 and 2.
    SAFEARRAYBOUND bound{static_cast<ULONG>(paths.size()), lowerBound};
    SafeArrayOwner array(SafeArrayCreate(VT_BSTR, 1, &bound));
    for (size_t i = 0; i < paths.size(); ++i) {
        LONG index = lowerBound + static_cast<LONG>(i);
        BSTR text = SysAllocString(paths[i].c_str());
        SafeArrayPutElement(array.get(), &index, text);  // copies it
        SysFreeString(text);
    }
    return array;
}

// The files that a CF_HDROP on the clipboard names, sorted.
// The clipboard's files in sorted order.
std::vector<std::wstring> ClipboardFiles() {
    // The qualified name matters: without it the function would call itself. Sorting lets callers
    // compare selections without depending on the order in which the shell lists the files.
    std::vector<std::wstring> files = testing::ClipboardFiles();
    std::sort(files.begin(), files.end());
    return files;
}

// The clipboard holds exactly this one file (its letter case as the shell may spell it).
::testing::AssertionResult ClipboardHoldsOnly(const std::wstring& path) {
    const std::vector<std::wstring> files = ClipboardFiles();
    if (files.size() != 1) {
        return ::testing::AssertionFailure() << files.size() << " files on the clipboard";
    }
    // Passing -1 says that the text ends at its null, and TRUE ignores letter case. A comparison
    // that fails returns 0, which is not CSTR_EQUAL, so it counts as a mismatch too.
    if (CompareStringOrdinal(files[0].c_str(), -1, path.c_str(), -1, TRUE) != CSTR_EQUAL) {
        return ::testing::AssertionFailure() << "the clipboard holds " << Narrow(files[0]);
    }
    return ::testing::AssertionSuccess();
}

// Plain text on the clipboard, to show that a request left the clipboard alone.
void PutClipboardText(HWND owner, const std::wstring& text) {
    // Lets go of any data object that an earlier copy left on the clipboard, before plain text
    // takes its place.
    OleSetClipboard(nullptr);
    // An ASSERT in a helper returns from the helper, not from the test that called it; the test
    // goes on and fails later when it looks for its text.
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    // The clipboard wants movable global memory, and CF_UNICODETEXT must end in a null, hence the
    // one extra character: "untouched" takes 10 of them.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    // Once this succeeds the system owns the memory, so it is not freed here.
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

std::wstring ClipboardText(HWND owner) {
    std::wstring text;
    // A marker instead of an empty string, so that a clipboard that could not be opened is told
    // apart in the failure message from one without text.
    if (!OpenClipboard(owner)) return L"<cannot open>";
    // The handle still belongs to the clipboard: the text is copied out while the clipboard is
    // open, and the memory is unlocked but not freed.
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(memory));
        GlobalUnlock(memory);
    }
    CloseClipboard();
    return text;
}

std::wstring Upper(std::wstring text) {
    // Works in place on the by-value copy, so the caller's string keeps its letter case. The
    // length stays the same.
    CharUpperW(text.data());
    return text;
}

// True for folders as well as files, since any attributes at all count as existing.
bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The texts of the shell's Copy, Cut and Delete in the locale this run was given: Wine's own
// English ones (its Cut reads "C&ut"), or its German ones in the run that ShellContextTestGerman
// makes with KELVO_WINE_LOCALE. Their verbs are "copy", "cut" and "delete" in both.
struct ShellTexts {
    std::wstring copy, cut, del;
};
ShellTexts ShellTextsOfThisRun() {
    const char* locale = std::getenv("KELVO_WINE_LOCALE");
    // Compares the first three characters, so "de_DE.UTF-8" and "de_AT" both select the German
    // texts. An unset variable or any other locale gives the English ones.
    if (locale && std::strncmp(locale, "de_", 3) == 0) {
        return {L"&Kopieren", L"&Ausschneiden", L"&L\u00f6schen"};
    }
    return {L"&Copy", L"C&ut", L"&Delete"};
}

class ShellContextTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // OleInitialize returns S_FALSE when the thread was already initialized, which is fine
        // here; hence SUCCEEDED and not a comparison with S_OK.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        testing::WarmUpShell();
        // The shell's first context menu makes one-time allocations; make them before counting.
        TempFolder warm;
        const std::wstring file = warm.AddFile(L"warm.txt");
        // ShellContextMenu takes the address of a SAFEARRAY pointer, which a unique_ptr cannot
        // offer, so ownership is released here and the array is destroyed by hand at the end.
        SAFEARRAY* paths = MakePaths({file}).release();
        float x = 0, y = 0;
        LONG window = static_cast<LONG>(reinterpret_cast<LONG_PTR>(testing::TestOwnerWindow()));
        VARIANT_BOOL off = Off;
        // The driver has to exist before the request, because the request does not return while
        // its menu is open; Finish is called after the menu has gone.
        MenuDriver driver(MenuDriver::Dismiss());
        ShellContext().ShellContextMenu(&paths, &x, &y, &window, &off, &off);
        driver.Finish();
        SafeArrayDestroy(paths);
    }
    static void TearDownTestSuite() {
        // Drops any data object still on the clipboard while OLE is initialized; after
        // OleUninitialize it could no longer be released through OLE.
        OleSetClipboard(nullptr);
        OleUninitialize();
    }

    void SetUp() override {
        owner_ = testing::TestOwnerWindow();
        ASSERT_NE(owner_, nullptr) << "no display?";
        // Remembered so that TearDown can tell whether a request gave the window back its
        // procedure. Requests subclass this window while their menu is up.
        ownProcedure_ = GetWindowLongPtrA(owner_, GWLP_WNDPROC);
        // There are 1440 twips to an inch, so 15 per pixel is a 96 dpi screen. A request at 1500,
        // 750 twips then lands on the client pixel 100, 50.
        platform_.twipsPerPixelX = 15;
        platform_.twipsPerPixelY = 15;
        scoped_ = std::make_unique<ScopedPlatform>(platform_);
        PresetFlags(-1);
    }

    void TearDown() override {
        scoped_.reset();
        // The host window has its own procedure back and no mark of the subclass.
        EXPECT_EQ(GetWindowLongPtrA(owner_, GWLP_WNDPROC), ownProcedure_);
        EXPECT_EQ(GetPropA(owner_, "OldWndProc"), nullptr);
        // Every popup menu made during the test must have been destroyed by its end, whichever way
        // the request ended.
        EXPECT_TRUE(platform_.liveMenus.empty());
        EXPECT_EQ(CurrentModuleState()->shownMenu, nullptr);
        EXPECT_TRUE(testing::WaitForNoMenu(1000));
    }

    // Writes through an object that is gone when the function returns. That works because the
    // flags belong to the thread and not to the object, which the first test checks.
    void PresetFlags(int16_t value) {
        ShellContext object;
        object.put_NewTabClick(value);
        object.put_BurnCDClick(value);
        object.put_PasteClick(value);
        object.put_DeleteClick(value);
        object.put_CutClick(value);
        object.put_CopyClick(value);
    }

    // Reads through a fresh object for the same reason: what it reports is the thread's state
    // after a request made through some other object.
    Flags CurrentFlags() {
        ShellContext object;
        Flags f = {};
        object.get_NewTabClick(&f.newTab);
        object.get_BurnCDClick(&f.burn);
        object.get_PasteClick(&f.paste);
        object.get_DeleteClick(&f.del);
        object.get_CutClick(&f.cut);
        object.get_CopyClick(&f.copy);
        return f;
    }

    // Sends one request with local copies of the arguments, since the method takes them all by
    // address. The defaults give a point inside the owner window and leave out both added items,
    // so a test names just the arguments it is about.
    HRESULT Request(SAFEARRAY* paths, float x = 1500, float y = 750, VARIANT_BOOL newTab = Off,
                    VARIANT_BOOL burn = Off) {
        // The interface carries the window as a 32-bit LONG. Window handles have no more than 32
        // significant bits, also in 64-bit processes, so the cast loses nothing.
        LONG window = static_cast<LONG>(reinterpret_cast<LONG_PTR>(owner_));
        ShellContext object;
        return object.ShellContextMenu(&paths, &x, &y, &window, &newTab, &burn);
    }

    // A request whose menu the driver handles with `action`; the menu as it was seen.
    std::optional<testing::OpenMenu> RequestWithMenu(SAFEARRAY* paths, MenuDriver::Action action,
                                                     VARIANT_BOOL newTab = Off,
                                                     VARIANT_BOOL burn = Off) {
        // Starts the driver before the request and finishes it before reading what it saw; the
        // other order would block on the open menu or read too early. The result is empty when no
        // menu appeared, which callers test as a bool.
        MenuDriver driver(std::move(action));
        EXPECT_EQ(Request(paths, 1500, 750, newTab, burn), S_OK);
        driver.Finish();
        return driver.Seen();
    }

    // Items handed to the shell's handler by the last request (the desktop must be wrapped).
    size_t ItemsHandedToTheMenu() const {
        // Reads the last recorded request and gives 0 when there is none. The list is not cleared
        // here, so a test that loops over cases must clear it itself or it will read the count of
        // an earlier case.
        return platform_.folders.uiRequests.empty()
                   ? 0
                   : platform_.folders.uiRequests.back().items.size();
    }

    HWND owner_ = nullptr;
    LONG_PTR ownProcedure_ = 0;
    FakePlatform platform_;
    std::unique_ptr<ScopedPlatform> scoped_;
    TempFolder temp_;
};

// ---------------------------------------------------------------------------------------------
// Properties

TEST_F(ShellContextTest, FlagPropertiesAreTheThreadsAndStoreWhatTheyAreGiven) {
    using Get = HRESULT (ShellContext::*)(VARIANT_BOOL*);
    using Put = HRESULT (ShellContext::*)(VARIANT_BOOL);
    // One row for each property, holding pointers to its two methods, so that a single loop puts
    // all six through the same checks.
    struct Property {
        const char* name;
        Get get;
        Put put;
    };
    const Property properties[] = {
        {"NewTabClick", &ShellContext::get_NewTabClick, &ShellContext::put_NewTabClick},
        {"BurnCDClick", &ShellContext::get_BurnCDClick, &ShellContext::put_BurnCDClick},
        {"PasteClick", &ShellContext::get_PasteClick, &ShellContext::put_PasteClick},
        {"DeleteClick", &ShellContext::get_DeleteClick, &ShellContext::put_DeleteClick},
        {"CutClick", &ShellContext::get_CutClick, &ShellContext::put_CutClick},
        {"CopyClick", &ShellContext::get_CopyClick, &ShellContext::put_CopyClick},
    };
    ShellContext one, other;
    for (const Property& p : properties) {
        SCOPED_TRACE(p.name);
        // 1 and 0x1234 are not the usual spelling of true. They must come back as they were given,
        // not turned into -1.
        for (VARIANT_BOOL value :
             {VARIANT_BOOL{1}, VARIANT_BOOL{-1}, VARIANT_BOOL{0}, VARIANT_BOOL{0x1234}}) {
            EXPECT_EQ((one.*p.put)(value), S_OK);
            // 77 is none of the values stored, so a getter that returns S_OK without writing is
            // caught.
            VARIANT_BOOL read = 77;
            EXPECT_EQ((other.*p.get)(&read), S_OK);  // another object on the thread sees it
            EXPECT_EQ(read, value);
        }
        EXPECT_EQ((one.*p.get)(nullptr), E_POINTER);
    }

    // A request through one object clears what the other reports.
    PresetFlags(-1);
    // An empty first path ends a request early with S_OK and without a menu, but after the flags
    // have been cleared, which is the part this check needs.
    SafeArrayOwner paths = MakePaths({L""});
    EXPECT_EQ(Request(paths.get()), S_OK);
    EXPECT_EQ(CurrentFlags(), NoFlag);
}

// Clearing the flags comes before the checks of the arguments, so a caller that ignores E_POINTER
// does not read the choice of an earlier request. Each row has exactly one null pointer, which
// shows that every argument is checked on its own.
TEST_F(ShellContextTest, NullArgumentPointersAreRefusedOnceTheFlagsAreCleared) {
    const std::wstring file = temp_.AddFile(L"a.txt");
    SafeArrayOwner owned = MakePaths({file});
    SAFEARRAY* paths = owned.get();
    float x = 0, y = 0;
    LONG window = static_cast<LONG>(reinterpret_cast<LONG_PTR>(owner_));
    VARIANT_BOOL newTab = Off, burn = Off;
    struct Case {
        const char* name;
        float* x;
        float* y;
        LONG* window;
        VARIANT_BOOL* newTab;
        VARIANT_BOOL* burn;
    };
    const Case cases[] = {
        {"x", nullptr, &y, &window, &newTab, &burn},
        {"y", &x, nullptr, &window, &newTab, &burn},
        {"hWnd", &x, &y, nullptr, &newTab, &burn},
        {"intFileFolder", &x, &y, &window, nullptr, &burn},
        {"ShowBurnCDDVD", &x, &y, &window, &newTab, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetFlags(-1);
        ShellContext object;
        EXPECT_EQ(object.ShellContextMenu(&paths, c.x, c.y, c.window, c.newTab, c.burn), E_POINTER);
        EXPECT_EQ(CurrentFlags(), NoFlag);
    }
    // The platform records each time a menu is tracked; an empty record after all the rows means
    // that no menu was shown.
    EXPECT_TRUE(platform_.trackings.empty());
}

// ---------------------------------------------------------------------------------------------
// Errors and early ends

std::wstring ErrorDescription() {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so a second call would find
    // nothing and return S_FALSE. A test therefore reads the description once for each request.
    if (GetErrorInfo(0, &info) != S_OK || !info) return L"<no error information>";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::wstring description = text ? text : L"";
    SysFreeString(text);
    return description;
}

// Runs each bad input with both added items wanted and every flag true, then checks four things:
// the code returned, the error text, the cleared flags, and that no block of the task allocator is
// left over.
TEST_F(ShellContextTest, ErrorsComeBackAsAutomationErrorsBeforeAnythingIsMade) {
    const std::wstring file = temp_.AddFile(L"a.txt");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Says how the first argument is built. NullPointer passes null in place of the address of the
    // array pointer; NullArray passes a valid address that holds null. The others pass a real
    // array of the shape named.
    enum Array {
        Paths,
        NullPointer,
        NullArray,
        TwoDimensions,
        LowerBoundOne,
        UpperBound32767,
        VariantArray
    };
    struct Case {
        const char* name;
        Array array;
        float x, y;
        double twipsX, twipsY;
        HRESULT expected;
        const wchar_t* description;  // null: no error information is set
    };
    // These are automation errors with the Visual Basic error number in the low word: 6 for
    // overflow, 9 for a subscript out of range, and 0x0B, which is 11, for division by zero.
    const HRESULT overflow = static_cast<HRESULT>(0x800A0006);
    const HRESULT subscript = static_cast<HRESULT>(0x800A0009);
    const HRESULT division = static_cast<HRESULT>(0x800A000B);
    // Numbers behind the rows: 3e9 twips is beyond 2147483647, the largest 32-bit integer, and
    // -3e9 is below the smallest. A divisor of 0.5 rounds to the even neighbour 0, and 0.4 rounds
    // to 0 as well, so both divide by zero although neither is zero itself.
    const Case cases[] = {
        {"no pointer to an array", NullPointer, 0, 0, 15, 15, subscript, L"Subscript out of range"},
        {"no array", NullArray, 0, 0, 15, 15, subscript, L"Subscript out of range"},
        {"two dimensions", TwoDimensions, 0, 0, 15, 15, subscript, L"Subscript out of range"},
        {"lower bound 1", LowerBoundOne, 0, 0, 15, 15, subscript, L"Subscript out of range"},
        {"upper bound 32767", UpperBound32767, 0, 0, 15, 15, overflow, L"Overflow"},
        {"x not a number", Paths, nan, 0, 15, 15, overflow, L"Overflow"},
        {"x beyond 32 bits", Paths, 3e9f, 0, 15, 15, overflow, L"Overflow"},
        {"y not a number", Paths, 0, nan, 15, 15, overflow, L"Overflow"},
        {"y beyond 32 bits", Paths, 0, -3e9f, 15, 15, overflow, L"Overflow"},
        {"x twips per pixel round to 0", Paths, 0, 0, 0.5, 15, division, L"Division by zero"},
        {"y twips per pixel round to 0", Paths, 0, 0, 15, 0.4, division, L"Division by zero"},
        {"twips per pixel not a number", Paths, 0, 0, std::nan(""), 15, overflow, L"Overflow"},
        // The twips come before the array.
        {"twips error before array error", NullArray, nan, 0, 15, 15, overflow, L"Overflow"},
        // Elements that are not strings cannot be read as paths.
        {"an array of variants", VariantArray, 0, 0, 15, 15, DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SafeArrayOwner owned;
        // NullPointer and NullArray leave the owner empty, so the array pointer taken from it
        // below is null; the call then decides whether its address or a plain null is passed.
        switch (c.array) {
            case Paths:
                owned = MakePaths({file});
                break;
            case NullPointer:
            case NullArray:
                break;
            case TwoDimensions: {
                SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
                owned.reset(SafeArrayCreate(VT_BSTR, 2, bounds));
                break;
            }
            case LowerBoundOne:
                // Two files at the indices 1 and 2: the array has usable paths, but none at index
                // 0, and that is what is refused.
                owned = MakePaths({file, file}, 1);
                break;
            case UpperBound32767: {
                // 32768 elements from 0 on make the upper bound 32767, one more than the largest
                // bound accepted. The neighbouring value 32766 has a test of its own.
                SAFEARRAYBOUND bound{32768, 0};
                owned.reset(SafeArrayCreate(VT_BSTR, 1, &bound));
                break;
            }
            case VariantArray: {
                SAFEARRAYBOUND bound{1, 0};
                owned.reset(SafeArrayCreate(VT_VARIANT, 1, &bound));
                break;
            }
        }
        platform_.twipsPerPixelX = c.twipsX;
        platform_.twipsPerPixelY = c.twipsY;
        PresetFlags(-1);
        // Removes any error object left on the thread, so that the description read after the call
        // can come from this request alone.
        SetErrorInfo(0, nullptr);
        // Made after the input array, so that the count is about the blocks of the request and not
        // about those of the test's own set-up.
        MallocSpy spy;
        SAFEARRAY* array = owned.get();
        float x = c.x, y = c.y;
        LONG window = static_cast<LONG>(reinterpret_cast<LONG_PTR>(owner_));
        VARIANT_BOOL newTab = On, burn = On;
        ShellContext object;
        EXPECT_EQ(object.ShellContextMenu(c.array == NullPointer ? nullptr : &array, &x, &y,
                                          &window, &newTab, &burn),
                  c.expected);
        if (c.description) {
            // Reading the description also takes the error object off the thread and releases it,
            // ahead of the count of outstanding blocks below.
            EXPECT_EQ(Narrow(ErrorDescription()), Narrow(c.description));
        }
        EXPECT_EQ(CurrentFlags(), NoFlag);
        EXPECT_EQ(spy.Outstanding(), 0);
    }
    EXPECT_TRUE(platform_.trackings.empty());
}

TEST_F(ShellContextTest, FailingScreenMetricsAreHandedBack) {
    SafeArrayOwner paths = MakePaths({temp_.AddFile(L"a.txt")});
    // The failure of the platform must reach the caller with its own code, not translated into one
    // of the automation errors. The flags are cleared by then all the same.
    platform_.twipsResult = E_ACCESSDENIED;
    EXPECT_EQ(Request(paths.get()), E_ACCESSDENIED);
    EXPECT_EQ(CurrentFlags(), NoFlag);
    EXPECT_TRUE(platform_.trackings.empty());
}

// These ends are not errors: the caller gets S_OK, no menu and clear flags. The cases stop at
// successive points, from before the first parse up to the first allocation for the menu, and each
// must free what had been made by then.
TEST_F(ShellContextTest, EarlyEndsShowNoMenuAndFreeEverythingMade) {
    const std::wstring a = temp_.AddFile(L"a.txt");
    const std::wstring b = temp_.AddFile(L"b.txt");
    const std::wstring missing = temp_.PathOf(L"missing.txt");
    // An allocator that gives out no memory. It counts the references to itself, so the last check
    // of the test can tell whether the component let go of it.
    FakeMalloc refusing;
    refusing.refuse = true;
    struct Case {
        const char* name;
        std::vector<std::wstring> paths;
        bool failBind;
        IMalloc* allocator;
        bool parsesAll;  // every path was parsed before the end
    };
    const Case cases[] = {
        {"first path empty", {L"", a}, false, nullptr, false},
        {"first path unparsable, later ones fine", {missing, a, b}, false, nullptr, true},
        {"parent folder not bound", {a, b}, true, nullptr, true},
        {"first one-item list not made", {a, b}, false, &refusing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_.wrapDesktop = true;
        platform_.folders.failBind = c.failBind;
        platform_.allocator = c.allocator;
        platform_.log.clear();
        platform_.folders.log = &platform_.log;
        CurrentModuleState()->shellAllocator.Reset();  // so that the stand-in is taken up
        PresetFlags(-1);
        SafeArrayOwner paths = MakePaths(c.paths);
        MallocSpy spy;
        EXPECT_EQ(Request(paths.get()), S_OK);
        EXPECT_EQ(CurrentFlags(), NoFlag);
        EXPECT_EQ(spy.Outstanding(), 0);
        const size_t parsed = std::count_if(platform_.log.begin(), platform_.log.end(),
                                            [](const Event& e) { return e.kind == Event::Parsed; });
        // Only successful parses are logged. For {missing, a, b} that makes 2: the later paths are
        // parsed although the first one failed. An empty first path ends the request before any
        // parse, so the count there is 0.
        EXPECT_EQ(parsed, c.parsesAll ? static_cast<size_t>(std::count_if(
                                            c.paths.begin(), c.paths.end(),
                                            [&](const std::wstring& p) { return p != missing; }))
                                      : 0u);
        // Makes the module state drop the allocator it kept. Otherwise the refusing one would
        // serve the next case, and its reference count would not be back at 1 at the end.
        CurrentModuleState()->shellAllocator.Reset();
    }
    platform_.allocator = nullptr;
    EXPECT_TRUE(platform_.trackings.empty());
    // None of these ends got as far as asking the folder for a menu handler.
    EXPECT_TRUE(platform_.folders.uiRequests.empty());
    EXPECT_EQ(refusing.references, 1);
}

TEST_F(ShellContextTest, OverflowInALaterListFreesEveryListMade) {
    const std::wstring a = temp_.AddFile(L"a.txt");
    // A list whose one item is too long for the 16-bit sizes of the copy.
    platform_.wrapDesktop = true;
    // Returning null leaves the path to the ordinary parsing, so the two real files get real lists
    // and just "huge" gets the made-up one.
    platform_.folders.parseOverride = [](const std::wstring& path) -> ITEMIDLIST* {
        if (path != L"huge") return nullptr;
        // 40000 fits the unsigned 16-bit size field of an item but is beyond 32767, the largest
        // signed 16-bit value.
        constexpr uint16_t itemSize = 40000;
        // Comes from the task allocator because the request frees parsed lists there, and the spy
        // counts them. The two extra bytes are for the zero size that closes the list.
        auto* list = static_cast<uint8_t*>(CoTaskMemAlloc(itemSize + 2));
        std::memset(list, 'x', itemSize + 2);
        // The item size is stored low byte first: 40000 is 0x9C40, so the list begins with 0x40,
        // 0x9C. The size counts its own two bytes too, which puts the closing zero at offset
        // 40000.
        list[0] = itemSize & 0xFF;
        list[1] = itemSize >> 8;
        list[itemSize] = list[itemSize + 1] = 0;
        return reinterpret_cast<ITEMIDLIST*>(list);
    };
    // The oversized list stands between two good ones, so lists exist on both sides of the failure
    // and all of them have to be freed.
    SafeArrayOwner paths = MakePaths({a, L"huge", a});
    SetErrorInfo(0, nullptr);
    MallocSpy spy;
    EXPECT_EQ(Request(paths.get()), static_cast<HRESULT>(0x800A0006));
    EXPECT_EQ(Narrow(ErrorDescription()), "Overflow");
    EXPECT_EQ(CurrentFlags(), NoFlag);
    EXPECT_EQ(spy.Outstanding(), 0);
    EXPECT_TRUE(platform_.trackings.empty());
}

TEST_F(ShellContextTest, UpperBound32766IsAcceptedAndReachesTheMenu) {
    const std::wstring a = temp_.AddFile(L"a.txt");
    // 32767 elements from 0 on have the upper bound 32766, the largest that is accepted. Only
    // element 0 is filled below.
    SAFEARRAYBOUND bound{32767, 0};
    SafeArrayOwner paths(SafeArrayCreate(VT_BSTR, 1, &bound));
    LONG first = 0;
    BSTR text = SysAllocString(a.c_str());
    SafeArrayPutElement(paths.get(), &first, text);
    SysFreeString(text);
    // The other 32766 elements are null strings, which the stand-in desktop refuses at once.
    platform_.wrapDesktop = true;
    platform_.folders.unparsable = {L""};
    MallocSpy spy;
    EXPECT_TRUE(RequestWithMenu(paths.get(), MenuDriver::Dismiss()));
    EXPECT_EQ(ItemsHandedToTheMenu(), 1u);
    EXPECT_EQ(spy.Outstanding(), 0);
}

TEST_F(ShellContextTest, StringArrayWithoutAStoredTypeReachesTheMenu) {
    // Arrays laid out by hand (SafeArrayAllocDescriptor, as older hosts and static arrays do)
    // mark their strings with FADF_BSTR alone; SafeArrayGetVartype knows no type for them.
    const std::wstring a = temp_.AddFile(L"a.txt");
    const std::wstring b = temp_.AddFile(L"b.txt");
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &raw), S_OK);
    // Takes ownership before the descriptor is filled in, so that a failing ASSERT further down
    // still frees it.
    SafeArrayOwner paths(raw);
    // The features, the element size and the bounds have to be set before SafeArrayAllocData,
    // which works out the size of the data block from them.
    raw->fFeatures = FADF_BSTR;
    raw->cbElements = sizeof(BSTR);
    // Three elements from index -1 on, so the indices are -1, 0 and 1, and elements[0] below is
    // the one at index -1, which the request must pass over.
    raw->rgsabound[0] = {3, -1};
    ASSERT_EQ(SafeArrayAllocData(raw), S_OK);
    VARTYPE type = VT_EMPTY;
    ASSERT_TRUE(FAILED(SafeArrayGetVartype(raw, &type))) << "the case this test is about";
    // The strings are stored straight into the data block. The array owns them from then on and
    // frees them when it is destroyed, so there is no SysFreeString here.
    BSTR* elements = static_cast<BSTR*>(raw->pvData);
    elements[0] = SysAllocString(L"ignored, below index 0");
    elements[1] = SysAllocString(a.c_str());
    elements[2] = SysAllocString(b.c_str());

    platform_.wrapDesktop = true;
    MallocSpy spy;
    EXPECT_TRUE(RequestWithMenu(paths.get(), MenuDriver::Dismiss()));
    EXPECT_EQ(ItemsHandedToTheMenu(), 2u);
    EXPECT_EQ(spy.Outstanding(), 0);

    // Elements of another size are no strings, whatever the flag says.
    raw->cbElements = sizeof(VARIANT);
    // The data block still holds three string pointers, so the request must refuse on the element
    // size alone, before it reads an element.
    EXPECT_EQ(Request(paths.get()), DISP_E_TYPEMISMATCH);
    // Put back before the owner destroys the array, so that the descriptor fits the data again.
    raw->cbElements = sizeof(BSTR);
}

// ---------------------------------------------------------------------------------------------
// The real shell's menu

TEST_F(ShellContextTest, DismissedMenuLeavesEveryFlagFalseAndDoesNothing) {
    const std::wstring a = temp_.AddFile(L"a.txt");
    SafeArrayOwner paths = MakePaths({a});
    PutClipboardText(owner_, L"untouched");
    MallocSpy spy;
    // Both added items are asked for, so that the menu offers everything that could set a flag;
    // dismissing it must still leave all six false.
    const auto menu = RequestWithMenu(paths.get(), MenuDriver::Dismiss(), On, On);
    ASSERT_TRUE(menu);
    // The added item for a new tab stands first, above the items of the shell.
    EXPECT_EQ(menu->Texts().at(0), L"Open in New &Tab");
    EXPECT_NE(menu->IndexOf(L"&Copy"), -1);
    EXPECT_EQ(CurrentFlags(), NoFlag);
    EXPECT_EQ(ClipboardText(owner_), L"untouched");
    EXPECT_TRUE(Exists(a));
    EXPECT_EQ(spy.Outstanding(), 0);
}

TEST_F(ShellContextTest, AddedItemsSetTheirFlagAloneAndCarryOutNothing) {
    const std::wstring a = temp_.AddFile(L"a.txt");
    SafeArrayOwner paths = MakePaths({a});
    struct Case {
        const wchar_t* item;
        Flags flags;
    };
    const Case cases[] = {
        {L"Open in New &Tab", {-1, 0, 0, 0, 0, 0}},
        {L"&Burn to CD/DVD", {0, -1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.item));
        PutClipboardText(owner_, L"untouched");
        // All flags start true, so each row checks two things at once: the chosen flag is set and
        // the other five are cleared.
        PresetFlags(-1);
        MallocSpy spy;
        EXPECT_TRUE(RequestWithMenu(paths.get(), MenuDriver::Choose(c.item), On, On));
        EXPECT_EQ(CurrentFlags(), c.flags);
        EXPECT_EQ(ClipboardText(owner_), L"untouched");
        EXPECT_TRUE(Exists(a));
        EXPECT_EQ(spy.Outstanding(), 0);
    }
}

// Follows Copy all the way to the files on the clipboard, since the flag alone does not show which
// files the shell was given. The last rows mix folders, repeats and capitals: in one of them seven
// paths come down to three files.
TEST_F(ShellContextTest, CopyPutsExactlyTheChosenFilesOnTheClipboard) {
    const std::wstring a = temp_.AddFile(L"a.txt");
    const std::wstring b = temp_.AddFile(L"b.txt");
    const std::wstring c3 = temp_.AddFile(L"c.txt");
    const std::wstring other = temp_.AddFile(L"other\\b.txt");  // same name, another folder
    const std::wstring missing = temp_.PathOf(L"missing.txt");
    const std::wstring ignored = temp_.AddFile(L"ignored.txt");
    struct Case {
        const char* name;
        std::vector<std::wstring> paths;
        LONG lowerBound;
        std::vector<std::wstring> copied;
        bool acrossFolders = false;
    };
    const Case cases[] = {
        {"one file", {a}, 0, {a}},
        {"three files of one folder", {a, b, c3}, 0, {a, b, c3}},
        {"elements below index 0 ignored", {ignored, a, b, c3}, -1, {a, b, c3}},
        // A path that cannot be parsed would otherwise stand for the folder itself.
        {"a later path missing", {a, missing, c3}, 0, {a, c3}},
        // Items of several folders are one selection across folders, each copied once.
        {"a later path of another folder", {a, other}, 0, {a, other}, true},
        {"a path named twice among two folders", {a, other, a, b}, 0, {a, other, b}, true},
        {"paths named again, out of order and in other capitals",
         {b, other, a, Upper(temp_.Path()) + L"\\B.TXT", other, b, a}, 0, {b, other, a}, true},
        // The same folder, named in other capitals, is still the bound folder.
        {"the folder in other capitals", {a, Upper(temp_.Path()) + L"\\B.TXT"}, 0, {a, b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetFlags(-1);
        OleSetClipboard(nullptr);
        SafeArrayOwner paths = MakePaths(c.paths, c.lowerBound);
        // For a selection across folders the shell's own menu keeps some blocks. Their number is
        // measured with the same files before the spy starts, so the measurement itself is not
        // counted and the check below can ask for exactly that many.
        const long keptByTheShell =
            c.acrossFolders ? testing::BlocksTheDefaultMenuKeeps(c.copied) : 0;
        MallocSpy spy;
        EXPECT_TRUE(RequestWithMenu(paths.get(), MenuDriver::Choose(ShellTextsOfThisRun().copy)));
        EXPECT_EQ(CurrentFlags(), (Flags{0, 0, 0, 0, 0, -1}));
        std::vector<std::wstring> expected = c.copied;
        std::sort(expected.begin(), expected.end());
        std::vector<std::wstring> copied = ClipboardFiles();
        // Compare without regard to letter case: the shell may spell a path as it was given.
        for (auto* list : {&expected, &copied}) {
            for (std::wstring& path : *list) path = Upper(path);
        }
        EXPECT_EQ(copied, expected);
        OleSetClipboard(nullptr);  // the data object holds blocks until it goes
        EXPECT_EQ(spy.Outstanding(), keptByTheShell);
    }
}

TEST_F(ShellContextTest, TheDesktopDecidesWhenTheFolderBytesDiffer) {
    // Lists of one folder are byte for byte alike under Wine, however the path is spelt; one that
    // differs goes to the desktop's CompareIDs, whose answer alone decides.
    const std::wstring a = temp_.AddFile(L"a.txt");
    const std::wstring elsewhere = temp_.AddFile(L"other\\b.txt");
    ITEMIDLIST* firstList = nullptr;
    // The list returned belongs to the caller, so it is freed once its bytes have been copied.
    ASSERT_EQ(SHParseDisplayName(a.c_str(), nullptr, &firstList, 0, nullptr), S_OK);
    std::vector<uint8_t> firstFolder = testing::ListBytes(firstList);
    CoTaskMemFree(firstList);
    ITEMIDLIST* otherList = nullptr;
    ASSERT_EQ(SHParseDisplayName(elsewhere.c_str(), nullptr, &otherList, 0, nullptr), S_OK);
    std::vector<uint8_t> otherFolder = testing::ListBytes(otherList);
    CoTaskMemFree(otherList);
    // Each folder part: the list without its last item, closed again.
    for (std::vector<uint8_t>* bytes : {&firstFolder, &otherFolder}) {
        size_t last = 0;
        // Each item begins with its size in two bytes, low byte first, and a size of 0 ends the
        // list. With sizes 20, 30 and 0 the offsets are 0, 20 and 50, so last ends at 20; the list
        // is cut there and closed with two zero bytes.
        for (size_t at = 0; (*bytes)[at] | (*bytes)[at + 1];) {
            last = at;
            at += (*bytes)[at] | ((*bytes)[at + 1] << 8);
        }
        bytes->resize(last);
        bytes->insert(bytes->end(), {0, 0});
    }

    struct Case {
        const char* name;
        HRESULT answer;
        size_t items;
    };
    // CompareIDs gives its answer in the low 16 bits, read as signed: 0 is equal, 1 is after, and
    // 0xFFFF is -1, before. The last row has 0 there but is a failure, so code that looks at the
    // low word alone would take it for the same folder.
    const Case cases[] = {
        // Another folder: a selection across folders, whose menu the first folder's handler
        // is never asked for.
        {"the same folder", MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0), 2},
        {"another folder", MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1), 0},
        {"another folder, sorted before", MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0xFFFF), 0},
        {"a failure whose code reads 0", MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMenuHandler handler;
        platform_.wrapDesktop = true;
        platform_.folders.handler = &handler;
        platform_.folders.compareResult = c.answer;
        platform_.folders.comparisons.clear();
        platform_.folders.uiRequests.clear();
        // "elsewhere" is no real path; it gets the list of a real file in another folder, so its
        // folder bytes differ from those of the first path and the desktop has to be asked.
        platform_.folders.parseOverride = [&](const std::wstring& path) -> ITEMIDLIST* {
            if (path != L"elsewhere") return nullptr;
            ITEMIDLIST* list = nullptr;
            SHParseDisplayName(elsewhere.c_str(), nullptr, &list, 0, nullptr);
            return list;
        };
        SafeArrayOwner paths = MakePaths({a, L"elsewhere"});
        const long keptByTheShell =
            c.items == 0 ? testing::BlocksTheDefaultMenuKeeps({a, elsewhere}) : 0;
        MallocSpy spy;
        EXPECT_TRUE(RequestWithMenu(paths.get(), MenuDriver::Dismiss()));
        EXPECT_EQ(ItemsHandedToTheMenu(), c.items);
        // One comparison for two paths: the folder of the second is held against that of the
        // first, in this order, as the next two checks show.
        ASSERT_EQ(platform_.folders.comparisons.size(), 1u);
        EXPECT_EQ(platform_.folders.comparisons[0].first, firstFolder);
        EXPECT_EQ(platform_.folders.comparisons[0].second, otherFolder);
        EXPECT_EQ(spy.Outstanding(), keptByTheShell);
        EXPECT_EQ(handler.references, 1);
        // The handler ends with this pass of the loop, so the platform must not keep its address.
        platform_.folders.handler = nullptr;
    }
}

TEST_F(ShellContextTest, DeleteRemovesTheFileOnceTheShellHasAsked) {
    const std::wstring a = temp_.AddFile(L"doomed.txt");
    const std::wstring keep = temp_.AddFile(L"kept.txt");
    SafeArrayOwner paths = MakePaths({a});
    std::wstring question;
    // Delete opens a question of the shell's after the choice, and the request cannot end until it
    // is answered; the driver answers Yes and keeps the text for the failure message.
    EXPECT_TRUE(RequestWithMenu(
        paths.get(), MenuDriver::ThenAnswerDialog(MenuDriver::Choose(ShellTextsOfThisRun().del),
                                                  IDYES, &question)));
    EXPECT_EQ(CurrentFlags(), (Flags{0, 0, 0, -1, 0, 0}));
    EXPECT_FALSE(Exists(a)) << Narrow(question);
    EXPECT_TRUE(Exists(keep));
}

TEST_F(ShellContextTest, CutIsKnownByItsVerbAndPutsTheFileOnTheClipboard) {
    // Wine spells it "C&ut", not the "Cu&t" of the text the component knows; its verb is "cut".
    // Wine 8's Cut leaves the same formats as its Copy, with no "Preferred DropEffect" to mark
    // a move, so only the file on the clipboard shows that the shell carried it out.
    const std::wstring a = temp_.AddFile(L"a.txt");
    SafeArrayOwner paths = MakePaths({a});
    OleSetClipboard(nullptr);
    ASSERT_TRUE(RequestWithMenu(paths.get(), MenuDriver::Choose(ShellTextsOfThisRun().cut)));
    EXPECT_EQ(CurrentFlags(), (Flags{0, 0, 0, 0, -1, 0}));
    EXPECT_TRUE(ClipboardHoldsOnly(a));
    EXPECT_TRUE(Exists(a)) << "a cut file goes only when it is pasted";
    OleSetClipboard(nullptr);
}

TEST_F(ShellContextTest, OtherShellCommandsSetNoFlagAndAreCarriedOut) {
    // "&Properties" (verb "properties") shows the file's property sheet.
    SafeArrayOwner paths = MakePaths({temp_.AddFile(L"a.txt")});
    ASSERT_TRUE(RequestWithMenu(
        paths.get(), MenuDriver::ThenAnswerDialog(MenuDriver::Choose(L"&Properties"), IDOK)));
    EXPECT_EQ(CurrentFlags(), NoFlag);
}

TEST_F(ShellContextTest, ShiftHeldForRealStillShowsTheMenuAndCarriesOutCopy) {
    // Shift goes down as a user's would, through the system's input, before the request; the
    // request reads it through the platform, which records what it saw. Under Wine the key is
    // held in the X server (a Shift typed inside the process alone is undone whenever Wine's
    // X11 driver re-reads the server's keyboard), so it stays held through the choice too.
    const std::wstring a = temp_.AddFile(L"a.txt");
    SafeArrayOwner paths = MakePaths({a});
    OleSetClipboard(nullptr);
    // Declared outside the block because the held key is released when the block ends, while the
    // checks that depend on it come later.
    bool heldInXServer = false;
    {
        testing::HeldKey shift(VK_SHIFT);
        heldInXServer = shift.InXServer();
        ASSERT_TRUE(shift.Seen()) << "Shift did not reach this thread";
        EXPECT_TRUE(RequestWithMenu(paths.get(), MenuDriver::Choose(ShellTextsOfThisRun().copy)));
    }
    std::vector<bool> shiftReads;
    // The platform records every key it is asked about, so the reads of Shift are picked out, in
    // the order they were made.
    for (const FakePlatform::KeyRead& read : platform_.keyReads) {
        if (read.key == VK_SHIFT) shiftReads.push_back(read.down);
    }
    ASSERT_FALSE(shiftReads.empty());
    EXPECT_TRUE(shiftReads.front()) << "the request began with Shift held";
    // Only a key held in the X server is sure to stay down through the choice; otherwise the first
    // read is all that can be asked for.
    if (heldInXServer) {
        EXPECT_EQ(std::count(shiftReads.begin(), shiftReads.end(), false), 0)
            << "Shift read up while the X server held it";
    }
    EXPECT_EQ(CurrentFlags(), (Flags{0, 0, 0, 0, 0, -1}));
    EXPECT_TRUE(ClipboardHoldsOnly(a));
    OleSetClipboard(nullptr);
    // GetKeyState sets the top bit of its 16-bit result while a key is down, so a result of 0 or
    // more means it is up.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "Shift was released";
}

TEST_F(ShellContextTest, MenuStandsAtTheConvertedPoint) {
    SafeArrayOwner paths = MakePaths({temp_.AddFile(L"a.txt")});
    struct Case {
        float x, y;
        double twipsX, twipsY;
        POINT client;
    };
    // The twips and the divisor are each rounded to a whole number first, halves to even, and the
    // quotient is then cut toward zero. So 29 / 15 gives 1; 14.5 becomes 14 and gives 0; 15.5
    // becomes 16 and gives 1; 1440 / 14.4 becomes 1440 / 14 and gives 102; and -20 / 15 gives -1,
    // not -2.
    const Case cases[] = {
        {1500, 750, 15, 15, {100, 50}},    {29, 44, 15, 15, {1, 2}},  // truncated, not rounded
        {14.5f, 15.5f, 15, 15, {0, 1}},     // halves to even before dividing
        {1440, 1440, 14.4, 15, {102, 96}},  // the divisor is rounded
        {-20, 300, 15, 15, {-1, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        platform_.twipsPerPixelX = c.twipsX;
        platform_.twipsPerPixelY = c.twipsY;
        platform_.clientToScreenPoints.clear();
        platform_.twipsReadsX = platform_.twipsReadsY = 0;
        MenuDriver driver(MenuDriver::Dismiss());
        EXPECT_EQ(Request(paths.get(), c.x, c.y), S_OK);
        driver.Finish();
        ASSERT_EQ(platform_.clientToScreenPoints.size(), 1u);
        EXPECT_EQ(platform_.clientToScreenPoints[0].x, c.client.x);
        EXPECT_EQ(platform_.clientToScreenPoints[0].y, c.client.y);
        // The metrics are read once for each axis in a request; the counters are set back to 0 at
        // the top of every pass.
        EXPECT_EQ(platform_.twipsReadsX, 1);
        EXPECT_EQ(platform_.twipsReadsY, 1);
        ASSERT_TRUE(driver.Seen());
        // The menu's top left corner on the screen must be the origin of the test window plus the
        // converted client point, which ties the recorded conversion to where the menu really
        // appeared.
        EXPECT_EQ(driver.Seen()->screenRect.left, testing::TestOwnerOrigin.x + c.client.x);
        EXPECT_EQ(driver.Seen()->screenRect.top, testing::TestOwnerOrigin.y + c.client.y);
    }
}

// ---------------------------------------------------------------------------------------------
// Stand-in handlers and menu faults through the whole request

TEST_F(ShellContextTest, HandlerFaultsEndTheRequestCleanly) {
    const std::wstring a = temp_.AddFile(L"a.txt");
    const std::wstring b = temp_.AddFile(L"b.txt");
    SafeArrayOwner paths = MakePaths({a, b});
    // The defaults describe a request in which all goes well and Copy is chosen; each case changes
    // just the fields its fault affects.
    struct Case {
        const char* name;
        HRESULT uiResult = S_OK;
        HRESULT queryResult = S_OK;
        HRESULT invokeResult = S_OK;
        bool contextMenu2 = true;
        bool refuseMenu = false;
        const wchar_t* choose = L"&Copy";  // null: no menu is expected
        Flags flags = {0, 0, 0, 0, 0, -1};
        int verb = 1;  // -1: nothing invoked
    };
    Case noSecond{"handler without IContextMenu2"};
    noSecond.contextMenu2 = false;
    Case uiFails{"GetUIObjectOf fails"};
    uiFails.uiResult = E_NOINTERFACE, uiFails.choose = nullptr, uiFails.flags = NoFlag;
    uiFails.verb = -1;
    Case queryFails{"QueryContextMenu fails"};
    queryFails.queryResult = E_FAIL, queryFails.choose = nullptr, queryFails.flags = NoFlag;
    queryFails.verb = -1;
    // Nothing but the handler's result changes: the flag still says copy, and the request still
    // returns S_OK, since RequestWithMenu expects that every time.
    Case invokeFails{"InvokeCommand fails"};
    invokeFails.invokeResult = E_FAIL;
    Case hundredth{"a command the handler numbers 100 from its first"};
    hundredth.choose = L"Hundredth", hundredth.flags = NoFlag, hundredth.verb = 99;
    Case noMenu{"CreatePopupMenu gives 0"};
    noMenu.refuseMenu = true, noMenu.choose = nullptr, noMenu.flags = NoFlag, noMenu.verb = -1;

    for (const Case& c : {noSecond, uiFails, queryFails, invokeFails, hundredth, noMenu}) {
        SCOPED_TRACE(c.name);
        FakeMenuHandler handler;
        // The first number is the command's offset from the first id the handler is given. 99 is
        // thus the hundredth command, and it must come back to the handler as 99.
        handler.commands = {{0, L"&Open", {}}, {1, L"&Copy", {}}, {99, L"Hundredth", {}}};
        handler.offersContextMenu2 = c.contextMenu2;
        handler.queryResult = c.queryResult;
        handler.invokeResult = c.invokeResult;
        platform_.wrapDesktop = true;
        platform_.folders.handler = &handler;
        platform_.folders.uiResult = c.uiResult;
        platform_.folders.uiRequests.clear();
        platform_.refuseMenu = c.refuseMenu;
        platform_.trackings.clear();
        PresetFlags(-1);
        MallocSpy spy;
        const auto seen = RequestWithMenu(
            paths.get(), c.choose ? MenuDriver::Choose(c.choose) : MenuDriver::Dismiss(), On, Off);
        EXPECT_EQ(seen.has_value(), c.choose != nullptr);
        EXPECT_EQ(CurrentFlags(), c.flags);
        // Two items in every case, also where no menu could be made: the folder is asked for its
        // handler before the popup is created.
        EXPECT_EQ(ItemsHandedToTheMenu(), 2u);
        if (c.verb < 0) {
            EXPECT_TRUE(handler.invocations.empty());
        } else {
            ASSERT_EQ(handler.invocations.size(), 1u);
            // A command is passed to the handler as its offset in place of a string pointer, which
            // is what MAKEINTRESOURCEA forms. Copy has the offset 1 here.
            EXPECT_EQ(handler.invocations[0].record.lpVerb, MAKEINTRESOURCEA(c.verb));
            EXPECT_EQ(handler.invocations[0].wasActive, c.contextMenu2);
            EXPECT_EQ(handler.invocations[0].record.hwnd, owner_);
        }
        // The one reference left is the handler's own, so the request has released every interface
        // it obtained, whichever step failed.
        EXPECT_EQ(handler.references, 1);
        EXPECT_EQ(spy.Outstanding(), 0);
        platform_.folders.handler = nullptr;
    }
    platform_.refuseMenu = false;
}

// A kept menu whose popup cannot be made is no menu: the caller gets the failure and nothing to
// hold (a half-built menu handed out with a failure would be kept by no one who knows to free it).
TEST_F(ShellContextTest, AKeptMenuWhosePopupCannotBeMadeIsHandedOutEmpty) {
    const std::wstring file = temp_.AddFile(L"a.txt");
    // Both ways of building a kept menu are tried: GetMenu with the path of a file, and
    // GetFolderMenu with the path of the folder itself.
    for (const bool ofFolder : {false, true}) {
        SCOPED_TRACE(ofFolder ? "GetFolderMenu" : "GetMenu");
        FakeMenuHandler handler;
        platform_.wrapDesktop = true;
        platform_.folders.handler = &handler;
        platform_.refuseMenu = true;
        VARIANT noHostItems;
        VariantInit(&noHostItems);
        BSTR text = SysAllocString(ofFolder ? temp_.Path().c_str() : file.c_str());
        VARIANT paths;
        paths.vt = VT_BSTR;
        // The VARIANT borrows the string. It is freed once, through text, and the VARIANT is not
        // cleared, since that would free it a second time.
        paths.bstrVal = text;
        ShellContext object;
        BuiltMenuRef menu;
        const HRESULT result = ofFolder ? object.GetFolderMenu(text, 0, noHostItems, &menu)
                                        : object.GetMenu(paths, 0, noHostItems, &menu);
        EXPECT_EQ(result, E_OUTOFMEMORY);
        EXPECT_EQ(menu.Get(), nullptr) << "a failure handed out a menu";
        menu.Reset();
        SysFreeString(text);
        // With no popup to fill, the handler must not have been asked to add its commands.
        EXPECT_TRUE(handler.queries.empty());
        EXPECT_EQ(handler.references, 1);
        platform_.folders.handler = nullptr;
    }
    platform_.refuseMenu = false;
}

// Tells two moments apart. The keys down as the request begins choose the query flags, where Shift
// adds the extended verbs; the keys down at the choice go into the mask of the command. Shift held
// at the start and let go before the choice therefore gives extended verbs and a mask of 0.
TEST_F(ShellContextTest, ShiftAsksForTheExtendedVerbsAndTheKeysAtTheChoiceReachTheCommand) {
    SafeArrayOwner paths = MakePaths({temp_.AddFile(L"a.txt")});
    using Keys = std::set<int>;
    constexpr UINT plain = CMF_EXPLORE, extended = CMF_EXPLORE | CMF_EXTENDEDVERBS;
    constexpr DWORD shift = CMIC_MASK_SHIFT_DOWN, ctrl = CMIC_MASK_CONTROL_DOWN;
    struct Case {
        const char* name;
        Keys atStart, atChoice;
        UINT queryFlags;
        DWORD invokeMask;
    };
    const Case cases[] = {
        {"no key", {}, {}, plain, 0},
        {"Shift as the request begins", {VK_SHIFT}, {}, extended, 0},
        {"Ctrl as the request begins", {VK_CONTROL}, {}, plain, 0},
        {"Shift at the choice", {}, {VK_SHIFT}, plain, shift},
        {"Ctrl at the choice", {}, {VK_CONTROL}, plain, ctrl},
        {"Shift, then Ctrl too", {VK_SHIFT}, {VK_SHIFT, VK_CONTROL}, extended, shift | ctrl},
        {"Alt and the Windows key", {VK_MENU, VK_LWIN}, {VK_MENU, VK_LWIN}, plain, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMenuHandler handler;
        platform_.wrapDesktop = true;
        platform_.folders.handler = &handler;
        platform_.keysDown = c.atStart;
        // The user's hands change while the menu is up.
        platform_.track = [&](HMENU menu) {
            platform_.keysDown = c.atChoice;
            // Stands in for the tracking of the menu and returns the id of Copy as the choice, so
            // no driver is needed in this test.
            return testing::FindCommand(menu, L"&Copy");
        };
        EXPECT_EQ(Request(paths.get()), S_OK);
        ASSERT_EQ(handler.queries.size(), 1u);
        EXPECT_EQ(handler.queries[0].flags, c.queryFlags);
        ASSERT_EQ(handler.invocations.size(), 1u);
        EXPECT_EQ(handler.invocations[0].record.fMask, c.invokeMask);
        EXPECT_EQ(CurrentFlags(), (Flags{0, 0, 0, 0, 0, -1}));
        EXPECT_EQ(handler.references, 1);
        platform_.folders.handler = nullptr;
    }
    // The function captured variables of the loop by reference, so it must not stay installed
    // after the loop.
    platform_.track = nullptr;
}

TEST_F(ShellContextTest, ListsAreFreedAfterTheWindowIsRestoredOneItemListsFirst) {
    SafeArrayOwner paths = MakePaths({temp_.AddFile(L"a.txt"), temp_.AddFile(L"b.txt")});
    FakeMalloc logging;
    logging.log = &platform_.log;
    platform_.allocator = &logging;
    platform_.wrapDesktop = true;
    platform_.folders.log = &platform_.log;
    CurrentModuleState()->shellAllocator.Reset();
    EXPECT_TRUE(RequestWithMenu(paths.get(), MenuDriver::Dismiss()));
    // Makes the module state release the logging allocator before this test ends, as that object
    // lives on the stack; the reference count is checked at the end.
    CurrentModuleState()->shellAllocator.Reset();
    platform_.allocator = nullptr;

    // Blocks of our allocator that were still live when the window was subclassed are the
    // one-item lists; the parsed lists are the absolute ones.
    const auto& log = platform_.log;
    const auto subclass = std::find_if(log.begin(), log.end(),
                                       [](const Event& e) { return e.kind == Event::Subclass; });
    const auto unsubclass = std::find_if(
        log.begin(), log.end(), [](const Event& e) { return e.kind == Event::Unsubclass; });
    ASSERT_NE(subclass, log.end());
    ASSERT_NE(unsubclass, log.end());
    std::vector<const void*> absolute, oneItem;
    for (auto e = log.begin(); e != subclass; ++e) {
        if (e->kind == Event::Parsed) absolute.push_back(e->pointer);
        if (e->kind == Event::Allocated) oneItem.push_back(e->pointer);
        // A block freed before the subclassing was temporary and drops out, so what remains is
        // what the request still held when the menu came up.
        if (e->kind == Event::Freed) {
            oneItem.erase(std::remove(oneItem.begin(), oneItem.end(), e->pointer), oneItem.end());
        }
    }
    ASSERT_EQ(absolute.size(), 2u);
    ASSERT_EQ(oneItem.size(), 2u);
    std::vector<const void*> freedAfter;
    for (auto e = subclass; e != log.end(); ++e) {
        if (e->kind != Event::Freed) continue;
        // Both iterators are turned into positions in the log; a larger one means that the block
        // was freed after the window had its own procedure back.
        EXPECT_GT(e - log.begin(), unsubclass - log.begin()) << "freed while subclassed";
        freedAfter.push_back(e->pointer);
    }
    // The order expected is exact: the one-item lists in the order they were made, then the parsed
    // lists in theirs. Any further block freed after the subclassing would fail the comparison as
    // well.
    std::vector<const void*> expected = oneItem;
    expected.insert(expected.end(), absolute.begin(), absolute.end());
    EXPECT_EQ(freedAfter, expected);
    EXPECT_EQ(logging.references, 1);
}

}  // namespace
}  // namespace kelvo
