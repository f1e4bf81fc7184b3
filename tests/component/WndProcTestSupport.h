// SPDX-License-Identifier: MIT
// Pieces shared by the subclassing tests: a record of what reached the host and the handler, the
// window's state as its own procedure saw it, the failure report's expected text and a window
// that belongs to another process.
#pragma once

#include <windows.h>

#include <string>

namespace kelvo::testing {

constexpr char OldWndProc[] = "OldWndProc";
constexpr char ObjectPtr[] = "ObjectPtr";

// The window's procedure as the ANSI functions name it.
WNDPROC ProcedureA(HWND window);

// What reached the host's procedure and a test's shell handler (through HandleMenuMsg, or
// HandleMenuMsg2 of IContextMenu3), in the order it happened.
enum class Who { Host, Handler, Handler3 };
struct Event {
    Who who;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Event& o) const {
        return who == o.who && message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

// The window's state at one moment, as its own procedure sees it on WM_DESTROY, say.
struct Snapshot {
    bool seen = false;
    bool marked = false;     // "OldWndProc" present
    bool objectPtr = false;  // "ObjectPtr" present
    WNDPROC procedureA = nullptr;
};
Snapshot TakeSnapshot(HWND window);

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
