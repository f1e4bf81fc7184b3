// SPDX-License-Identifier: MIT
// The demo host under Wine, driven as a user drives it: a right-click on the list by synthesised
// mouse input, then a menu item chosen with the keyboard, and the keys of the label edit that the
// shell's Rename leaves to the host; the File menu opened with Alt+F; the keys of the shell's
// commands typed on the list; Find's results, items of several folders, under the same menus and
// keys. The component is the real DLL, which the host creates by its ProgID; ctest runs this after
// the server's registration fixture.
// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>
#include <ole2.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "DialogDriver.h"
#include "FileSearch.h"
#include "HostWindowFixture.h"

namespace kelvo::demo {
namespace {

using testing::DialogDriver;
using testing::MenuDriver;
using testing::TapKey;
using testing::TempFolder;

std::wstring TabText(HWND tabs, int index) {
    wchar_t label[64] = L"";
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = label;
    item.cchTextMax = 64;
    TabCtrl_GetItem(tabs, index, &item);
    return label;
}

std::wstring CellText(HWND list, int row, int column) {
    wchar_t text[MAX_PATH] = L"";
    ListView_GetItemText(list, row, column, text, MAX_PATH);
    return text;
}

std::wstring ColumnTitle(HWND list, int column) {
    wchar_t title[64] = L"";
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT;
    info.pszText = title;
    info.cchTextMax = 64;
    if (!ListView_GetColumn(list, column, &info)) return L"(no column)";
    return title;
}

int ColumnCount(HWND list) { return Header_GetItemCount(ListView_GetHeader(list)); }

// The list's rows as "folder | name", as Find's results show them.
std::vector<std::wstring> FoundRows(HWND list) {
    std::vector<std::wstring> rows;
    for (int row = 0; row < ListView_GetItemCount(list); ++row) {
        rows.push_back(CellText(list, row, HostWindow::kInFolderColumn) + L" | " +
                       CellText(list, row, 0));
    }
    return rows;
}

// The keys that put the selection on the clipboard, with Ctrl held.
const struct {
    WORD key;
    const wchar_t* verb;
    const wchar_t* flags;
} kClipboardKeys[] = {{'C', L"copy", L"CopyClick"}, {'X', L"cut", L"CutClick"}};

// The paths in one case, for comparing a clipboard's files with a selection's.
std::vector<std::wstring> SortedLower(std::vector<std::wstring> paths) {
    for (std::wstring& path : paths) CharLowerW(path.data());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The window in process, as the demo runs without --isolated; its menus are this process's.
class HostWindowTest : public HostWindowFixture {
  protected:
    static void SetUpTestSuite() { CreateHost(ShellServer::InProcess); }
    static void TearDownTestSuite() { DestroyHost(); }

    // Right-clicks the item `name` with the mouse and lets `action` handle the menu that comes
    // up; returns the menu as it was shown, after the request has ended.
    std::optional<testing::OpenMenu> RightClick(const wchar_t* name, MenuDriver::Action action) {
        const int row = host_->FindItem(name);
        EXPECT_GE(row, 0) << "the list has no such item";
        return RightClickAt(host_->ItemPoint(row), std::move(action));
    }

    // Right-clicks the list's empty space below its rows, which leaves nothing selected.
    std::optional<testing::OpenMenu> RightClickEmptySpace(MenuDriver::Action action) {
        POINT below = host_->ItemPoint(host_->ItemCount() - 1);
        below.y += 80;
        return RightClickAt(below, std::move(action));
    }

    // Right-clicks the list's row `row` (Find's results may share names).
    std::optional<testing::OpenMenu> RightClickRow(int row, MenuDriver::Action action) {
        EXPECT_GE(row, 0) << "the list has no such item";
        return RightClickAt(host_->ItemPoint(row), std::move(action));
    }

    // Right-clicks the list at a point of its client area and lets `action` handle the menu.
    std::optional<testing::OpenMenu> RightClickAt(POINT listPoint, MenuDriver::Action action) {
        MenuDriver driver(std::move(action));
        POINT click;
        const bool ended = RightClickAndWait(listPoint, &click);
        driver.Finish();
        EXPECT_TRUE(ended) << "the right-click made no request";
        const std::optional<testing::OpenMenu>& menu = driver.Seen();
        EXPECT_TRUE(menu.has_value()) << "no menu came up";
        if (menu) {
            // The pixels the host sends put the menu's corner on the clicked pixel.
            EXPECT_EQ(menu->screenRect.left, click.x);
            EXPECT_EQ(menu->screenRect.top, click.y);
        }
        return menu;
    }
};

TEST_F(HostWindowTest, CopyOnAFileReportsCopyAndPutsTheFileOnTheClipboard) {
    const auto menu = RightClick(L"alpha.txt", MenuDriver::Choose(L"&Copy"));
    ASSERT_TRUE(menu);
    // A file: "Burn to CD/DVD" on top, no "Open in New Tab".
    EXPECT_EQ(menu->Texts().front(), L"&Burn to CD/DVD");
    EXPECT_EQ(menu->IndexOf(L"Open in New &Tab"), -1);

    EXPECT_HRESULT_SUCCEEDED(outcome_.result);
    EXPECT_EQ(outcome_.paths, std::vector<std::wstring>{folder_.PathOf(L"alpha.txt")});
    EXPECT_EQ(DescribeChoice(outcome_.choice), L"CopyClick");
    EXPECT_EQ(host_->StatusText(), L"Flags set: CopyClick");
    // The shell carried the command out.
    const std::vector<std::wstring> copied = ClipboardFiles();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(lstrcmpiW(copied[0].c_str(), folder_.PathOf(L"alpha.txt").c_str()), 0);
}

// Without --isolated the window is as it always was: no word of isolation, no surrogate.
TEST_F(HostWindowTest, InProcessTheWindowSaysNothingOfIsolation) {
    wchar_t title[512] = L"";
    GetWindowTextW(host_->Window(), title, 512);
    EXPECT_EQ(std::wstring(title), L"KelvoShellContext demo - " + folder_.Path());
    EXPECT_EQ(SendMessageW(host_->StatusBar(), SB_GETPARTS, 0, 0), 2);
    ASSERT_TRUE(RightClick(L"alpha.txt", MenuDriver::Dismiss()));
    EXPECT_HRESULT_SUCCEEDED(outcome_.result);
    EXPECT_EQ(outcome_.serverProcess, 0u);
    EXPECT_EQ(host_->StatusText(HostWindow::kCountPart), L"3 items");
}

TEST_F(HostWindowTest, OpenInNewTabOnAFolderOpensItInANewTab) {
    const int tabsBefore = TabCtrl_GetItemCount(host_->Tabs());
    const auto menu = RightClick(L"Sub", MenuDriver::Choose(L"Open in New &Tab"));
    ASSERT_TRUE(menu);
    const std::vector<std::wstring> texts = menu->Texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], L"Open in New &Tab");
    EXPECT_EQ(texts[1], L"&Burn to CD/DVD");

