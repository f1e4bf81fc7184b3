// SPDX-License-Identifier: MIT
// ShowMenu through the registered server, with the real shell's menu: the arguments as each kind
// of caller passes them, the host's own items, rename left to the host, what was chosen, where
// the menu opens, and the errors of the arguments, early and late bound.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "KelvoShellContext.h"
#include "MallocSpy.h"
#include "MenuDriver.h"
#include "ServerTestSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// Runs ShowMenu on a real in-process COM object and checks what the host can read back afterwards.
// A test arms a MenuDriver with the action to take, makes the call, lets the driver finish, and
// then compares what the driver saw with the object's flags, chosen verb, text and host item. The
// driver has to exist before the call, because the choice is made while the menu is open and this
// thread is inside ShowMenu. State left on the object and the clipboard carries over between
// calls, so tests preset or empty it first. The argument errors are table-driven and run both
// early and late bound.
class ShowMenuTest : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body, but gtest still runs TearDown and destroys the
    // members.
    void SetUp() override {
        // COM has to be initialised on this thread before CoCreateInstance can succeed.
        ASSERT_EQ(ole_.Result(), S_OK);
        ASSERT_EQ(CoCreateInstance(ClassIdOf(ProgId), nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&object_)),
                  S_OK);
        ASSERT_EQ(object_.As(&dispatch_), S_OK);
        first_ = folder_.AddFile(L"first.txt", "one");
        second_ = folder_.AddFile(L"second.txt", "two");
        // Starting from an empty clipboard means that files found there later were put there by
        // the test's own menu choice.
        OleSetClipboard(nullptr);
    }
    // Runs before the members are destroyed, so the clipboard is emptied while OLE is still
    // initialised.
    void TearDown() override { OleSetClipboard(nullptr); }

    // The owner's handle as a 32-bit Long, as VB passes it.
    static Variant OwnerAsLong() {
        // On 64-bit Windows the cast drops the upper half of the pointer-sized value. That loses
        // nothing, since window handles have only 32 significant bits.
        return Variant::Int32(static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow())));
    }

    // Early-bound, hWnd the test's owner window, the point 300 twips into it.
    HRESULT Show(const Variant& paths, LONG options = 0, const Variant& hostItems = Variant()) {
        // The temporary from OwnerAsLong() lives until the end of the full expression, so the
        // reference from Value() stays valid throughout the call. Host items left out arrive here
        // as VT_EMPTY, whereas ShowMenuCall defaults to the "missing argument" error value, so
        // both ways of leaving them out get exercised.
        return object_->ShowMenu(paths.Value(), 300, 300, OwnerAsLong().Value(),
                                 static_cast<ShellMenuOptions>(options), hostItems.Value());
    }

    // Declared first so that it is destroyed last: the interface pointers below are released
    // before the OLE apartment goes.
    OleApartment ole_;
    TempFolder folder_;
    std::wstring first_;
    std::wstring second_;
    ComPtr<_ShellContext2> object_;
    ComPtr<IDispatch> dispatch_;
};

// Works on its own copy, so the caller's list is unchanged. Case is evened out but order is not,
// so two lists are equal only when their files come in the same sequence.
std::vector<std::wstring> UpperAll(std::vector<std::wstring> paths) {
    for (std::wstring& path : paths) path = Upper(path);
    return paths;
}

