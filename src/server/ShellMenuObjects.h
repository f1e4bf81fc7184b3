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
#include "mMenuDefs.h"

namespace kelvo::server {

// The two views of a dual interface of the server's type library: the dispatch view (when asked
// for) and the v-table view that names and calls resolve against.
HRESULT LoadDualTypeInfo(REFIID iid, Microsoft::WRL::ComPtr<ITypeInfo>* dispatchInfo,
                         Microsoft::WRL::ComPtr<ITypeInfo>* interfaceInfo);

// The type information of the menu objects' three interfaces (their v-table views), loaded once by
// the object that makes menus and shared by every menu it makes: loading it is most of what a
// small menu costs.
struct MenuTypeInfo {
    Microsoft::WRL::ComPtr<ITypeInfo> infos[3];  // _ShellMenu, _ShellMenuItems, _ShellMenuItem
    HRESULT Load();
};

// Makes the ShellMenu of a built menu, handed out as _ShellMenu in `object`.
HRESULT CreateShellMenuObject(BuiltMenuRef menu, const MenuTypeInfo& types, _ShellMenu** object);

}  // namespace kelvo::server
