// SPDX-License-Identifier: MIT
// The demo host isolated under Wine, as `KelvoShellContextDemo --isolated` runs it: every request
// goes to KelvoShellContext.IsolatedShellContext, and the menus are the system's surrogate's. The
// real shell's menu there reports its choices as in process; a handler of the tests' shell folder
// that crashes, ends its process or hangs fails its request, whose description the status bar
// shows, and the window goes on and serves the next request. Wine does not read another
// process's menu items, so the surrogate's menus are driven by their access keys. ctest runs
// this after the server's and the test folder's registration fixtures.
#include <gmock/gmock.h>

#include <cwchar>
#include <string>
#include <vector>

#include "ForeignMenuDriver.h"
#include "HostWindowFixture.h"
#include "NoCrashDialog.h"
#include "TestFolder.h"

namespace kelvo::demo {
namespace {

using testing::ForeignMenuDriver;
using ::testing::HasSubstr;
using testing::MenuDriver;
using ::testing::StartsWith;

const auto* const noCrashDialog = ::testing::AddGlobalTestEnvironment(new testing::NoCrashDialog);

constexpr HRESULT kHandlerEnded = static_cast<HRESULT>(0x80040201);
constexpr HRESULT kTimeLimitPassed = static_cast<HRESULT>(0x80040202);
constexpr wchar_t kHandlerEndedStatus[] =
    L"The request failed: 0x80040201: The shell's handler for these items ended unexpectedly; "
    L"its command may not have been carried out.";
// The isolated class's limit when the host sets none: the demo sets none.
constexpr wchar_t kTimeLimitPassedStatus[] =
    L"The request failed: 0x80040202: The shell's menu did not come up within the time limit of "
    L"30 seconds.";
constexpr DWORD kTimeLimitWaitMs = 60000;

std::wstring Lower(std::wstring text) {
    CharLowerW(text.data());
    return text;
}

std::vector<std::wstring> LowerAll(std::vector<std::wstring> texts) {
    for (std::wstring& text : texts) text = Lower(text);
    return texts;
}

std::wstring ServerPartFor(DWORD process) {
    return L"Isolated: surrogate " + std::to_wstring(process);
}

class IsolatedHostWindowTest : public HostWindowFixture {
  protected:
    static void SetUpTestSuite() { CreateHost(ShellServer::Isolated); }
    static void TearDownTestSuite() { DestroyHost(); }

    // Right-clicks the item `name` with the mouse while a helper types `keys` into the
    // surrogate's menu (and answers its dialog, when `answerDialog`); returns the process whose
    // menu came up, after the request has ended, or 0 when none came up.
    DWORD RightClick(const std::wstring& name, std::vector<WORD> keys, bool answerDialog = false,
                     DWORD waitMs = kRequestWaitMs) {
        const int row = host_->FindItem(name);
        EXPECT_GE(row, 0) << "the list has no such item";
        ForeignMenuDriver driver(std::move(keys), answerDialog);
        POINT click;
        const bool ended = RightClickAndWait(host_->ItemPoint(row), &click, waitMs);
        driver.Finish();
        EXPECT_TRUE(ended) << "the right-click made no request";
        if (!driver.MenuProcess()) return 0;
        EXPECT_EQ(driver.Failure(), L"");
        // The isolated class turns the host's pixels into the screen's: the menu's corner is on
        // the clicked pixel, as in process.
        EXPECT_EQ(driver.MenuRect().left, click.x);
        EXPECT_EQ(driver.MenuRect().top, click.y);
        return driver.MenuProcess();
    }

    // The request was served by a surrogate of its own, which the status bar names.
    void ExpectServedByASurrogate() {
        EXPECT_NE(outcome_.serverProcess, 0u);
        EXPECT_NE(outcome_.serverProcess, GetCurrentProcessId());
        EXPECT_EQ(host_->StatusText(HostWindow::kServerPart),
                  ServerPartFor(outcome_.serverProcess));
    }

    // Opens a tab on the tests' shell folder, whose items' handlers fault on demand.
    void OpenTestFolder() {
        host_->OpenTab(testing::TestFolderPath);
        ASSERT_GE(host_->FindItem(L"ondemand"), 0) << "the test folder was not listed";
    }

