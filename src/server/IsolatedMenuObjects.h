// SPDX-License-Identifier: MIT
// The host's faces of a menu as data that the surrogate built for an IsolatedShellContext:
// ShellMenu, ShellMenuItems, ShellMenuItem and the enumerator of a level, each forwarding to its
// counterpart in the surrogate within a request of the isolated object's connection. So a
// handler that crashes, ends its process or hangs while a submenu is read, a picture drawn or a
// command carried out gives the class's two errors with their descriptions, as the requests do,
// and a menu of a surrogate that has gone says so rather than a bare RPC error. A picture is
// copied into the host's process, where its bitmap can be drawn.
#pragma once

#include <windows.h>

#include "KelvoShellContext.h"
#include "ShellMenuObjects.h"
#include "SurrogateConnection.h"

namespace kelvo::server {

// The ShellMenu of `remote`, the surrogate's menu object that a request of `connection` has just
// returned. `owner` (the isolated object) owns the connection; every object of the menu holds it.
HRESULT CreateIsolatedMenuObject(IDispatch* remote, IUnknown* owner,
                                 SurrogateConnection* connection, const MenuTypeInfo& types,
                                 _ShellMenu** object);

}  // namespace kelvo::server
