// SPDX-License-Identifier: MIT
// The real menu through a client's object, for the tests of the ways a client reaches the
// component (registered, installed, registration-free).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Clipboard.h"
#include "MenuDriver.h"
#include "ServerTestSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
void ExpectTheRealMenuCopiesAFile(_ShellContext* object) {
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"copied.txt", "text");
    PathArray paths({file});
    MenuCall call;
    call.objlb = paths.Get();
    call.x = 300;
    call.y = 300;
    // A 32-bit Long on both editions: window handles are 32-bit significant.
    call.hWnd = static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow()));
    PutAllFlags(object, VARIANT_FALSE);
    OleSetClipboard(nullptr);

    MenuDriver driver(MenuDriver::Choose(L"&Copy"));
    EXPECT_EQ(call.EarlyBound(object), S_OK);
    driver.Finish();

    ASSERT_TRUE(driver.Seen()) << "no menu appeared";
    EXPECT_EQ(GetFlag(object, FlagProperties[5]), VARIANT_TRUE) << "CopyClick";
    std::vector<std::wstring> copied = ClipboardFiles();
    for (std::wstring& path : copied) path = Upper(path);
    EXPECT_EQ(copied, std::vector<std::wstring>{Upper(file)});
    OleSetClipboard(nullptr);
}

}  // namespace kelvo::testing