// All the cases share one object, so flags and clipboard are reset at the top of each pass;
// otherwise a caller whose copy failed could pass on the previous caller's result.
TEST_F(ShowMenuTest, EveryKindOfCallerOpensTheRealMenuAndCopies) {
    // Each case: how the caller passes its paths and its handle, and how it calls.
    struct CallerCase {
        const char* name;
        std::function<Variant(const std::vector<std::wstring>&)> paths;
        // True when `paths` passes only p[0]; the clipboard is then expected to hold that one file
        // instead of two.
        bool onePath;
        // Makes the handle in the numeric type this caller would use: a Long, a LongLong or a
        // Double.
        std::function<Variant()> handle;
        CallStyle style;
    };
    // Kept at full pointer width for the LongLong and Double cases. A Double holds whole numbers
    // exactly up to 2^53, so a 32-bit handle value survives the conversion.
    const LONG_PTR owner = reinterpret_cast<LONG_PTR>(TestOwnerWindow());
    const CallerCase cases[] = {
        {"C++ early bound, a String array", [](auto& p) { return Variant::StringArray(p, 0); },
         false, [] { return OwnerAsLong(); }, CallStyle::EarlyBound},
        {"VBScript: Array(...) and every argument a Variant by reference",
         [](auto& p) { return Variant::VariantArray(p, 0); }, false, [] { return OwnerAsLong(); },
         CallStyle::LateBoundByReference},
        {"VB: a String array of lower bound 1, the handle a LongLong",
         [](auto& p) { return Variant::StringArray(p, 1); }, false,
         [owner] { return Variant::Int64(owner); }, CallStyle::LateBound},
        {"AutoHotkey: one String, the handle a Double",
         [](auto& p) { return Variant::String(p[0]); }, true,
         [owner] { return Variant::Double(static_cast<double>(owner)); }, CallStyle::LateBound},
        {"Python: a list of Variants by value, the handle a Long",
         [](auto& p) { return Variant::VariantArray(p, 0); }, false, [] { return OwnerAsLong(); },
         CallStyle::LateBound},
    };
    for (const CallerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::wstring> files = c.onePath
                                                    ? std::vector<std::wstring>{first_}
                                                    : std::vector<std::wstring>{first_, second_};
        // Cleared so that CopyClick can read true below only if this call set it.
        PutAllFlags(object_.Get(), VARIANT_FALSE);
        OleSetClipboard(nullptr);

        MenuDriver driver(MenuDriver::Choose(L"&Copy"));
        // The members not listed keep their defaults: options 0, host items missing, description
        // empty. The object cannot be const, because Invoke writes the description into it.
        ShowMenuCall call{c.paths(files), 300, 300, c.handle()};
        EXPECT_EQ(call.Invoke(object_.Get(), c.style), S_OK) << call.Description();
        driver.Finish();
        PumpThreadMessages();

        // A fatal check, so a menu that never appears ends the whole test and not just this case.
        ASSERT_TRUE(driver.Seen()) << "no menu appeared";
        EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[5]), VARIANT_TRUE) << "CopyClick";
        EXPECT_EQ(ChosenVerb(object_.Get()), L"copy");
        EXPECT_EQ(ChosenText(object_.Get()), L"&Copy");
        EXPECT_EQ(ChosenHostItem(object_.Get()), 0);
        EXPECT_EQ(UpperAll(ClipboardFiles()), UpperAll(files));
    }
}

TEST_F(ShowMenuTest, HostItemsStandBelowTheFixedOnesAndCarryOutNothing) {
    // Chooses one of the host's items, which the shell knows nothing about, so the only trace of
    // the choice should be in the Chosen properties.
    MenuDriver driver(MenuDriver::Choose(L"Copy &path"));
    EXPECT_EQ(Show(Variant::String(first_), smoNewTab | smoBurn,
                   Variant::StringArray({L"Copy &path", L"Open &terminal here"}, 0)),
              S_OK);
    driver.Finish();
    PumpThreadMessages();

    ASSERT_TRUE(driver.Seen()) << "no menu appeared";
    const std::vector<std::wstring> texts = driver.Seen()->Texts();
    // Guards the begin() + 5 below. Asking for six rather than five also demands at least one
    // entry after the separator.
    ASSERT_GE(texts.size(), 6u);
    // Positions 0 and 1 come from the two option bits, 2 and 3 are the host's strings in array
    // order, and 4 is the separator, which reads as empty text.
    EXPECT_EQ(std::vector<std::wstring>(texts.begin(), texts.begin() + 5),
              (std::vector<std::wstring>{L"Open in New &Tab", L"&Burn to CD/DVD", L"Copy &path",
                                         L"Open &terminal here", L""}))
        << "the fixed items, the host's in order, a separator";
    EXPECT_NE(driver.Seen()->IndexOf(L"&Copy"), -1) << "the shell's items below";
    // Host items are numbered from 1 whatever the array's lower bound: "Copy &path" is element 0
    // here and is reported as 1. That leaves 0 to mean that no host item was chosen.
    EXPECT_EQ(ChosenHostItem(object_.Get()), 1);
    EXPECT_EQ(ChosenText(object_.Get()), L"Copy &path");
    EXPECT_EQ(ChosenVerb(object_.Get()), L"");
    for (const FlagProperty& flag : FlagProperties) {
        EXPECT_EQ(GetFlag(object_.Get(), flag), VARIANT_FALSE) << flag.name;
    }
    EXPECT_TRUE(ClipboardFiles().empty()) << "the shell carried out nothing";
}

