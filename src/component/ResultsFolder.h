// SPDX-License-Identifier: MIT
// A selection that spans folders, as one folder of the component's own (a results folder, as a
// search tool has): its children are the items' absolute lists, its attributes and names come
// from each item's real parent, and its data object carries the items' full paths, so that the
// shell's default menu can be built for all of them. Where that menu cannot carry a command out
// for such a selection, the results folder's command table does it (CarryOutAcrossFolders).
#pragma once

#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <string_view>

#include "mMenuDefs.h"

namespace kelvo {

// A results folder over `count` absolute lists of file-system items, which it takes over (freed
// through the shell's allocator as it goes); `*children` then points at its own copies of them,
// the lists its menu is asked for, valid while the folder lives.
HRESULT CreateResultsFolder(ITEMIDLIST** lists, int16_t count,
                            Microsoft::WRL::ComPtr<IShellFolder>* folder,
                            const ITEMIDLIST* const** children);

// Items' real parents, each bound from the desktop once for a run of items of one folder: the
// folder bound for the last item asked is kept while the next one lies in it too (the same bytes
// before its last item). That last item's list must outlive each call that may reuse its folder.
class RealParents {
  public:
    // The folder that holds the list's last item, and that item; the parse's error when the
    // folder cannot be bound.
    HRESULT Of(const ITEMIDLIST* list, Microsoft::WRL::ComPtr<IShellFolder>* parent,
               PCUITEMID_CHILD* last);

  private:
    Microsoft::WRL::ComPtr<IShellFolder> parent_;
    const ITEMIDLIST* boundFor_ = nullptr;
};

// The full path of a file-system item (a file, a folder, on any drive); false for any other
// (a namespace item) or when the shell cannot say. Its folder comes from `parents`.
bool FileSystemPathOf(const ITEMIDLIST* list, wchar_t (&path)[MAX_PATH], RealParents& parents);

// Carries out the command of `verb` for the items of a results folder itself, when `folder` is
// one and its table has the verb (copy, cut, delete, properties, open): true, with the outcome in
// `*result`. False for any other folder or verb, which the menu's handler carries out.
bool CarryOutAcrossFolders(IShellFolder* folder, std::u16string_view verb, HWND owner,
                           HeldKeys keys, HRESULT* result);

// Frees the items of a results folder once the menu built over it is gone (a no-op for any other
// folder): the shell may keep the folder longer than the menu (Wine's default menu never lets go
// of it), and the items' lists should not stay with it.
void CloseResultsFolder(IShellFolder* folder);

}  // namespace kelvo