    EXPECT_EQ(DescribeChoice(outcome_.choice), L"NewTabClick");
    // A tab more, after the test's own one, and it is the one shown.
    const int tabs = TabCtrl_GetItemCount(host_->Tabs());
    ASSERT_EQ(tabs, tabsBefore + 1);
    EXPECT_EQ(TabCtrl_GetCurSel(host_->Tabs()), tabs - 1);
    const std::wstring& own = folder_.Path();
    EXPECT_EQ(TabText(host_->Tabs(), tabs - 2), own.substr(own.rfind(L'\\') + 1));
    EXPECT_EQ(TabText(host_->Tabs(), tabs - 1), L"Sub");
    EXPECT_EQ(host_->Folder(), folder_.PathOf(L"Sub"));
    EXPECT_EQ(host_->ItemCount(), 1);
    EXPECT_EQ(host_->StatusText(HostWindow::kCountPart), L"1 item");
    EXPECT_GE(host_->FindItem(L"inner.txt"), 0);
    EXPECT_EQ(host_->StatusText(), L"Flags set: NewTabClick (opened in a new tab)");
}

TEST_F(HostWindowTest, EmptySpaceOpensTheFoldersMenuWhosePasteRefreshesTheList) {
    TempFolder elsewhere;
    const std::wstring source = elsewhere.AddFile(L"gamma.txt", "gamma\n");
    ASSERT_TRUE(testing::PutFilesOnClipboard({source}));
    ASSERT_EQ(host_->FindItem(L"gamma.txt"), -1);

    // Wine's folder menu has no access keys.
    const auto menu = RightClickEmptySpace(MenuDriver::Choose(L"Paste"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->IndexOf(L"C&ut"), -1) << "not the menu of an item";
    EXPECT_NE(menu->IndexOf(L"Copy &path"), -1);

    EXPECT_EQ(DescribeChoice(outcome_.choice), L"PasteClick");
    EXPECT_EQ(outcome_.verb, L"paste");
    EXPECT_NE(GetFileAttributesW(folder_.PathOf(L"gamma.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_GE(host_->FindItem(L"gamma.txt"), 0) << "the list was read again after the paste";
}

TEST_F(HostWindowTest, DeleteOnAFileRemovesItFromTheList) {
    std::wstring question;
    const auto menu =
        RightClick(L"beta.txt",
                   MenuDriver::ThenAnswerDialog(MenuDriver::Choose(L"&Delete"), IDYES, &question));
    ASSERT_TRUE(menu);

    EXPECT_EQ(DescribeChoice(outcome_.choice), L"DeleteClick");
    EXPECT_EQ(GetFileAttributesW(folder_.PathOf(L"beta.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    // The list was read again after the command: the file is gone from it, the others stay.
    EXPECT_EQ(host_->FindItem(L"beta.txt"), -1);
    EXPECT_GE(host_->FindItem(L"alpha.txt"), 0);
    EXPECT_EQ(host_->ItemCount(), 2);
}

TEST_F(HostWindowTest, ASelectionOfTwoFilesGoesToOneRequestWithoutTheNewTabItem) {
    host_->SelectOnly(host_->FindItem(L"alpha.txt"));
    ListView_SetItemState(host_->List(), host_->FindItem(L"beta.txt"), LVIS_SELECTED,
                          LVIS_SELECTED);
    // A right-click on an item of the selection keeps the selection.
    const auto menu = RightClick(L"beta.txt", MenuDriver::Dismiss());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->Texts().front(), L"&Burn to CD/DVD");
    EXPECT_EQ(menu->IndexOf(L"Open in New &Tab"), -1);

    EXPECT_EQ(outcome_.paths, (std::vector<std::wstring>{folder_.PathOf(L"alpha.txt"),
                                                         folder_.PathOf(L"beta.txt")}));
    EXPECT_FALSE(outcome_.singleFolder);
    EXPECT_EQ(DescribeChoice(outcome_.choice), L"none");
    EXPECT_EQ(host_->StatusText(), L"Flags set: none");
}

TEST_F(HostWindowTest, CopyPathPutsTheSelectedPathsOnTheClipboardOnePerLine) {
    const struct {
        std::vector<std::wstring> selection;
        std::wstring clicked;
    } cases[] = {
        {{L"alpha.txt"}, L"alpha.txt"},
        {{L"alpha.txt", L"beta.txt"}, L"beta.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.selection.size()) + " selected");
        Select(c.selection);
        const auto menu = RightClick(c.clicked.c_str(), MenuDriver::Choose(L"Copy &path"));
        ASSERT_TRUE(menu);
        // The host's item below the fixed one, and a separator before the shell's items.
        const std::vector<std::wstring> texts = menu->Texts();
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts[0], L"&Burn to CD/DVD");
        EXPECT_EQ(texts[1], L"Copy &path");
        EXPECT_EQ(texts[2], L"");

        EXPECT_HRESULT_SUCCEEDED(outcome_.result);
        EXPECT_EQ(outcome_.hostItem, HostWindow::kCopyPathItem);
        EXPECT_EQ(outcome_.text, L"Copy &path");
        EXPECT_EQ(outcome_.verb, L"");
        EXPECT_EQ(DescribeChoice(outcome_.choice), L"none");
        std::wstring expected;
        for (const std::wstring& name : c.selection) {
            if (!expected.empty()) expected += L"\r\n";
            expected += folder_.PathOf(name);
        }
        EXPECT_EQ(ClipboardText(), expected);
        const std::wstring count = c.selection.size() == 1 ? L"1 path" : L"2 paths";
        EXPECT_EQ(host_->StatusText(), L"Copied " + count + L" to the clipboard");
        // Nothing else happened to the files.
        for (const std::wstring& name : c.selection) EXPECT_TRUE(Exists(folder_.PathOf(name)));
    }
}

// The shell's Rename carries out nothing: the host edits the name in place and renames the file
// when the edit ends, unless it was cancelled or the name is no file name.
TEST_F(HostWindowTest, RenameEditsTheNameInTheListAndRenamesTheFileAtTheEndOfTheEdit) {
    const struct {
        const wchar_t* file;
        const wchar_t* typed;
        WORD endKey;
        const wchar_t* nameAfter;  // the file's name on disk and in the list afterwards
        const wchar_t* status;
    } cases[] = {
        {L"one.txt", L"renamed.txt", VK_RETURN, L"renamed.txt", L"Renamed one.txt to renamed.txt"},
        {L"two.txt", L"kept.txt", VK_ESCAPE, L"two.txt", L"Rename cancelled"},
        {L"three.txt", L"no:name.txt", VK_RETURN, L"three.txt",
         L"Not renamed: \"no:name.txt\" is no file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.file)));
        folder_.AddFile(c.file, "text\n");
        host_->Refresh();
        host_->SelectOnly(host_->FindItem(c.file));
        const auto menu = RightClick(c.file, MenuDriver::Choose(L"&Rename"));
        ASSERT_TRUE(menu);

        EXPECT_HRESULT_SUCCEEDED(outcome_.result);
        EXPECT_EQ(outcome_.verb, L"rename");
        EXPECT_EQ(outcome_.text, L"&Rename");
        EXPECT_EQ(outcome_.hostItem, 0);
        EXPECT_TRUE(Exists(folder_.PathOf(c.file))) << "the component renamed the file itself";
        // The list's own edit is up on the item's name.
        const HWND edit = ListView_GetEditControl(host_->List());
        ASSERT_NE(edit, nullptr) << "no label edit began";
        wchar_t label[MAX_PATH] = L"";
        GetWindowTextW(edit, label, MAX_PATH);
        EXPECT_STREQ(label, c.file);

        SetWindowTextW(edit, c.typed);
        bool ended = false;
        for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
            TapKey(c.endKey);
            ended = PumpUntil([&] { return !IsWindow(edit); }, 1000);
        }
        ASSERT_TRUE(ended) << "the label edit did not end";
        // The list is read again after a rename.
        PumpUntil([&] { return host_->FindItem(c.nameAfter) >= 0; }, 2000);

        EXPECT_TRUE(Exists(folder_.PathOf(c.nameAfter)));
        if (lstrcmpW(c.nameAfter, c.file) != 0) {
            EXPECT_FALSE(Exists(folder_.PathOf(c.file)));
            EXPECT_EQ(host_->FindItem(c.file), -1);
        }
        EXPECT_GE(host_->FindItem(c.nameAfter), 0);
        EXPECT_EQ(host_->StatusText(), c.status);
    }
}

// While the menu is up the status bar says what the highlighted item does: its help text, or its
// verb (Wine's handler gives no help texts); nothing for the host's own item, which has neither.
TEST_F(HostWindowTest, TheStatusBarFollowsTheHighlightWhileTheMenuIsUp) {
    struct Stop {
        const wchar_t* item;
        const wchar_t* status;
    };
    const Stop stops[] = {
        {L"&Copy", L"copy"}, {L"&Delete", L"delete"}, {HostWindow::kCopyPathText, L""}};
    std::vector<std::wstring> seen;
    HostWindow* host = host_.get();
    RightClick(L"alpha.txt", [&](const testing::OpenMenu& menu) -> std::wstring {
        for (const Stop& stop : stops) {
            const int index = menu.IndexOf(stop.item);
            if (index < 0 || !testing::HighlightEntry(menu, index)) {
                return std::wstring(L"cannot highlight ") + stop.item;
            }
            // The host's thread is in the menu's loop, which answers sent messages.
            seen.push_back(host->StatusText());
        }
        TapKey(VK_ESCAPE);
        return {};
    });
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"copy", L"delete", L""}));
    EXPECT_EQ(host_->StatusText(), L"Flags set: none") << "the request's outcome replaces it";
}

// The File menu holds the shell's menu for the selection, or the folder's with nothing selected,
// the host's "Copy path" among it, and the host's own Exit at the end; its items are carried out
// as the context menu's are.
TEST_F(HostWindowTest, TheFileMenuHoldsTheSelectionsMenuAndTheHostsOwnItems) {
    const struct {
        std::vector<std::wstring> selection;  // none: the folder's menu
        std::vector<std::wstring> present;
        std::vector<std::wstring> absent;
    } cases[] = {
        {{L"alpha.txt"},
         {L"&Burn to CD/DVD", L"&Open", L"C&ut", L"&Copy", L"&Delete", L"&Rename", L"&Properties"},
         {L"Open in New &Tab", L"Paste"}},
        {{L"Sub"}, {L"Open in New &Tab", L"&Burn to CD/DVD", L"&Copy", L"&Delete"}, {L"Paste"}},
        // Wine's folder menu has no access keys.
        {{}, {L"Open in New &Tab", L"Paste", L"Properties"}, {L"C&ut", L"&Delete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.empty() ? std::string("nothing selected")
                                         : ::testing::PrintToString(c.selection.front()));
        if (c.selection.empty()) {
            ListView_SetItemState(host_->List(), -1, 0, LVIS_SELECTED);
        } else {
            Select(c.selection);
        }
        const auto menu = OpenFileMenu(MenuDriver::Choose(HostWindow::kCopyPathText));
        ASSERT_TRUE(menu);
        for (const std::wstring& text : c.present) {
            EXPECT_NE(menu->IndexOf(text), -1) << "no " << ::testing::PrintToString(text);
        }
        for (const std::wstring& text : c.absent) {
            EXPECT_EQ(menu->IndexOf(text), -1) << ::testing::PrintToString(text);
        }
        // The host's own item last, after a separator below the shell's menu.
        const std::vector<std::wstring> texts = menu->Texts();
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts.back(), HostWindow::kExitText);
        EXPECT_EQ(texts[texts.size() - 2], L"");
        EXPECT_EQ(std::count(texts.begin(), texts.end(), HostWindow::kExitText), 1)
            << "the menu was filled on top of the last one";

        // The host's item of the shell's menu, chosen there: the paths on the clipboard.
        EXPECT_HRESULT_SUCCEEDED(outcome_.result);
        EXPECT_EQ(outcome_.hostItem, HostWindow::kCopyPathItem);
        const std::wstring expected =
            c.selection.empty() ? folder_.Path() : folder_.PathOf(c.selection.front());
        EXPECT_EQ(ClipboardText(), expected);
        EXPECT_EQ(host_->StatusText(), L"Copied 1 path to the clipboard");
    }
}

// The shell's items chosen in the File menu carry out the shell's commands, and the window acts
// on the outcome as on the context menu's.
TEST_F(HostWindowTest, TheFileMenusShellItemsCarryOutTheirCommands) {
    host_->SelectOnly(host_->FindItem(L"alpha.txt"));
    ASSERT_TRUE(OpenFileMenu(MenuDriver::Choose(L"&Copy")));
    EXPECT_HRESULT_SUCCEEDED(outcome_.result);
    EXPECT_EQ(outcome_.verb, L"copy");
    EXPECT_EQ(outcome_.text, L"&Copy");
    EXPECT_EQ(host_->StatusText(), L"Flags set: CopyClick");
    const std::vector<std::wstring> copied = ClipboardFiles();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(lstrcmpiW(copied[0].c_str(), folder_.PathOf(L"alpha.txt").c_str()), 0);

    host_->SelectOnly(host_->FindItem(L"beta.txt"));
    ASSERT_TRUE(OpenFileMenu(MenuDriver::ThenAnswerDialog(MenuDriver::Choose(L"&Delete"), IDYES)));
    EXPECT_EQ(DescribeChoice(outcome_.choice), L"DeleteClick");
    EXPECT_FALSE(Exists(folder_.PathOf(L"beta.txt")));
    EXPECT_EQ(host_->FindItem(L"beta.txt"), -1) << "the list was not read again";
    EXPECT_GE(host_->FindItem(L"alpha.txt"), 0);

    // The shell's Rename is the host's to carry out, from this menu too.
    host_->SelectOnly(host_->FindItem(L"alpha.txt"));
    ASSERT_TRUE(OpenFileMenu(MenuDriver::Choose(L"&Rename")));
    EXPECT_EQ(outcome_.verb, L"rename");
    const HWND edit = ListView_GetEditControl(host_->List());
    ASSERT_NE(edit, nullptr) << "no label edit began";
    EXPECT_TRUE(testing::TypeKeyUntil(
        VK_ESCAPE, [&] { return PumpUntil([&] { return !IsWindow(edit); }, 200); }));
    EXPECT_TRUE(Exists(folder_.PathOf(L"alpha.txt")));
}

// While the File menu is up the status bar follows its highlight as it follows the context
// menu's: the shell's items' verbs (Wine's handler gives no help texts).
TEST_F(HostWindowTest, TheStatusBarFollowsTheFileMenusHighlight) {
    host_->SelectOnly(host_->FindItem(L"alpha.txt"));
    std::vector<std::wstring> seen;
    HostWindow* host = host_.get();
    const auto choosePath = MenuDriver::Choose(HostWindow::kCopyPathText);
    OpenFileMenu([&](const testing::OpenMenu& menu) -> std::wstring {
        for (const wchar_t* item : {L"&Copy", L"&Delete", L"&Properties"}) {
            const int index = menu.IndexOf(item);
            if (index < 0 || !testing::HighlightEntry(menu, index)) {
                return std::wstring(L"cannot highlight ") + item;
            }
            seen.push_back(host->StatusText());
        }
        return choosePath(menu);
    });
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"copy", L"delete", L"properties"}));
}

// Delete and Shift+Delete carry out the shell's Delete on the selection: it asks, deletes, and
// the list is read again.
TEST_F(HostWindowTest, DeleteAndShiftDeleteDeleteTheSelectedFile) {
    const struct {
        const wchar_t* file;
        std::vector<WORD> held;
    } cases[] = {{L"one.txt", {}}, {L"two.txt", {VK_SHIFT}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.file)));
        folder_.AddFile(c.file, "text\n");
        host_->Refresh();
        host_->SelectOnly(host_->FindItem(c.file));
        DialogDriver dialog(std::chrono::seconds(10), IDYES);
        ASSERT_TRUE(TypeOnList(VK_DELETE, c.held)) << "the key made no request";
        const testing::SeenDialog seen = dialog.Finish();
        EXPECT_TRUE(seen.found) << "the shell asked nothing";
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.title, "Confirm file deletion");

        EXPECT_HRESULT_SUCCEEDED(outcome_.result);
        EXPECT_EQ(outcome_.verb, L"delete");
        EXPECT_EQ(outcome_.paths, std::vector<std::wstring>{folder_.PathOf(c.file)});
        EXPECT_EQ(host_->StatusText(), L"Flags set: DeleteClick");
        EXPECT_FALSE(Exists(folder_.PathOf(c.file)));
        EXPECT_EQ(host_->FindItem(c.file), -1) << "the list was not read again";
        EXPECT_GE(host_->FindItem(L"alpha.txt"), 0);
    }
}