    // The next request after a fault: the test folder's "ondemand" item's "&First", carried out
    // in a new surrogate.
    void ExpectTheNextRequestWorks(DWORD failedServer) {
        const DWORD menu = RightClick(L"ondemand", {'F'});
        ASSERT_NE(menu, 0u) << "no menu came up for the next request";
        EXPECT_HRESULT_SUCCEEDED(outcome_.result);
        EXPECT_EQ(outcome_.verb, L"first");
        EXPECT_EQ(outcome_.text, L"&First");
        EXPECT_EQ(host_->StatusText(), L"Flags set: none");
        EXPECT_EQ(outcome_.serverProcess, menu);
        EXPECT_NE(outcome_.serverProcess, failedServer);
        ExpectServedByASurrogate();
    }
};

TEST_F(IsolatedHostWindowTest, TheTitleAndTheStatusBarSayTheWindowRunsIsolated) {
    wchar_t title[512] = L"";
    GetWindowTextW(host_->Window(), title, 512);
    EXPECT_EQ(std::wstring(title), L"KelvoShellContext demo (isolated) - " + folder_.Path());
    EXPECT_EQ(SendMessageW(host_->StatusBar(), SB_GETPARTS, 0, 0), 3);
    EXPECT_THAT(host_->StatusText(HostWindow::kServerPart), StartsWith(L"Isolated"));
    EXPECT_EQ(host_->StatusText(HostWindow::kCountPart), L"3 items");
}

TEST_F(IsolatedHostWindowTest, CopyInTheSurrogatesMenuReportsCopyAndPutsTheFileOnTheClipboard) {
    const DWORD menu = RightClick(L"alpha.txt", {'C'});
    ASSERT_NE(menu, 0u) << "no menu came up";
    EXPECT_NE(menu, GetCurrentProcessId()) << "the menu is the surrogate's";

    EXPECT_HRESULT_SUCCEEDED(outcome_.result);
    EXPECT_EQ(outcome_.paths, std::vector<std::wstring>{folder_.PathOf(L"alpha.txt")});
    EXPECT_EQ(DescribeChoice(outcome_.choice), L"CopyClick");
    EXPECT_EQ(outcome_.verb, L"copy");
    EXPECT_EQ(host_->StatusText(), L"Flags set: CopyClick");
    EXPECT_EQ(outcome_.serverProcess, menu);
    ExpectServedByASurrogate();
    // The surrogate rendered the files onto the clipboard as plain data, for this process.
    EXPECT_EQ(LowerAll(ClipboardFiles()),
              std::vector<std::wstring>{Lower(folder_.PathOf(L"alpha.txt"))});
}

TEST_F(IsolatedHostWindowTest, OpenInNewTabOnAFolderOpensItInANewTab) {
    const int tabsBefore = TabCtrl_GetItemCount(host_->Tabs());
    ASSERT_NE(RightClick(L"Sub", {'T'}), 0u) << "no menu came up";
    EXPECT_EQ(DescribeChoice(outcome_.choice), L"NewTabClick");
    EXPECT_EQ(outcome_.text, L"Open in New &Tab");
    EXPECT_EQ(TabCtrl_GetItemCount(host_->Tabs()), tabsBefore + 1);
    EXPECT_EQ(host_->Folder(), folder_.PathOf(L"Sub"));
    EXPECT_GE(host_->FindItem(L"inner.txt"), 0);
    EXPECT_EQ(host_->StatusText(), L"Flags set: NewTabClick (opened in a new tab)");
}

TEST_F(IsolatedHostWindowTest, DeleteInTheSurrogatesMenuRemovesTheFileFromTheList) {
    ASSERT_NE(RightClick(L"beta.txt", {'D'}, true), 0u) << "no menu came up";
    EXPECT_EQ(DescribeChoice(outcome_.choice), L"DeleteClick");
    EXPECT_FALSE(Exists(folder_.PathOf(L"beta.txt")));
    EXPECT_EQ(host_->FindItem(L"beta.txt"), -1) << "the list was not read again";
    EXPECT_GE(host_->FindItem(L"alpha.txt"), 0);
    EXPECT_EQ(host_->StatusText(), L"Flags set: DeleteClick");
}

// The File menu is built from the surrogate's menu object (GetMenu), and its item is carried out
// there; the object that built it reads the choice.
TEST_F(IsolatedHostWindowTest, TheFileMenuHoldsTheSurrogatesMenuAndCarriesOutItsItems) {
    host_->SelectOnly(host_->FindItem(L"alpha.txt"));
    const auto menu = OpenFileMenu(MenuDriver::Choose(L"&Copy"));
    ASSERT_TRUE(menu);
    for (const wchar_t* text : {L"&Burn to CD/DVD", L"Copy &path", L"&Copy", L"&Delete"}) {
        EXPECT_NE(menu->IndexOf(text), -1) << "no " << ::testing::PrintToString(text);
    }
    EXPECT_EQ(menu->Texts().back(), HostWindow::kExitText);

    EXPECT_HRESULT_SUCCEEDED(outcome_.result);
    EXPECT_EQ(outcome_.verb, L"copy");
    EXPECT_EQ(DescribeChoice(outcome_.choice), L"CopyClick");
    EXPECT_EQ(host_->StatusText(), L"Flags set: CopyClick");
    ExpectServedByASurrogate();
    EXPECT_EQ(LowerAll(ClipboardFiles()),
              std::vector<std::wstring>{Lower(folder_.PathOf(L"alpha.txt"))});
}

TEST_F(IsolatedHostWindowTest, CtrlCCarriesOutTheShellsCopyInTheSurrogate) {
    Select({L"alpha.txt", L"beta.txt"});
    ASSERT_TRUE(TypeOnList('C', {VK_CONTROL})) << "the key made no request";
    EXPECT_HRESULT_SUCCEEDED(outcome_.result);
    EXPECT_EQ(outcome_.verb, L"copy");
    EXPECT_EQ(host_->StatusText(), L"Flags set: CopyClick");
    ExpectServedByASurrogate();
    std::vector<std::wstring> copied = LowerAll(ClipboardFiles());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::wstring>{Lower(folder_.PathOf(L"alpha.txt")),
                                                 Lower(folder_.PathOf(L"beta.txt"))}));
}

