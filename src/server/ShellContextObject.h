// SPDX-License-Identifier: MIT
// The COM object of the ShellContext class: the dual interface _ShellContext3 with the plumbing
// that both classes share (ShellContextBase). It keeps nothing of its own but the menu objects'
// type information; every member is forwarded to kelvo::ShellContext.
#pragma once

#include "KelvoShellContext.h"
#include "ShellContext.h"
#include "ShellContextBase.h"
#include "ShellMenuObjects.h"

namespace kelvo::server {

class ShellContextObject final : public ShellContextBase<ShellContextObject, _ShellContext3,
                                                         IID__ShellContext3, CLSID_ShellContext> {
  public:
    // Makes an object and hands out its interface `iid` in `object` (null on failure).
    static HRESULT Create(REFIID iid, void** object);

    KELVO_SHELL_CONTEXT_MEMBERS()

  private:
    friend ShellContextBase;
    ShellContextObject() = default;

    ShellContextParts parts_{this, IID__ShellContext3};

    kelvo::ShellContext behaviour_;
    // The menu objects' type information, loaded on the first GetMenu or GetFolderMenu.
    MenuTypeInfo menuTypes_;
};

}  // namespace kelvo::server
