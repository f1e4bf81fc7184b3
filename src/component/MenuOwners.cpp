// SPDX-License-Identifier: MIT
// Showing a request's menu on its owner window.
#include "MenuOwners.h"

#include "MenuTracking.h"
#include "Platform.h"
#include "mWndProc.h"

namespace kelvo {

// S_OK means only that the menu was put up, whether or not an item was chosen; the one failure
// returned is that of creating the own window.
HRESULT ShowOnOwner(ModuleState& state, MenuOwnerKind kind, HWND hostWindow,
                    const MenuRequest& request) {
    if (kind != MenuOwnerKind::OwnWindow) {
        ScopedSubclass subclass(state, hostWindow,
                                kind == MenuOwnerKind::AnyHostWindow
                                    ? ScopedSubclass::Kind::Marked
                                    : ScopedSubclass::Kind::Unmarked);
        // A refused HostWindow leaves this block, ending `subclass`, and goes on to the own window
        // below.
        if (subclass.Subclassed() || kind == MenuOwnerKind::AnyHostWindow) {
            ShowShellMenu(state, hostWindow, request);
            return S_OK;
        }
    }
    ScopedOwnWindow ownWindow;
    if (!ownWindow.Window()) return ownWindow.Failure();
    // Declared after `ownWindow`, so destroyed before it, while the window still exists.
    ScopedSubclass subclass(state, ownWindow.Window(), ScopedSubclass::Kind::Unmarked);
    ShowShellMenu(state, ownWindow.Window(), request);
    return S_OK;
}

MenuOwnerKind OwnerKindFor(HWND hostWindow) {
    if (!hostWindow) return MenuOwnerKind::OwnWindow;
    // A stale handle gives thread 0, which matches no running thread, so it takes OwnWindow too.
    return CurrentPlatform().GetWindowThreadProcessId(hostWindow, nullptr) == GetCurrentThreadId()
               ? MenuOwnerKind::HostWindow
               : MenuOwnerKind::OwnWindow;
}

}  // namespace kelvo
