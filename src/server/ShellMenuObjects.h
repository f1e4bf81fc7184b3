// SPDX-License-Identifier: MIT
// The COM faces of a kept menu, as _ShellContext3's GetMenu and GetFolderMenu hand them out:
// ShellMenu (the menu, its Items and Invoke), ShellMenuItems (one level: Count, Item, _NewEnum)
// and ShellMenuItem (one item, read from the live menu when asked). All are thin: each holds the
// one built menu they share and where its item or level stands, and forwards to the component.
// The menu goes when the last of them goes, in whatever order a client releases them.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include "KelvoShellContext.h"
#include "TypeLibrary.h"
#include "mMenuDefs.h"

namespace kelvo::server {

// Makes the ShellMenu of a built menu, handed out as _ShellMenu in `object`.
HRESULT CreateShellMenuObject(BuiltMenuRef menu, const MenuTypeInfo& types, _ShellMenu** object);

}  // namespace kelvo::server