// Ctrl+C and Ctrl+X put the selected files on the clipboard through the shell's Copy and Cut.
TEST_F(HostWindowTest, CtrlCAndCtrlXPutTheSelectionOnTheClipboard) {
    for (const auto& c : kClipboardKeys) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.verb)));
        OleSetClipboard(nullptr);
        Select({L"alpha.txt", L"beta.txt"});
        ASSERT_TRUE(TypeOnList(c.key, {VK_CONTROL})) << "the key made no request";
        EXPECT_HRESULT_SUCCEEDED(outcome_.result);
        EXPECT_EQ(outcome_.verb, c.verb);
        EXPECT_EQ(host_->StatusText(), std::wstring(L"Flags set: ") + c.flags);
        std::vector<std::wstring> copied = ClipboardFiles();
        ASSERT_EQ(copied.size(), 2u);
        for (std::wstring& path : copied) CharLowerW(path.data());
        std::sort(copied.begin(), copied.end());
        std::vector<std::wstring> expected{folder_.PathOf(L"alpha.txt"),
                                           folder_.PathOf(L"beta.txt")};
        for (std::wstring& path : expected) CharLowerW(path.data());
        EXPECT_EQ(copied, expected);
        // Cut moves nothing until a paste.
        EXPECT_TRUE(Exists(folder_.PathOf(L"alpha.txt")));
    }
}

