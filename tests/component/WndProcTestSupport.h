// SPDX-License-Identifier: MIT
// Pieces shared by the subclassing tests: the failure report's expected text and a window that
// belongs to another process.
#pragma once

#include <windows.h>

#include <string>

namespace kelvo::testing {

// The message box text for a platform refusal on the window whose handle reads `hexHandle`.
std::string ExpectedFailureText(const std::string& hexHandle);

// The handle in upper-case hexadecimal without leading zeros.
std::string Hex(HWND window);

// A window of another process: a second copy of this program, started in the mode of the
// disabled test ForeignWindowServer.DISABLED_Serve, shows it until the object goes.
class ForeignWindow {
  public:
    ForeignWindow();
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    // Null when the helper process showed no window in time.
    HWND Window() const { return window_; }

  private:
    PROCESS_INFORMATION process_ = {};
    HWND window_ = nullptr;
};

}  // namespace kelvo::testing
