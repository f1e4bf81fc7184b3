// SPDX-License-Identifier: MIT
// The menu driver against the system's own menu loop and message box: the component tests trust
// what it reads off the screen and the choices it makes by keyboard.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "MenuDriver.h"

namespace kelvo::testing {
namespace {

// The tests put up a real popup menu or message box on the test thread, which blocks there while a
// second thread operates it; one test shows no menu at all. The MenuDriver must exist before Track
// is called, and Finish follows once Track has returned. What the driver saw is read after Finish,
// whose join orders the helper's writes before those reads. The ids must not be 0, which Track
// returns for a dismissed menu.
constexpr UINT OneId = 11;
constexpr UINT TwoId = 12;
constexpr UINT InnerId = 13;

class MenuDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        owner_ = TestOwnerWindow();
        ASSERT_NE(owner_, nullptr) << "no display?";
        // "One", separator, "Two", "More" > "Inner": a separator to skip and a submenu to open.
        menu_ = CreatePopupMenu();
        HMENU sub = CreatePopupMenu();
        AppendMenuW(sub, MF_STRING, InnerId, L"Inner");
        AppendMenuW(menu_, MF_STRING, OneId, L"&One");
        AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu_, MF_STRING, TwoId, L"T&wo");
        AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"&More");
    }
    void TearDown() override {
        // TearDown runs even after a fatal failure in SetUp, when no menu was made. DestroyMenu
        // takes the attached submenu with it.
        if (menu_) DestroyMenu(menu_);
    }

    // TPM_RETURNCMD makes the blocking call return the chosen item's id instead of posting
    // WM_COMMAND to the owner.
    UINT Track(POINT at) {
        return static_cast<UINT>(
            TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, owner_, nullptr));
    }

    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
};

TEST_F(MenuDriverTest, ReadsTheMenuAndItsPlace) {
    MenuDriver driver(MenuDriver::Dismiss());
    EXPECT_EQ(Track({120, 70}), 0u);
    POINT origin{0, 0};
    ClientToScreen(owner_, &origin);
    EXPECT_EQ(origin.x, TestOwnerOrigin.x);
    EXPECT_EQ(origin.y, TestOwnerOrigin.y);
    driver.Finish();
    ASSERT_TRUE(driver.Seen());
    const OpenMenu& seen = *driver.Seen();
    EXPECT_EQ(seen.menu, menu_);
    EXPECT_EQ(seen.Texts(), (std::vector<std::wstring>{L"&One", L"", L"T&wo", L"&More"}));
    EXPECT_TRUE(seen.entries[1].separator);
    EXPECT_EQ(seen.entries[2].id, TwoId);
    EXPECT_NE(seen.entries[3].subMenu, nullptr);
    EXPECT_EQ(seen.screenRect.left, 120);
    EXPECT_EQ(seen.screenRect.top, 70);
    EXPECT_TRUE(WaitForNoMenu(1000));
}

TEST_F(MenuDriverTest, ChoosesByKeyboard) {
    struct Case {
        const char* name;
        MenuDriver::Action action;
        UINT expected;
    };
    const Case cases[] = {
        {"Escape", MenuDriver::Dismiss(), 0},
        {"first item", MenuDriver::Choose(L"&One"), OneId},
        {"past the separator", MenuDriver::Choose(L"T&wo"), TwoId},
        {"in the submenu", MenuDriver::ChooseInSubmenu(L"&More", L"Inner"), InnerId},
    };
    // "T&wo" takes two Downs: the first lands on index 0, the second skips the separator at index
    // 1, so 12 comes back. The submenu's 13 is returned by the same outer call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuDriver driver(c.action);
        EXPECT_EQ(Track({50, 50}), c.expected);
        driver.Finish();
        EXPECT_TRUE(driver.Seen());
    }
}

TEST_F(MenuDriverTest, MissingEntryIsReportedAndTheMenuStillCloses) {
    MenuDriver driver(MenuDriver::Choose(L"Absent"));
    EXPECT_EQ(Track({50, 50}), 0u);
    // Finish raises the failure on this thread, inside the macro, and marks the driver finished,
    // so the destructor does not report it again.
    EXPECT_NONFATAL_FAILURE(driver.Finish(), "no menu entry");
}

// A driver that waits as long as it may for a menu that never comes: Finish ends the wait (were
// it not to, the program would hang until ctest's limit ends it).
TEST_F(MenuDriverTest, NoMenuEndsTheWaitAtFinish) {
    MenuDriver driver(MenuDriver::Dismiss(), INFINITE);
    driver.Finish();
    EXPECT_FALSE(driver.Seen());
}

TEST(DialogDriverTest, AnswersAMessageBox) {
    std::wstring text;
    std::thread answer([&] {
        HWND dialog = WaitForDialog(10000);
        if (!dialog) return;
        text = DialogText(dialog);
        PressDialogButton(dialog, IDNO);
    });
    const int chosen = MessageBoxW(nullptr, L"Delete it?", L"Question", MB_YESNO);
    answer.join();
    EXPECT_EQ(chosen, IDNO);
    EXPECT_NE(text.find(L"Delete it?"), std::wstring::npos);
}

}  // namespace
}  // namespace kelvo::testing