// Ctrl+V pastes into the folder shown, whatever is selected (Wine's Paste cannot paste what its
// own Copy left, so the files are put there as another program's Copy puts them).
TEST_F(HostWindowTest, CtrlVPastesTheClipboardsFilesIntoTheFolder) {
    TempFolder elsewhere;
    const std::wstring source = elsewhere.AddFile(L"gamma.txt", "gamma\n");
    ASSERT_TRUE(testing::PutFilesOnClipboard({source}));
    host_->SelectOnly(host_->FindItem(L"Sub"));
    ASSERT_TRUE(TypeOnList('V', {VK_CONTROL})) << "the key made no request";
    EXPECT_HRESULT_SUCCEEDED(outcome_.result);
    EXPECT_EQ(outcome_.verb, L"paste");
    EXPECT_EQ(outcome_.paths, std::vector<std::wstring>{folder_.Path()});
    EXPECT_EQ(host_->StatusText(), L"Flags set: PasteClick");
    EXPECT_TRUE(Exists(folder_.PathOf(L"gamma.txt")));
    EXPECT_FALSE(Exists(folder_.PathOf(L"Sub\\gamma.txt")));
    EXPECT_GE(host_->FindItem(L"gamma.txt"), 0) << "the list was not read again";
}

// Alt+Enter: the shell's Properties of the selection, a property sheet; with nothing selected,
// the folder's (which shows nothing in Wine).
TEST_F(HostWindowTest, AltEnterCarriesOutPropertiesOfTheSelectionOrTheFolder) {
    const struct {
        const wchar_t* selected;  // none: the folder's
        bool sheet;
    } cases[] = {{L"alpha.txt", true}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected ? "a file" : "nothing selected");
        if (c.selected) {
            host_->SelectOnly(host_->FindItem(c.selected));
        } else {
            ListView_SetItemState(host_->List(), -1, 0, LVIS_SELECTED);
        }
        DialogDriver sheet(c.sheet ? std::chrono::seconds(10) : std::chrono::seconds(1), IDOK);
        ASSERT_TRUE(TypeOnList(VK_RETURN, {VK_MENU})) << "the key made no request";
        const testing::SeenDialog seen = sheet.Finish();
        EXPECT_EQ(seen.found, c.sheet) << "a property sheet came up, or none";
        EXPECT_EQ(seen.closed, c.sheet);
        EXPECT_HRESULT_SUCCEEDED(outcome_.result);
        EXPECT_EQ(outcome_.verb, L"properties");
        EXPECT_EQ(outcome_.paths, std::vector<std::wstring>{c.selected ? folder_.PathOf(c.selected)
                                                                       : folder_.Path()});
        EXPECT_EQ(host_->StatusText(), L"Flags set: none");
    }
}