TEST_F(ShowMenuTest, TheFixedItemsSetTheirFlagsAsTheOneZeroCallDoes) {
    MenuDriver driver(MenuDriver::Choose(L"&Burn to CD/DVD"));
    EXPECT_EQ(Show(Variant::String(first_), smoNewTab | smoBurn), S_OK);
    driver.Finish();
    PumpThreadMessages();
    ASSERT_TRUE(driver.Seen());
    EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[1]), VARIANT_TRUE) << "BurnCDClick";
    // Both fixed items were offered, so this shows that only the chosen one's flag is set.
    EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[0]), VARIANT_FALSE) << "NewTabClick";
    EXPECT_EQ(ChosenText(object_.Get()), L"&Burn to CD/DVD");
    EXPECT_EQ(ChosenVerb(object_.Get()), L"");
    // A fixed item does not count as a host item, even though it has no verb either.
    EXPECT_EQ(ChosenHostItem(object_.Get()), 0);
}

TEST_F(ShowMenuTest, RenameIsOfferedOnlyWhenAskedAndLeftToTheHost) {
    {
        // The inner scope destroys this driver before the next one is made for the second menu.
        MenuDriver driver(MenuDriver::Dismiss());
        EXPECT_EQ(Show(Variant::String(first_)), S_OK);
        driver.Finish();
        PumpThreadMessages();
        ASSERT_TRUE(driver.Seen());
        EXPECT_EQ(driver.Seen()->IndexOf(L"&Rename"), -1) << "not asked for";
    }
    MenuDriver driver(MenuDriver::Choose(L"&Rename"));
    EXPECT_EQ(Show(Variant::String(first_), smoRename), S_OK);
    driver.Finish();
    PumpThreadMessages();
    ASSERT_TRUE(driver.Seen());
    EXPECT_EQ(ChosenVerb(object_.Get()), L"rename");
    EXPECT_EQ(ChosenText(object_.Get()), L"&Rename");
    // GetFileAttributesW fails for a path that no longer exists, so any other answer means the
    // file is still there under its old name.
    EXPECT_EQ(GetFileAttributesW(first_.c_str()) != INVALID_FILE_ATTRIBUTES, true)
        << "the file keeps its name";
    // #32770 is the window class of standard Windows dialogs. The search covers all top-level
    // windows, so a dialog of another program on the same desktop would fail this check as well.
    EXPECT_FALSE(FindWindowW(L"#32770", nullptr)) << "no dialog of the shell's";
}

TEST_F(ShowMenuTest, PropertiesIsKnownByItsVerbAndSetsNoFlag) {
    // Choosing Properties opens a dialog, so the driver is also told to answer that with IDOK
    // after the menu choice.
    MenuDriver driver(MenuDriver::ThenAnswerDialog(MenuDriver::Choose(L"&Properties"), IDOK));
    // Set to true beforehand so that false afterwards proves the call cleared the flags, not
    // merely that it left them alone.
    PutAllFlags(object_.Get(), VARIANT_TRUE);
    EXPECT_EQ(Show(Variant::String(first_)), S_OK);
    driver.Finish();
    PumpThreadMessages();
    ASSERT_TRUE(driver.Seen());
    EXPECT_EQ(ChosenVerb(object_.Get()), L"properties");
    EXPECT_EQ(ChosenText(object_.Get()), L"&Properties");
    for (const FlagProperty& flag : FlagProperties) {
        EXPECT_EQ(GetFlag(object_.Get(), flag), VARIANT_FALSE) << flag.name;
    }
}

