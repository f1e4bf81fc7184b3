// SPDX-License-Identifier: MIT
// DialogDriver against real message boxes: the tests that read the component's failure report
// trust what it reads, which button it presses, and that it gives up when nothing appears.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "DialogDriver.h"

namespace kelvo::testing {
namespace {

TEST(DialogDriverTest, ReadsTheMessageBoxAndPressesTheChosenButton) {
    struct Case {
        UINT style;
        int buttonId;
        int expectedAnswer;
        size_t buttonCount;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONEXCLAMATION, 0, IDOK, 1},
        {MB_YESNO, IDNO, IDNO, 2},
        {MB_YESNO, 0, IDYES, 2},  // the first button when none is named
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "style " << c.style << ", button " << c.buttonId);
        DialogDriver driver(std::chrono::seconds(10), c.buttonId);
        EXPECT_EQ(MessageBoxA(nullptr, "first line\r\n\r\nlast: ", "Driven", c.style),
                  c.expectedAnswer);
        const SeenDialog seen = driver.Finish();
        EXPECT_TRUE(seen.found);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.title, "Driven");
        EXPECT_EQ(seen.texts, std::vector<std::string>{"first line\r\n\r\nlast: "});
        EXPECT_EQ(seen.buttons.size(), c.buttonCount);
    }
}

TEST(DialogDriverTest, GivesUpWhenNoDialogAppears) {
    DialogDriver driver(std::chrono::milliseconds(100));
    const SeenDialog seen = driver.Finish();
    EXPECT_FALSE(seen.found);
    EXPECT_TRUE(seen.title.empty());
}

}  // namespace
}  // namespace kelvo::testing
