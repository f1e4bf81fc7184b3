// SPDX-License-Identifier: MIT
// For the tests whose shell handlers crash on purpose (in a surrogate or a child process): Wine's
// crash dialog would wait for a click under the display, so the prefix's setting switches it
// off, as the platform notes say, before any such process starts. A test program registers it
// once: `AddGlobalTestEnvironment(new kelvo::testing::NoCrashDialog)`.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

namespace kelvo::testing {

class NoCrashDialog : public ::testing::Environment {
  public:
    void SetUp() override {
        const DWORD off = 0;
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", L"ShowCrashDialog",
                                  REG_DWORD, &off, sizeof off),
                  ERROR_SUCCESS);
    }
};

}  // namespace kelvo::testing