TEST_F(ShowMenuTest, ADismissedMenuLeavesEverythingCleared) {
    // What an earlier choice left is cleared by the next request, whichever method made either.
    {
        MenuDriver driver(MenuDriver::Choose(L"Copy &path"));
        // The host items are given as a single string instead of an array; it still counts as item
        // 1.
        EXPECT_EQ(Show(Variant::String(first_), 0, Variant::String(L"Copy &path")), S_OK);
        driver.Finish();
        PumpThreadMessages();
        // Fatal, because without a recorded choice the clearing checked below would prove nothing.
        ASSERT_EQ(ChosenHostItem(object_.Get()), 1);
    }
    PutAllFlags(object_.Get(), VARIANT_TRUE);
    MenuDriver driver(MenuDriver::Dismiss());
    EXPECT_EQ(Show(Variant::String(first_), smoNewTab), S_OK);
    driver.Finish();
    PumpThreadMessages();
    ASSERT_TRUE(driver.Seen());
    EXPECT_EQ(ChosenVerb(object_.Get()), L"");
    EXPECT_EQ(ChosenText(object_.Get()), L"");
    EXPECT_EQ(ChosenHostItem(object_.Get()), 0);
    for (const FlagProperty& flag : FlagProperties) {
        EXPECT_EQ(GetFlag(object_.Get(), flag), VARIANT_FALSE) << flag.name;
    }

    // The 1.0 call clears them too and reports its choice there as well.
    {
        // Leaves "copy" as the chosen verb, so the empty verb expected after the older call shows
        // that this call replaced the earlier result.
        MenuDriver copy(MenuDriver::Choose(L"&Copy"));
        EXPECT_EQ(Show(Variant::String(first_), 0, Variant::String(L"Copy &path")), S_OK);
        copy.Finish();
        PumpThreadMessages();
    }
    PathArray paths({first_});
    MenuCall legacy;
    legacy.objlb = paths.Get();
    legacy.x = 300;
    legacy.y = 300;
    legacy.hWnd = static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow()));
    MenuDriver newTab(MenuDriver::Choose(L"Open in New &Tab"));
    legacy.intFileFolder = VARIANT_TRUE;
    EXPECT_EQ(legacy.EarlyBound(object_.Get()), S_OK);
    newTab.Finish();
    PumpThreadMessages();
    EXPECT_EQ(ChosenVerb(object_.Get()), L"");
    EXPECT_EQ(ChosenText(object_.Get()), L"Open in New &Tab");
    EXPECT_EQ(ChosenHostItem(object_.Get()), 0);
}