// --- The test folder's faults. ---

struct Fault {
    const wchar_t* item;
    std::vector<WORD> keys;  // typed into the surrogate's menu, if one comes up
    HRESULT error;
    const wchar_t* status;
    DWORD waitMs;
};

const Fault kFaults[] = {
    {L"crash-query", {}, kHandlerEnded, kHandlerEndedStatus, kRequestWaitMs},
    {L"exit-on-submenu", {'M'}, kHandlerEnded, kHandlerEndedStatus, kRequestWaitMs},
    {L"crash-invoke", {'C'}, kHandlerEnded, kHandlerEndedStatus, kRequestWaitMs},
    {L"exit-invoke", {'E'}, kHandlerEnded, kHandlerEndedStatus, kRequestWaitMs},
    {L"sleep-query", {}, kTimeLimitPassed, kTimeLimitPassedStatus, kTimeLimitWaitMs},
};

class IsolatedFaultTest : public IsolatedHostWindowTest,
                          public ::testing::WithParamInterface<Fault> {};

TEST_P(IsolatedFaultTest, TheStatusBarShowsTheFailuresDescriptionAndTheNextRequestWorks) {
    const Fault& fault = GetParam();
    OpenTestFolder();
    const DWORD menu = RightClick(fault.item, fault.keys, false, fault.waitMs);
    EXPECT_EQ(menu != 0, !fault.keys.empty()) << "a menu came up, or none";

    EXPECT_EQ(outcome_.result, fault.error);
    EXPECT_EQ(host_->StatusText(), fault.status);
    EXPECT_EQ(outcome_.paths,
              std::vector<std::wstring>{testing::TestFolderItemPrefix + std::wstring(fault.item)});
    // The surrogate has gone; the window is this process's, which lives on and lists its items.
    EXPECT_EQ(outcome_.serverProcess, 0u);
    EXPECT_EQ(host_->StatusText(HostWindow::kServerPart), L"Isolated");
    EXPECT_TRUE(IsWindowVisible(host_->Window()));
    EXPECT_GE(host_->FindItem(fault.item), 0);

    ExpectTheNextRequestWorks(menu);
}

INSTANTIATE_TEST_SUITE_P(Handlers, IsolatedFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return testing::TestFolderTestName(info.param.item);
                         });

// The File menu's faults. A handler that crashes while GetMenu builds the menu leaves the popup
// saying so and the status bar the description; one that crashes or ends its process while its
// item is carried out gives the same error and description.
TEST_F(IsolatedHostWindowTest, TheFileMenuShowsAFaultsDescriptionAndGoesOn) {
    OpenTestFolder();
    host_->SelectOnly(host_->FindItem(L"crash-query"));
    const auto broken = LookAtFileMenu();
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->Texts(),
              (std::vector<std::wstring>{L"(the shell's menu is not available)", L"",
                                         HostWindow::kFindText, L"", HostWindow::kExitText}));
    EXPECT_EQ(host_->StatusText(), kHandlerEndedStatus);

    const struct {
        const wchar_t* item;
        const wchar_t* command;
    } invokes[] = {{L"crash-invoke", L"&Crash"}, {L"exit-invoke", L"&Exit"}};
    for (const auto& invoke : invokes) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(invoke.item)));
        host_->SelectOnly(host_->FindItem(invoke.item));
        ASSERT_TRUE(OpenFileMenu(MenuDriver::Choose(invoke.command)));
        EXPECT_EQ(outcome_.result, kHandlerEnded);
        EXPECT_EQ(host_->StatusText(), kHandlerEndedStatus);
    }

    host_->SelectOnly(host_->FindItem(L"ondemand"));
    ASSERT_TRUE(OpenFileMenu(MenuDriver::Choose(L"&First")));
    EXPECT_HRESULT_SUCCEEDED(outcome_.result);
    EXPECT_EQ(outcome_.verb, L"first");
    ExpectServedByASurrogate();
}

}  // namespace
}  // namespace kelvo::demo
