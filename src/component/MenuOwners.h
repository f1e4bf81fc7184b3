// SPDX-License-Identifier: MIT
// The window a request's menu is shown on: the host's, subclassed only around the display so that
// the handler's messages are answered, or a hidden one of the component's own.
#pragma once

#include <windows.h>

#include "ModuleState.h"
#include "mMenuDefs.h"

namespace kelvo {

// The host's window whatever it is, as the 1.0 call has always taken it (marked "OldWndProc", a
// refused subclass reported in a message box, the menu shown all the same); the host's window
// when it can be subclassed, unmarked and quietly, else one of the component's own; or the
// component's own.
enum class MenuOwnerKind { AnyHostWindow, HostWindow, OwnWindow };

// The one road every request that shows a menu takes once it is described: the menu shown,
// tracked, sorted into `state` and carried out on its owner, which is subclassed only around the
// display and restored before any list is freed.
HRESULT ShowOnOwner(ModuleState& state, MenuOwnerKind kind, HWND hostWindow,
                    const MenuRequest& request);

// The owner a 1.1 request takes: the host's window when it belongs to this thread, whose modal
// loop delivers its messages; otherwise (none, or another thread's) a window of its own.
MenuOwnerKind OwnerKindFor(HWND hostWindow);

}  // namespace kelvo
