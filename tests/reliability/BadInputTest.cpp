// SPDX-License-Identifier: MIT
// Bad input through the registered DLL, early-bound and late-bound: every row states the HRESULT
// the host gets (with the error's description), whether a menu is shown and what choosing "&Copy"
// in it puts on the clipboard; every row also starts with all six flags true and must leave them
// as the row says, and must leave no task-allocator block behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "MenuDriver.h"
#include "Suite.h"
#include "TempFolder.h"
#include "WndProcTestSupport.h"

namespace kelvo::reliability {
namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

constexpr HRESULT Overflow = static_cast<HRESULT>(0x800A0006);
constexpr HRESULT SubscriptOutOfRange = static_cast<HRESULT>(0x800A0009);

// The files every row may name; made once for the program.
struct Files {
    std::wstring a, b, c, d;       // one folder
    std::wstring otherFolderItem;  // a file of another folder
    std::wstring missing;          // a path of the folder that names nothing
    std::wstring greek, cjk;       // names outside the ANSI code page
    std::wstring longPath;         // a file in a folder whose path is MAX_PATH - 1 characters long
    std::vector<std::wstring> fiveHundred;
    HWND foreignWindow = nullptr;
    HWND host = nullptr;
};

// A row: the request it makes and what must come of it.
struct Case {
    PathArray paths;
    MenuArguments arguments;
    MenuPlan plan = MenuPlan::Dismiss();
    HRESULT result = S_OK;
    std::wstring description;
    bool menuShown = false;  // the host's own window owned a menu
    Flags flags = AllFalse;
    std::vector<std::wstring> clipboard;
    // The window cannot be subclassed: the component's message box must name it (the handle in
    // hexadecimal), and a menu may still be shown, owned by that window.
    std::optional<std::string> messageBoxHandle;
    // Blocks that the shell itself keeps of the request (BlocksTheDefaultMenuKeeps).
    long keptByTheShell = 0;
};

void Paths(Case& c, const std::vector<std::wstring>& paths, LONG lowerBound = 0) {
    c.paths = PathArray(paths, lowerBound);
}
void Fails(Case& c, HRESULT result, const wchar_t* description) {
    c.result = result;
    c.description = description;
}
void ShowsMenu(Case& c) { c.menuShown = true; }
void CopiesExactly(Case& c, std::vector<std::wstring> files) {
    c.menuShown = true;
    c.plan = MenuPlan::Choose(L"&Copy");
    c.flags = OnlyCopy;
    c.clipboard = std::move(files);
}
void OneFileAt(Case& c, const Files& f, float x, float y) {
    Paths(c, {f.a});
    c.arguments.x = x;
    c.arguments.y = y;
}

using Arrange = void (*)(Case&, const Files&);
struct Row {
    const char* name;
    Arrange arrange;
};

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

const Row Rows[] = {
    // The path array.
    {"NullArray",
     [](Case& c, const Files&) { Fails(c, SubscriptOutOfRange, L"Subscript out of range"); }},
    {"NullArrayPointer",
     [](Case& c, const Files&) {
         c.arguments.nullPaths = true;
         Fails(c, SubscriptOutOfRange, L"Subscript out of range");
     }},
    {"ArrayOfIntegers",  // never read as strings
     [](Case& c, const Files&) {
         SAFEARRAYBOUND bound{3, 0};
         c.paths.Adopt(SafeArrayCreate(VT_I4, 1, &bound));
         c.result = DISP_E_TYPEMISMATCH;
     }},
    {"TwoDimensions",
     [](Case& c, const Files& f) {
         c.paths = PathArray::TwoDimensional(f.a, 2, 2);
         Fails(c, SubscriptOutOfRange, L"Subscript out of range");
     }},
    {"LowerBoundOne",
     [](Case& c, const Files& f) {
         Paths(c, {f.a, f.b}, 1);
         Fails(c, SubscriptOutOfRange, L"Subscript out of range");
     }},
    {"LowerBoundMinusOneUpperBoundTwo",  // element -1 is ignored; 0, 1 and 2 are the items
     [](Case& c, const Files& f) {
         Paths(c, {f.d, f.a, f.b, f.c}, -1);
         CopiesExactly(c, {f.a, f.b, f.c});
     }},
    // 32767 paths are accepted; the null ones are left out of the menu. 32768 are too many.
    {"UpperBound32766",
     [](Case& c, const Files& f) {
         c.paths = PathArray::FirstOfNulls(f.a, 32767);
         CopiesExactly(c, {f.a});
     }},
    {"UpperBound32767",
     [](Case& c, const Files& f) {
         c.paths = PathArray::FirstOfNulls(f.a, 32768);
         Fails(c, Overflow, L"Overflow");
     }},
    {"FirstElementNullBstr",
     [](Case& c, const Files& f) {
         Paths(c, {L"", f.a});
         c.paths.SetNull(0);
     }},
    // Not empty as a BSTR, but empty as the shell reads it: it ends the request like an empty
    // path (the shell would read "" as My Computer, an item the host never named).
    {"NulAsFirstCharacter",
     [](Case& c, const Files& f) {
         Paths(c, {std::wstring(1, L'\0') + f.a, f.b});
     }},
    {"AllElementsEmpty",
     [](Case& c, const Files&) {
         Paths(c, {L"", L"", L""});
     }},
    {"EmbeddedNul",  // the shell reads the path up to the NUL
     [](Case& c, const Files& f) {
         Paths(c, {f.a + std::wstring(1, L'\0') + f.b});
         CopiesExactly(c, {f.a});
     }},
    // The point.
    {"XNaN",
     [](Case& c, const Files& f) {
         OneFileAt(c, f, NaN, 0);
         Fails(c, Overflow, L"Overflow");
     }},
    {"YNaN",
     [](Case& c, const Files& f) {
         OneFileAt(c, f, 0, NaN);
         Fails(c, Overflow, L"Overflow");
     }},
    {"XPlusInfinity",
     [](Case& c, const Files& f) {
         OneFileAt(c, f, Inf, 0);
         Fails(c, Overflow, L"Overflow");
     }},
    {"YMinusInfinity",
     [](Case& c, const Files& f) {
         OneFileAt(c, f, 0, -Inf);
         Fails(c, Overflow, L"Overflow");
     }},
    {"X1e30",
     [](Case& c, const Files& f) {
         OneFileAt(c, f, 1e30f, 0);
         Fails(c, Overflow, L"Overflow");
     }},
    {"Y2To31",
     [](Case& c, const Files& f) {
         OneFileAt(c, f, 0, 2147483648.0f);
         Fails(c, Overflow, L"Overflow");
     }},
    // -2147483649 twips is -2^31 as a float: the lowest value that still fits.
    {"XMinus2147483649Twips",
     [](Case& c, const Files& f) {
         OneFileAt(c, f, -2147483649.0f, 0);
         ShowsMenu(c);
     }},
    {"XMinusZero",
     [](Case& c, const Files& f) {
         OneFileAt(c, f, -0.0f, 30);
         ShowsMenu(c);
     }},
    {"HalvesGoToEven14_5",  // 14.5 twips rounds to 14, which is 0 pixels at 15 twips a pixel
     [](Case& c, const Files& f) {
         OneFileAt(c, f, 14.5f, 14.5f);
         ShowsMenu(c);
     }},
    {"HalvesGoToEven15_5",  // 15.5 rounds to 16: 1 pixel
     [](Case& c, const Files& f) {
         OneFileAt(c, f, 15.5f, 15.5f);
         ShowsMenu(c);
     }},
    // The window.
    {"WindowZero",
     [](Case& c, const Files& f) {
         Paths(c, {f.a});
         c.arguments.hWnd = 0;
         c.messageBoxHandle = "0";
     }},
    {"WindowDestroyed",
     [](Case& c, const Files& f) {
         Paths(c, {f.a});
         c.arguments.hWnd = DestroyedWindowHandle();
         c.messageBoxHandle =
             testing::Hex(reinterpret_cast<HWND>(static_cast<INT_PTR>(c.arguments.hWnd)));
     }},
    {"WindowOfAnotherProcess",
     [](Case& c, const Files& f) {
         Paths(c, {f.a});
         c.arguments.hWnd = static_cast<LONG>(reinterpret_cast<INT_PTR>(f.foreignWindow));
         c.messageBoxHandle = testing::Hex(f.foreignWindow);
     }},
    // The paths.
    {"UnparsableFirstPath",
     [](Case& c, const Files& f) {
         Paths(c, {f.missing, f.a, f.b});
     }},
    {"UnparsableLaterPath",
     [](Case& c, const Files& f) {
         Paths(c, {f.a, f.missing, f.b});
         CopiesExactly(c, {f.a, f.b});
     }},
    // The shell parses no path longer than MAX_PATH; the first MAX_PATH - 1 characters of this
    // one name an existing folder, so a path cut short anywhere on the way would show a menu.
    {"PathLongerThanMaxPath",
     [](Case& c, const Files& f) {
         Paths(c, {f.longPath, f.a});
     }},
    {"PathOf40000Characters",
     [](Case& c, const Files& f) { Paths(c, {f.a + L"\\" + std::wstring(40000, L'x')}); }},
    {"PathsOutsideAnsiCodePage",
     [](Case& c, const Files& f) {
         Paths(c, {f.greek, f.cjk});
         CopiesExactly(c, {f.greek, f.cjk});
     }},
    {"ItemsOfTwoFolders",  // one selection across folders: every item reaches the clipboard
     [](Case& c, const Files& f) {
         Paths(c, {f.a, f.otherFolderItem, f.b});
         CopiesExactly(c, {f.a, f.otherFolderItem, f.b});
         c.keptByTheShell = testing::BlocksTheDefaultMenuKeeps({f.a, f.otherFolderItem, f.b});
     }},
    {"FiveHundredPathsOfOneFolder",
     [](Case& c, const Files& f) {
         Paths(c, f.fiveHundred);
         CopiesExactly(c, f.fiveHundred);
     }},
    // Null pointers for the by-reference arguments.
    {"NullX",
     [](Case& c, const Files& f) {
         Paths(c, {f.a});
         c.arguments.nullX = true;
         c.result = E_POINTER;
     }},
    {"NullY",
     [](Case& c, const Files& f) {
         Paths(c, {f.a});
         c.arguments.nullY = true;
         c.result = E_POINTER;
     }},
    {"NullHwnd",
     [](Case& c, const Files& f) {
         Paths(c, {f.a});
         c.arguments.nullHwnd = true;
         c.result = E_POINTER;
     }},
};

POINT ExpectedClientPixel(float x, float y) {
    HDC screen = GetDC(nullptr);
    const long perPixelX = std::lrint(1440.0 / GetDeviceCaps(screen, LOGPIXELSX));
    const long perPixelY = std::lrint(1440.0 / GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    return POINT{std::lrint(x) / perPixelX, std::lrint(y) / perPixelY};
}

class BadInputTest : public ::testing::TestWithParam<std::tuple<size_t, Binding>> {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<testing::TempFolder>();
        files_.a = folder_->AddFile(L"a.txt", "a");
        files_.b = folder_->AddFile(L"b.txt", "b");
        files_.c = folder_->AddFile(L"c.txt", "c");
        files_.d = folder_->AddFile(L"d.txt", "d");
        files_.otherFolderItem = folder_->AddFile(L"other\\b.txt", "other");
        files_.missing = folder_->PathOf(L"missing.txt");
        files_.greek = folder_->AddFile(std::wstring(testing::TempFolder::GreekName) + L".txt");
        files_.cjk = folder_->AddFile(std::wstring(testing::TempFolder::CjkName) + L".txt");
        // Folders of at most 200 characters each, up to a path of exactly MAX_PATH - 1.
        std::wstring deep;
        for (size_t left = MAX_PATH - 1 - folder_->Path().size(); left > 0;) {
            const size_t name = left - 1 <= 200 ? left - 1 : std::min<size_t>(200, left - 3);
            deep += L"\\" + std::wstring(name, L'd');
            left -= name + 1;
        }
        const std::wstring deepFolder = folder_->AddFolder(deep.substr(1));
        EXPECT_EQ(deepFolder.size(), static_cast<size_t>(MAX_PATH - 1));
        files_.longPath = folder_->AddFile(deep.substr(1) + L"\\long.txt", "long");
        for (int i = 0; i < 500; ++i) {
            wchar_t name[32];
            wsprintfW(name, L"many\\f%03d.txt", i);
            files_.fiveHundred.push_back(folder_->AddFile(name));
        }
        foreign_ = std::make_unique<testing::ForeignWindow>();
        files_.foreignWindow = foreign_->Window();
        host_ = std::make_unique<HostWindow>();
        files_.host = host_->Handle();
        object_ = CreateShellContext();
        for (Binding binding : {Binding::Early, Binding::Late}) {
            ShellContextClient client(object_, binding);
            WarmUp(client, *host_, files_.a);
        }
    }
    static void TearDownTestSuite() {
        object_.Reset();
        host_.reset();
        foreign_.reset();
        folder_.reset();
    }

    static std::unique_ptr<testing::TempFolder> folder_;
    static std::unique_ptr<testing::ForeignWindow> foreign_;
    static std::unique_ptr<HostWindow> host_;
    static ComPtr<_ShellContext> object_;
    static Files files_;
};

std::unique_ptr<testing::TempFolder> BadInputTest::folder_;
std::unique_ptr<testing::ForeignWindow> BadInputTest::foreign_;
std::unique_ptr<HostWindow> BadInputTest::host_;
ComPtr<_ShellContext> BadInputTest::object_;
Files BadInputTest::files_;

TEST_P(BadInputTest, EndsAsTheRowSaysAndLeavesNothingBehind) {
    const Row& row = Rows[std::get<0>(GetParam())];
    const Binding binding = std::get<1>(GetParam());
    ASSERT_TRUE(object_);
    ShellContextClient client(object_, binding);

    Case c;
    c.arguments = RequestFor(*host_, nullptr);
    row.arrange(c, files_);
    c.arguments.paths = c.paths.Get();
    // A window that cannot be subclassed brings the message box; any menu it then owns is not
    // the host's, so a helper thread dismisses it.
    std::optional<testing::DialogDriver> dialog;
    std::optional<testing::MenuDriver> foreignMenu;
    if (c.messageBoxHandle) {
        dialog.emplace(std::chrono::seconds(10), IDOK);
        // Typed keys go to the foreign window's thread, so Escape is posted to the menu itself.
        foreignMenu.emplace(
            [](const testing::OpenMenu& menu) {
                // Posted again while the menu stands: a loaded machine can be slow to take it.
                for (int attempt = 0; attempt < 5; ++attempt) {
                    PostMessageA(menu.window, WM_KEYDOWN, VK_ESCAPE, 0);
                    if (testing::WaitForNoMenu(1000)) return std::wstring();
                }
                return std::wstring(L"the menu stayed open");
            },
            3000);
    }
    const RequestRecord record = RunCountedRequest(client, *host_, c.arguments, c.plan);
    if (foreignMenu) foreignMenu->Finish();

    EXPECT_EQ(record.outcome.result, c.result) << std::hex << record.outcome.result;
    EXPECT_EQ(record.outcome.description, c.description);
    if (binding == Binding::Late) {
        EXPECT_EQ(record.outcome.raisedException, FAILED(c.result))
            << "a late-bound host gets every failure as DISP_E_EXCEPTION";
    }
    EXPECT_EQ(record.flags, c.flags) << FlagsText(record.flags);
    EXPECT_EQ(record.clipboard, c.clipboard);
    EXPECT_EQ(record.outstandingBlocks, c.keptByTheShell) << "task-allocator blocks left outstanding";
    if (c.menuShown) EXPECT_GT(record.allocatedBlocks, 0) << "the spy saw nothing";
    EXPECT_EQ(host_->PlanFailure(), L"");
    EXPECT_TRUE(host_->IsPlain()) << "the host window has not got its own procedure back";

    EXPECT_EQ(host_->LastSeen().has_value(), c.menuShown) << "a menu shown or not, as the row says";
    if (host_->LastSeen()) {
        EXPECT_THAT(host_->LastSeen()->Texts(), ::testing::Contains(std::wstring(L"&Copy")))
            << "not the shell's menu";
    }
    for (HMENU popup : host_->PopupsInitialised()) {
        EXPECT_FALSE(IsMenu(popup)) << "the menu was not destroyed";
    }
    // Where the menu lands, for every row whose point lies on the screen.
    if (host_->LastSeen() && std::fabs(c.arguments.x) < 1e6f && std::fabs(c.arguments.y) < 1e6f) {
        POINT expected = ExpectedClientPixel(c.arguments.x, c.arguments.y);
        ClientToScreen(host_->Handle(), &expected);
        EXPECT_EQ(host_->LastSeen()->screenRect.left, expected.x);
        EXPECT_EQ(host_->LastSeen()->screenRect.top, expected.y);
    }
    if (c.messageBoxHandle) {
        const testing::SeenDialog seen = dialog->Finish();
        ASSERT_TRUE(seen.found) << "no message box about the window";
        EXPECT_EQ(seen.title, "KelvoShellContext");
        ASSERT_FALSE(seen.texts.empty());
        EXPECT_EQ(seen.texts.front(), testing::ExpectedFailureText(*c.messageBoxHandle));
    }
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<size_t, Binding>>& info) {
    return std::string(Rows[std::get<0>(info.param)].name) + "_" +
           BindingName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInputTest,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(Rows)),
                                            ::testing::Values(Binding::Early, Binding::Late)),
                         RowName);

}  // namespace
}  // namespace kelvo::reliability