// A key whose command has nothing to act on says so in the status bar: the keys of the
// selection's commands with nothing selected make no request; a request that the component
// refuses (the selected file has gone from the disk behind the list's back) shows its error.
TEST_F(HostWindowTest, KeysThatCannotCarryOutTheirCommandSaySoInTheStatusBar) {
    const struct {
        WORD key;
        std::vector<WORD> held;
        const wchar_t* selected;  // none: nothing selected
        const wchar_t* status;    // before the path of the selected file, if any
    } cases[] = {
        {VK_DELETE, {}, nullptr, L"Nothing selected to delete"},
        {VK_DELETE, {VK_SHIFT}, nullptr, L"Nothing selected to delete"},
        {'C', {VK_CONTROL}, nullptr, L"Nothing selected to copy"},
        {'X', {VK_CONTROL}, nullptr, L"Nothing selected to cut"},
        {VK_DELETE, {}, L"gone.txt", L"The request failed: 0x800A0035: File not found: "},
        {'C', {VK_CONTROL}, L"gone.txt", L"The request failed: 0x800A0035: File not found: "},
        {VK_RETURN, {VK_MENU}, L"gone.txt", L"The request failed: 0x800A0035: File not found: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::to_wstring(c.key) + L" " + c.status));
        if (c.selected) {
            folder_.AddFile(c.selected, "text\n");
            host_->Refresh();
            host_->SelectOnly(host_->FindItem(c.selected));
            ASSERT_TRUE(DeleteFileW(folder_.PathOf(c.selected).c_str()));
        } else {
            ListView_SetItemState(host_->List(), -1, 0, LVIS_SELECTED);
        }
        SendMessageW(host_->StatusBar(), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L""));
        const int before = requests_;
        if (c.selected) {
            ASSERT_TRUE(TypeOnList(c.key, c.held)) << "the key made no request";
            EXPECT_HRESULT_FAILED(outcome_.result);
        } else {
            TypeOnListUntil(
                c.key, c.held, [&] { return !host_->StatusText().empty(); }, 5000);
            EXPECT_EQ(requests_, before) << "a request without a selection";
        }
        EXPECT_EQ(host_->StatusText(),
                  c.status + (c.selected ? folder_.PathOf(c.selected) : std::wstring()));
    }
}