TEST_F(ShowMenuTest, PixelsAndScreenPointsPutTheMenuWhereTheySay) {
    // At the screen's own dpi in this prefix; the twips row follows it (96 dpi: 15 twips a
    // pixel, 144 dpi: 10), pixels and screen points do not.
    const int dpi = ScreenDpi();
    const std::wstring expectedDpi = Environment(L"KELVO_EXPECTED_DPI");
    // The dpi is compared only when the environment variable is set; otherwise the test accepts
    // whatever the screen reports.
    if (!expectedDpi.empty()) ASSERT_EQ(dpi, std::stoi(expectedDpi)) << "the prefix's setting";
    // There are 1440 twips to an inch. The integer division is exact only when the dpi divides
    // 1440, as 96, 120 and 144 do.
    const LONG twipsPerPixel = 1440 / dpi;
    struct PointCase {
        const char* name;
        double x, y;
        // Passes 0 as hWnd, so the point counts from the screen's corner instead of the owner's
        // client area.
        bool ownerless;
        LONG options;
        POINT expected;  // the menu's top-left corner on the screen
    };
    const POINT origin = TestOwnerOrigin;
    // At 96 dpi the first row passes 600 and 450 twips, which is 40 and 30 pixels from the owner's
    // origin. x and y differ in every row, so swapped coordinates would be noticed.
    const PointCase cases[] = {
        {"twips from the client area",
         40.0 * twipsPerPixel,
         30.0 * twipsPerPixel,
         false,
         0,
         {origin.x + 40, origin.y + 30}},
        {"pixels from the client area", 41, 33, false, smoPixels, {origin.x + 41, origin.y + 33}},
        {"pixels on the screen without a window", 57, 61, true, smoPixels, {57, 61}},
        {"twips on the screen without a window",
         70.0 * twipsPerPixel,
         20.0 * twipsPerPixel,
         true,
         0,
         {70, 20}},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        MenuDriver driver(MenuDriver::Dismiss());
        const Variant handle = c.ownerless ? Variant::Int32(0) : OwnerAsLong();
        // Calls the object directly because Show fixes both the point and the owner window.
        EXPECT_EQ(object_->ShowMenu(Variant::String(first_).Value(), c.x, c.y, handle.Value(),
                                    static_cast<ShellMenuOptions>(c.options), Variant().Value()),
                  S_OK);
        driver.Finish();
        PumpThreadMessages();
        ASSERT_TRUE(driver.Seen()) << "no menu appeared";
        EXPECT_EQ(driver.Seen()->screenRect.left, c.expected.x);
        EXPECT_EQ(driver.Seen()->screenRect.top, c.expected.y);
    }

    // At the cursor the point is ignored.
    ASSERT_TRUE(SetCursorPos(123, 145));
    MenuDriver driver(MenuDriver::Dismiss());
    // The point is deliberately far from the cursor: 5000 twips is about 333 pixels at 96 dpi, so
    // a menu placed by it could not land at 123, 145.
    EXPECT_EQ(object_->ShowMenu(Variant::String(first_).Value(), 5000, 5000,
                                Variant::Int32(0).Value(), smoAtCursor, Variant().Value()),
              S_OK);
    driver.Finish();
    PumpThreadMessages();
    ASSERT_TRUE(driver.Seen()) << "no menu appeared";
    EXPECT_EQ(driver.Seen()->screenRect.left, 123);
    EXPECT_EQ(driver.Seen()->screenRect.top, 145);
}

TEST_F(ShowMenuTest, EmptyListsShowNothing) {
    // Four forms of nothing: an empty string, two arrays without elements, and an array that has
    // elements, from lower bound 3, all of them empty strings.
    const Variant empties[] = {Variant::String(L""), Variant::StringArray({}, 0),
                               Variant::VariantArray({}, 0), Variant::StringArray({L"", L""}, 3)};
    for (const Variant& paths : empties) {
        PutAllFlags(object_.Get(), VARIANT_TRUE);
        MenuDriver driver(MenuDriver::Dismiss(), 300);
        EXPECT_EQ(Show(paths), S_OK);
        driver.Finish();
        EXPECT_FALSE(driver.Seen()) << "a menu for nothing";
        // Even a call that shows no menu and succeeds has to clear the flags set above.
        EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[5]), VARIANT_FALSE);
    }
}

// The errors of the arguments: each case's call, the HRESULT and description it must give.
struct ErrorCase {
    const char* name;
    // A function rather than a ready-made call, because the table is built before any fixture
    // exists and the test's file paths are known only when the case runs.
    std::function<ShowMenuCall(const std::wstring& file, const std::wstring& otherFolderFile)> call;
    HRESULT expected;  // 0x800A0000 plus the error number
    // Takes the same two paths as `call`, since some descriptions quote the offending path.
    std::function<std::wstring(const std::wstring& file, const std::wstring& other)> description;
};

