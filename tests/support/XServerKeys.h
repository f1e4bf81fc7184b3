// SPDX-License-Identifier: MIT
// Modifier keys held in the X server itself, for tests that run under Wine's X11 driver.
//
// Wine's X11 driver brings its own key state back in line with the X server's whenever a keymap
// notification arrives (the focus moving, a window mapped under the pointer). The server holds
// no key that SendInput pressed inside a Wine process, so such a key is now and then released
// behind the test's back, depending on when the notification comes. A key held in the server,
// through its XTest extension (xdotool, which scripts/deps.sh installs), agrees with every
// notification, as a key that a user holds does.
//
// Wine runs a Unix program that CreateProcess is given without a process handle to wait on, so
// the caller waits for what the key does: its own key state (see HeldKey).
#pragma once

#include <windows.h>

#include <string>

namespace kelvo::testing {

// What holding a key in the X server came to.
enum class XServerKey {
    Sent,          // xdotool was started with the key
    NoXServer,     // the window is not one of Wine's X11 driver (real Windows): use SendInput
    NotSupported,  // a key that xdotool is not told about here: use SendInput
    Failed,        // an X11 window, but xdotool is missing or could not start: see the message
};

// Moves the X server's input focus to the X window behind `window` (a top-level window of this
// process) and presses `virtualKey` there. `message` says what went wrong for Failed.
XServerKey PressInXServer(HWND window, WORD virtualKey, std::wstring* message);

// Releases `virtualKey` in the X server (wherever its focus is now).
XServerKey ReleaseInXServer(WORD virtualKey, std::wstring* message);

}  // namespace kelvo::testing
