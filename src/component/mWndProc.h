// SPDX-License-Identifier: MIT
// Subclassing the host's window while the menu is up, so that the menu messages reach the shell's
// handler (and a character typed in the menu its IContextMenu3), and putting the window's own
// procedure back. The only mark of a subclassed window is its "OldWndProc" property; the
// request's guard keeps a copy for the replacement procedure.
#pragma once

#include <windows.h>

namespace kelvo {

struct ModuleState;

// Installs `replacement` (the request passes MenuOwnerWndProc); true when installed or when the
// window already carries "OldWndProc". A failure is reported to the user in a message box.
bool SubclassWindow(HWND window, WNDPROC replacement);

// Puts back the procedure "OldWndProc" names and removes "OldWndProc" and "ObjectPtr"; false when
// there was nothing to restore or the restore failed.
bool UnsubclassWindow(HWND window);

LRESULT CALLBACK MenuOwnerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Subclasses the window for the guard's lifetime: the window gets its procedure back on every road.
// While the guard lasts, the request's ModuleState remembers the procedure it replaced, so that
// MenuOwnerWndProc passes the window's messages on without reading "OldWndProc" each time.
// Should the system refuse the restore, the replacement stays installed until the window's
// WM_DESTROY, so the guard then keeps the component's code loaded for good.
class ScopedSubclass {
public:
    // The 1.0 call's subclass marks the window with "OldWndProc" (and reports a refusal in a
    // message box); a 1.1 call's keeps the way back in the thread's state alone, which spares
    // the window property's round trips to the system, and goes on quietly without the subclass
    // (the call then takes a window of its own).
    enum class Kind { Marked, Unmarked };

    // `state` is the request's, where the guard keeps the way back while it lasts.
    ScopedSubclass(ModuleState& state, HWND window, Kind kind = Kind::Marked);
    // Whether the window answers the menu's messages: subclassed now, or marked before.
    bool Subclassed() const { return subclassed_; }
    ~ScopedSubclass();
    ScopedSubclass(const ScopedSubclass&) = delete;
    ScopedSubclass& operator=(const ScopedSubclass&) = delete;

private:
    ModuleState& state_;
    HWND window_;
    bool subclassed_ = false;
    Kind kind_;
};

// A hidden window of the component's own on the calling thread, for a request whose host offers
// none of this thread (a script, a console program, a call COM carries into an apartment of its
// own): made for the guard's lifetime, subclassed like a host's window so that the handler's
// messages are answered, and destroyed at the end. It is made the foreground window as it is
// made, so that the menu it owns gets the keyboard, as is documented for menus without a visible
// owner; destroying it afterwards ends that.
class ScopedOwnWindow {
public:
    ScopedOwnWindow();
    ~ScopedOwnWindow();
    ScopedOwnWindow(const ScopedOwnWindow&) = delete;
    ScopedOwnWindow& operator=(const ScopedOwnWindow&) = delete;

    // Null when the window could not be made; Failure() then says why.
    HWND Window() const { return window_; }
    HRESULT Failure() const { return failure_; }

private:
    HWND window_ = nullptr;
    HRESULT failure_ = S_OK;
};

}  // namespace kelvo