std::wstring Fixed(const wchar_t* text) { return text; }
// For example, 13 gives 0x800A000D and 53 gives 0x800A0035. The sum is done unsigned and then
// cast, because the value does not fit a positive HRESULT.
constexpr HRESULT Automation(int number) { return static_cast<HRESULT>(0x800A0000u + number); }
const wchar_t kMyComputer[] = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
// Ends in a colon and a space because the name of the refused item is appended to it.
const wchar_t kNotInFileSystem[] = L"Items of several folders must be files or folders; not one: ";

// The numbers are Visual Basic's: 13 for an argument of the wrong type, 5 for a right type with an
// unacceptable value, 53 for a file not found and 6 for overflow. Each row keeps its other
// arguments acceptable, so that only the named one can cause the error.
const ErrorCase kErrorCases[] = {
    {"paths a number",
     [](auto&, auto&) {
         return ShowMenuCall{Variant::Int32(5), 0, 0, Variant::Int32(0)};
     },
     Automation(13),
     [](auto&, auto&) {
         return Fixed(L"Paths must be a string or a one-dimensional array of strings");
     }},
    {"paths an array of numbers",
     [](auto&, auto&) {
         return ShowMenuCall{Variant::Int32Array({1, 2}), 0, 0, Variant::Int32(0)};
     },
     Automation(13),
     [](auto&, auto&) {
         return Fixed(L"Paths must be a string or a one-dimensional array of strings");
     }},
    {"paths a Variant array holding a number",
     [](auto& f, auto&) {
         // The string comes first and the number second, so checking only the first element would
         // not catch it.
         return ShowMenuCall{Variant::MixedArray(f, 7), 0, 0, Variant::Int32(0)};
     },
     Automation(13),
     [](auto&, auto&) {
         return Fixed(L"Paths must be a string or a one-dimensional array of strings");
     }},
    {"host items a number",
     [](auto& f, auto&) {
         // The 0 after the handle is the options value, which has to be spelled out to reach the
         // host items in the positional initialiser.
         return ShowMenuCall{Variant::String(f), 0, 0, Variant::Int32(0), 0, Variant::Int32(1)};
     },
     Automation(13),
     [](auto&, auto&) {
         return Fixed(L"HostItems must be a string or a one-dimensional array of strings");
     }},
    {"hWnd a string",
     [](auto& f, auto&) {
         return ShowMenuCall{Variant::String(f), 0, 0, Variant::String(L"x")};
     },
     Automation(13),
     [](auto&, auto&) { return Fixed(L"hWnd must be a window handle (a number)"); }},
    {"an unknown option bit",
     [](auto& f, auto&) {
         return ShowMenuCall{Variant::String(f), 0, 0, Variant::Int32(0), 128};
     },
     Automation(5),
     [](auto&, auto&) {
         return Fixed(L"Options holds a bit that ShellMenuOptions does not define");
     }},
    {"hWnd no window",
     [](auto& f, auto&) {
         return ShowMenuCall{Variant::String(f), 0, 0, Variant::Int32(0x7FFF0)};
     },
     Automation(5), [](auto&, auto&) { return Fixed(L"hWnd is not a window of this process"); }},
    {"hWnd a fraction",
     [](auto& f, auto&) {
         // A Double is an accepted type for a handle, as the AutoHotkey case shows, so a fraction
         // is a bad value (5) and not a type mismatch (13).
         return ShowMenuCall{Variant::String(f), 0, 0, Variant::Double(2.5)};
     },
     Automation(5), [](auto&, auto&) { return Fixed(L"hWnd is not a window of this process"); }},
    {"hWnd the desktop, another process's window",
     [](auto& f, auto&) {
         // The desktop window is a real one, so a test for mere existence would accept it; the
         // error depends on which process owns it.
         return ShowMenuCall{Variant::String(f), 0, 0,
                             Variant::Int64(reinterpret_cast<LONG_PTR>(GetDesktopWindow()))};
     },
     Automation(5), [](auto&, auto&) { return Fixed(L"hWnd is not a window of this process"); }},
    // Items of two folders are one selection; a namespace item among them has no path.
    {"a namespace item among items of two folders",
     [](auto& f, auto& o) {
         // The first two files lie in different folders, which is what brings the file-system rule
         // into play for the third item.
         return ShowMenuCall{Variant::StringArray({f, o, kMyComputer}, 0), 0, 0,
                             Variant::Int32(0)};
     },
     Automation(5),
     [](auto&, auto&) { return std::wstring(kNotInFileSystem) + kMyComputer; }},
    {"a missing path",
     [](auto& f, auto&) {
         // The first path exists, so the description has to name the second one, the path that is
         // actually missing.
         return ShowMenuCall{Variant::StringArray({f, f + L".missing"}, 0), 0, 0,
                             Variant::Int32(0)};
     },
     Automation(53), [](auto& f, auto&) { return L"File not found: " + f + L".missing"; }},
    {"a path the shell cannot parse",
     [](auto&, auto&) {
         return ShowMenuCall{Variant::String(L"Q:\\*?<>|"), 0, 0, Variant::Int32(0)};
     },
     Automation(53), [](auto&, auto&) { return Fixed(L"File not found: Q:\\*?<>|"); }},
    {"a point that overflows",
     [](auto& f, auto&) {
         // 1e12 is far beyond the 2,147,483,647 a 32-bit coordinate can hold, and smoPixels means
         // no conversion from twips scales it down first.
         return ShowMenuCall{Variant::String(f), 1e12, 0, Variant::Int32(0), smoPixels};
     },
     Automation(6), [](auto&, auto&) { return Fixed(L"Overflow"); }},
    {"twips that overflow",
     [](auto& f, auto&) {
         // Covers the other axis, the negative side and the twips route: dividing by the twips per
         // pixel still leaves a number far out of range.
         return ShowMenuCall{Variant::String(f), 0, -1e300, Variant::Int32(0)};
     },
     Automation(6), [](auto&, auto&) { return Fixed(L"Overflow"); }},
};