// F2 is the list's own: it starts the label edit of the focused item.
TEST_F(HostWindowTest, F2StartsTheListsLabelEdit) {
    host_->SelectOnly(host_->FindItem(L"alpha.txt"));
    SetFocus(host_->List());
    const int before = requests_;
    HWND edit = nullptr;
    ASSERT_TRUE(testing::TypeKeyUntil(VK_F2, [&] {
        return PumpUntil([&] { return (edit = ListView_GetEditControl(host_->List())) != nullptr; },
                         200);
    })) << "F2 began no label edit";
    wchar_t label[MAX_PATH] = L"";
    GetWindowTextW(edit, label, MAX_PATH);
    EXPECT_STREQ(label, L"alpha.txt");
    EXPECT_EQ(requests_, before) << "F2 made a request of the component";
    EXPECT_TRUE(testing::TypeKeyUntil(
        VK_ESCAPE, [&] { return PumpUntil([&] { return !IsWindow(edit); }, 200); }));
    EXPECT_TRUE(Exists(folder_.PathOf(L"alpha.txt")));
}

// Find's results come from the folder shown and every folder below it.
class HostWindowFindTest : public HostWindowTest {
  protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        // Two files of one name in two folders; a third folder one level deeper.
        for (const wchar_t* file : {L"Sub\\notes.log", L"Sub\\Deeper\\Deep.LOG",
                                    L"Other\\notes.log", L"Other\\readme.md"}) {
            folder_.AddFile(file, "text\n");
        }
        host_->Refresh();
    }
    void TearDown() override {
        host_->EndFind();
        HostWindowTest::TearDown();
    }
};

