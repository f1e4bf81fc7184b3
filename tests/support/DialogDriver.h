// SPDX-License-Identifier: MIT
// Reads and closes a dialog (a "#32770" window, such as a message box) of this process from a
// helper thread, while the test's own thread sits in the dialog's modal loop.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kelvo::testing {

// What the helper thread saw of the dialog it closed.
struct SeenDialog {
    bool found = false;   // a new dialog appeared within the wait
    bool closed = false;  // it was gone again after the button press
    HWND owner = nullptr;
    std::string title;
    std::vector<std::string> texts;    // the non-empty static texts, in child order
    std::vector<std::string> buttons;  // the button captions, in child order
};

// Starts a helper thread that waits (bounded) for a visible "#32770" window of this process that
// did not exist when the driver was made, reads its title, static texts and buttons, then presses
// the button `buttonId` (the first button when 0; WM_CLOSE when it has none) and waits for it to
// go.
class DialogDriver {
  public:
    explicit DialogDriver(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          int buttonId = 0);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Waits for the helper thread to end and returns what it saw.
    SeenDialog Finish();

  private:
    void Run();

    std::chrono::milliseconds timeout_;
    int buttonId_;
    std::vector<HWND> existing_;
    SeenDialog seen_;
    std::thread thread_;
};

// The visible "#32770" windows of this process, top-level ones only.
std::vector<HWND> ProcessDialogs();

}  // namespace kelvo::testing