TEST_F(ShowMenuTest, ArgumentErrorsRaiseTheirNumberAndSayWhatIsWrong) {
    const std::wstring other = folder_.AddFile(L"sub\\other.txt", "three");
    // Gets the shell's one-time allocations over with before any spy starts, so they are not
    // counted as blocks left behind by the first case.
    WarmUpShell();
    // The object loads its type information on its first late-bound call and keeps it.
    ShowMenuCall nothing{Variant::String(L""), 0, 0, Variant::Int32(0)};
    // An empty path succeeds without a menu, which makes it a harmless way to trigger that first
    // late-bound call.
    ASSERT_EQ(nothing.Invoke(object_.Get(), CallStyle::LateBound), S_OK);
    for (CallStyle style : {CallStyle::EarlyBound, CallStyle::LateBound}) {
        for (const ErrorCase& c : kErrorCases) {
            SCOPED_TRACE(std::string(c.name) +
                         (style == CallStyle::EarlyBound ? ", early" : ", late"));
            PutAllFlags(object_.Get(), VARIANT_TRUE);
            // Built before the spy exists, so the arguments' own allocations, which are still
            // alive at the final check, do not count as outstanding.
            ShowMenuCall call = c.call(first_, other);
            MallocSpy spy;
            MenuDriver driver(MenuDriver::Dismiss(), 300);
            // The same number is expected in both styles; late bound, it arrives through the
            // exception information instead of as the method's own return value.
            EXPECT_EQ(call.Invoke(object_.Get(), style), c.expected);
            driver.Finish();
            EXPECT_EQ(call.Description(), c.description(first_, other));
            EXPECT_FALSE(driver.Seen()) << "a menu was shown";
            EXPECT_FALSE(FindWindowW(L"#32770", nullptr)) << "a message box was shown";
            // The flags were set to true above, so a refused call is also required to clear them.
            EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[5]), VARIANT_FALSE);
            EXPECT_EQ(spy.Outstanding(), 0) << "blocks left allocated";
        }
    }
}

}  // namespace
}  // namespace kelvo::testing