// Ctrl+F, a pattern typed, Enter: the matching files of every folder, each folder in its column,
// the folder's own first; the status bar counts them; Escape returns to the folder's listing.
TEST_F(HostWindowFindTest, FindListsTheMatchingFilesBelowTheFolderWithTheirFolders) {
    const struct {
        const wchar_t* pattern;
        std::vector<std::wstring> rows;  // "folder | name"
        const wchar_t* status;
    } cases[] = {
        {L"*.log",
         {L"Other | notes.log", L"Sub | notes.log", L"Sub\\Deeper | Deep.LOG"},
         L"Found 3 files named \"*.log\" in this folder and below"},
        // Case does not matter, and the folder shown is "." among the results.
        {L"*.TXT",
         {L". | alpha.txt", L". | beta.txt", L"Sub | inner.txt"},
         L"Found 3 files named \"*.TXT\" in this folder and below"},
        {L"b?ta.*", {L". | beta.txt"}, L"Found 1 file named \"b?ta.*\" in this folder and below"},
        {L"notes.*;*.md",
         {L"Other | notes.log", L"Other | readme.md", L"Sub | notes.log"},
         L"Found 3 files named \"notes.*;*.md\" in this folder and below"},
        // Folders are no results, even when their names match.
        {L"Sub*", {}, L"No files named \"Sub*\" in this folder and below"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.pattern)));
        ASSERT_TRUE(FindWithKeys(c.pattern));
        EXPECT_EQ(FoundRows(host_->List()), c.rows);
        EXPECT_EQ(host_->StatusText(), c.status);
        EXPECT_EQ(host_->StatusText(HostWindow::kCountPart),
                  c.rows.size() == 1 ? std::wstring(L"1 item")
                                     : std::to_wstring(c.rows.size()) + L" items");
        EXPECT_EQ(ColumnTitle(host_->List(), HostWindow::kInFolderColumn), L"In folder");
        EXPECT_EQ(ColumnCount(host_->List()), 4);
        EXPECT_EQ(GetFocus(), host_->List()) << "the keyboard stayed in the pattern";
    }

    // Escape on the results: the folder's own listing again, without the folder's column.
    ASSERT_TRUE(testing::TypeKeyUntil(
        VK_ESCAPE, [&] { return PumpUntil([&] { return !host_->Finding(); }, 500); }));
    EXPECT_EQ(host_->ItemCount(), 4);  // Other, Sub, alpha.txt, beta.txt
    EXPECT_GE(host_->FindItem(L"Other"), 0);
    EXPECT_EQ(host_->FindItem(L"notes.log"), -1);
    EXPECT_EQ(ColumnCount(host_->List()), 3);
    EXPECT_EQ(ColumnTitle(host_->List(), 1), L"Size");
    EXPECT_FALSE(IsWindowVisible(host_->FindEdit()));
    EXPECT_EQ(host_->StatusText(), L"Back to the folder");
}

// The File menu's Find asks for the pattern as Ctrl+F does; Escape there asks no more. Showing
// another folder ends the results.
TEST_F(HostWindowFindTest, TheFileMenusFindAsksForAPatternAndAnotherFolderEndsTheResults) {
    const HWND edit = host_->FindEdit();
    const auto menu = OpenFileMenuUntil(
        MenuDriver::Choose(HostWindow::kFindText), [&] { return GetFocus() == edit; },
        "the File menu's Find did not ask for a pattern");
    ASSERT_TRUE(menu);
    // Find and Exit, each after a separator, below the shell's menu.
    const std::vector<std::wstring> texts = menu->Texts();
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(std::vector<std::wstring>(texts.end() - 4, texts.end()),
              (std::vector<std::wstring>{L"", HostWindow::kFindText, L"", HostWindow::kExitText}));
    EXPECT_TRUE(IsWindowVisible(edit));
    ASSERT_TRUE(testing::TypeKeyUntil(VK_ESCAPE, [&] {
        return PumpUntil([&] { return !IsWindowVisible(edit); }, 500);
    })) << "Escape left the pattern's strip up";
    EXPECT_EQ(GetFocus(), host_->List());
    EXPECT_FALSE(host_->Finding());

    ASSERT_TRUE(FindWithKeys(L"*.log"));
    const int row = host_->FindItem(L"Deep.LOG");
    ASSERT_GE(row, 0);
    host_->OpenTab(folder_.PathOf(L"Sub"));
    EXPECT_FALSE(host_->Finding());
    EXPECT_EQ(ColumnCount(host_->List()), 3);
    EXPECT_GE(host_->FindItem(L"Deeper"), 0) << "not the folder's own listing";
}

