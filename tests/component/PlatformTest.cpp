// SPDX-License-Identifier: MIT
// The real platform under Wine: the screen metrics and a window, which needs the test display.
#include <gtest/gtest.h>

#include "Platform.h"

namespace kelvo {
namespace {

TEST(PlatformTest, ScreenTwipsPerPixelIsInchOverDpi) {
    double x = 0, y = 0;
    ASSERT_EQ(CurrentPlatform().ScreenTwipsPerPixelX(&x), S_OK);
    ASSERT_EQ(CurrentPlatform().ScreenTwipsPerPixelY(&y), S_OK);
    // A null window gives the device context of the whole screen. An inch is 1440 twips, so a
    // screen of 96 dots per inch must yield 1440 / 96 = 15.
    HDC screen = GetDC(nullptr);
    EXPECT_DOUBLE_EQ(x, 1440.0 / GetDeviceCaps(screen, LOGPIXELSX));
    EXPECT_DOUBLE_EQ(y, 1440.0 / GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
}

TEST(PlatformTest, TopLevelWindowsCanBeMade) {
    // The class STATIC is built into Windows, so nothing has to be registered first.
    HWND window = CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr) << "no display for Wine";
    EXPECT_TRUE(DestroyWindow(window));
}

class FailingMenus : public Platform {
public:
    HMENU CreatePopupMenu() override { return nullptr; }
};

TEST(PlatformTest, ScopedPlatformReplacesAndRestores) {
    FailingMenus failing;
    {
        // The block sets the lifetime of the guard: its destructor must have run before the next
        // CreatePopupMenu, which is expected to reach the real platform again.
        ScopedPlatform installed(failing);
        EXPECT_EQ(CurrentPlatform().CreatePopupMenu(), nullptr);
    }
    HMENU menu = CurrentPlatform().CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(CurrentPlatform().DestroyMenu(menu));
}

}  // namespace
}  // namespace kelvo
