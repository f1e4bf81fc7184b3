// SPDX-License-Identifier: MIT
// The component's module-level state, one copy per thread: the six command flags and what else
// the last request chose, the shell's task allocator once obtained, the menu being shown, and the
// window that the thread's request has subclassed. Every ShellContext object on a thread shares
// its thread's copy; no two threads ever share one.
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <wrl/client.h>

#include "CommandFlags.h"

namespace kelvo {

// The window a request's subclass guard installed the replacement procedure on, and the procedure
// it replaced: the same value as the window's "OldWndProc", kept here so that the replacement
// procedure need not ask the window for it on every message. Empty outside the guard's lifetime.
// A 1.1 request's subclass puts no property on the window (`marked` false): this is then the
// only way back.
struct OwnSubclass {
    HWND window = nullptr;
    WNDPROC previous = nullptr;
    bool marked = true;
};

// What the thread's last request chose beyond the flags: the handler's canonical verb of a shell
// command, the chosen item's text as shown (any item), and the host item's 1-based position.
// Cleared as each request begins, like the flags; written only when something was chosen.
struct ChosenCommand {
    static constexpr int VerbChars = 260;
    static constexpr int TextChars = 256;
    wchar_t verb[VerbChars] = {};
    wchar_t text[TextChars] = {};
    int32_t hostItem = 0;

    void Clear() { *this = ChosenCommand{}; }
};

struct MenuRequest;
class BuiltMenu;

// The menu a request of this thread shows, from the handler's arrival to the choice carried out:
// what the window procedure needs to hand the handler its messages and to tell the request's
// observer which item is highlighted, and what tells a later request that a menu is already up.
// Lives on the request's stack (ShownMenuScope).
struct ShownMenu {
    const MenuRequest* request = nullptr;
    BuiltMenu* menu = nullptr;  // borrowed: the request holds it for the menu's life
    bool tracking = false;      // the modal loop runs: highlights are reported
    // The item last reported (its menu, identifier or position, and flags), so that a repeated
    // WM_MENUSELECT for it reports nothing.
    HMENU lastMenu = nullptr;
    UINT lastItem = 0;
    UINT lastFlags = 0xFFFFFFFF;
    // Where the highlight stands, observer or not: the chosen item's text is read there, since
    // several items may bear the chosen identifier. No menu while no command item is highlighted.
    HMENU highlightedMenu = nullptr;
    UINT highlightedPosition = 0;
};

struct ModuleState {
    core::CommandFlags flags;
    ChosenCommand chosen;
    Microsoft::WRL::ComPtr<IMalloc> shellAllocator;
    OwnSubclass ownSubclass;
    ShownMenu* shownMenu = nullptr;  // the innermost request's menu while one is up
};

// This thread's state, made (all zero) on the thread's first use. Null only when the memory for
// it cannot be had.
ModuleState* CurrentModuleState();

// Releases what this thread's state holds and forgets it; the thread's next use starts afresh.
// The DLL calls it on thread detach.
void DiscardThreadModuleState();

// Releases the states of every thread; the DLL calls it when it is unloaded.
void DiscardAllModuleStates();

}  // namespace kelvo