// Results of two folders selected: the keys, the context menu and the File menu act on every
// selected item through one request, each item by its own path.
TEST_F(HostWindowFindTest, TheShellsCommandsActOnSelectedResultsOfSeveralFolders) {
    const std::vector<std::wstring> selection{folder_.PathOf(L"Sub\\notes.log"),
                                              folder_.PathOf(L"Other\\notes.log")};
    const std::wstring unselected = folder_.PathOf(L"Sub\\Deeper\\Deep.LOG");
    ASSERT_TRUE(FindWithKeys(L"*.log"));

    // Ctrl+C and Ctrl+X: exactly the two files on the clipboard.
    for (const auto& c : kClipboardKeys) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.verb)));
        OleSetClipboard(nullptr);
        SelectPaths(selection);
        ASSERT_TRUE(TypeOnList(c.key, {VK_CONTROL})) << "the key made no request";
        EXPECT_HRESULT_SUCCEEDED(outcome_.result) << DescribeFailure(outcome_);
        EXPECT_EQ(outcome_.verb, c.verb);
        EXPECT_EQ(SortedLower(outcome_.paths), SortedLower(selection));
        EXPECT_EQ(host_->StatusText(), std::wstring(L"Flags set: ") + c.flags);
        EXPECT_EQ(SortedLower(ClipboardFiles()), SortedLower(selection));
        EXPECT_TRUE(host_->Finding()) << "the command's refresh left the results";
    }

    // The context menu (on the second folder's row) and the File menu: the shell's one menu for
    // both items, without Rename, whose Copy copies both.
    const struct {
        const char* where;
        bool contextMenu;
    } menus[] = {{"context menu", true}, {"File menu", false}};
    for (const auto& c : menus) {
        SCOPED_TRACE(c.where);
        OleSetClipboard(nullptr);
        SelectPaths(selection);
        const auto menu = c.contextMenu ? RightClickRow(host_->FindPath(selection[1]),
                                                        MenuDriver::Choose(L"&Copy"))
                                        : OpenFileMenu(MenuDriver::Choose(L"&Copy"));
        ASSERT_TRUE(menu);
        EXPECT_NE(menu->IndexOf(L"&Delete"), -1);
        EXPECT_NE(menu->IndexOf(L"&Properties"), -1);
        EXPECT_EQ(menu->IndexOf(L"&Rename"), -1) << "Rename for items of several folders";
        const std::vector<std::wstring> texts = menu->Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), L"&Copy"), 1);
        EXPECT_HRESULT_SUCCEEDED(outcome_.result) << DescribeFailure(outcome_);
        EXPECT_EQ(SortedLower(outcome_.paths), SortedLower(selection));
        EXPECT_EQ(DescribeChoice(outcome_.choice), L"CopyClick");
        EXPECT_EQ(SortedLower(ClipboardFiles()), SortedLower(selection));
    }

    // Delete: the shell asks once for both, deletes both, and the results are read again.
    SelectPaths(selection);
    DialogDriver dialog(std::chrono::seconds(10), IDYES);
    ASSERT_TRUE(TypeOnList(VK_DELETE, {})) << "the key made no request";
    const testing::SeenDialog seen = dialog.Finish();
    EXPECT_TRUE(seen.found) << "the shell asked nothing";
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.title, "Confirm file deletion");
    EXPECT_TRUE(testing::ProcessDialogs().empty()) << "a second question";
    EXPECT_HRESULT_SUCCEEDED(outcome_.result) << DescribeFailure(outcome_);
    EXPECT_EQ(outcome_.verb, L"delete");
    EXPECT_EQ(host_->StatusText(), L"Flags set: DeleteClick");
    for (const std::wstring& path : selection)
        EXPECT_FALSE(Exists(path)) << ::testing::PrintToString(path);
    EXPECT_TRUE(Exists(unselected));
    EXPECT_TRUE(host_->Finding());
    EXPECT_EQ(FoundRows(host_->List()), std::vector<std::wstring>{L"Sub\\Deeper | Deep.LOG"});
}

// The search's bounds: a search of a large tree stops at them and says so.
TEST(FileSearchTest, ASearchStopsAtItsBoundsOfFilesAndOfFolders) {
    testing::TempFolder tree;
    for (const wchar_t* file : {L"a.txt", L"b.txt", L"One\\c.txt", L"One\\Two\\d.txt"}) {
        tree.AddFile(file, "x");
    }
    const struct {
        size_t maxFiles;
        size_t maxFolders;
        size_t found;
        bool stopped;
    } cases[] = {
        {kMaxFoundFiles, kMaxSearchedFolders, 4, false},
        {4, kMaxSearchedFolders, 4, false},  // exactly the bound: nothing more to find
        {3, kMaxSearchedFolders, 3, true},
        {kMaxFoundFiles, 1, 2, true},  // the folder itself, none below it
        {kMaxFoundFiles, 3, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxFiles) + " files, " + std::to_string(c.maxFolders) +
                     " folders");
        const FileSearchResult result =
            SearchFiles(tree.Path(), L"*.txt", c.maxFiles, c.maxFolders);
        EXPECT_EQ(result.files.size(), c.found);
        EXPECT_EQ(result.stopped, c.stopped);
        for (const FoundFile& file : result.files) {
            EXPECT_EQ(
                file.path,
                tree.PathOf(file.folder == L"." ? file.name : file.folder + L"\\" + file.name));
        }
    }
}

}  // namespace
}  // namespace kelvo::demo
