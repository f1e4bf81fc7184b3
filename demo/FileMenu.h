// SPDX-License-Identifier: MIT
// The shell's menu inside the host's own menu bar: each time the host's "File" popup opens, its
// items are made again from a menu that GetMenu (or GetFolderMenu) built for the selection, each
// ShellMenuItem becoming a Win32 item with an identifier the host gives it; a submenu is filled
// from its item's Items when it opens; a chosen item is carried out with its Invoke. HostWindow
// drives it from WM_INITMENUPOPUP, WM_MENUSELECT and WM_COMMAND.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "KelvoShellContext.h"
#include "ShellContextClient.h"

namespace kelvo::demo {

class FileMenu {
  public:
    // The shell's items get the identifiers from `firstCommandId` on, as many as there is room
    // for up to `lastCommandId`; the host keeps its own identifiers outside that range.
    FileMenu(UINT firstCommandId, UINT lastCommandId)
        : first_id_(firstCommandId), last_id_(lastCommandId) {}
    FileMenu(const FileMenu&) = delete;
    FileMenu& operator=(const FileMenu&) = delete;

    // Empties `popup` and fills it with the request's menu. When the menu cannot be built,
    // `popup` holds one disabled item that says so, and the outcome tells why.
    RequestOutcome Fill(HMENU popup, const MenuRequest& request);
    // Empties `popup` and leaves in it one disabled item that says `note`, and no kept menu.
    void FillWithNote(HMENU popup, const wchar_t* note);
    // Fills a submenu that Fill made, the first time it opens; false for any other popup.
    bool FillSubmenu(HMENU popup);
    // Whether `commandId` is one of the shell's items of the last Fill, still to be chosen.
    bool Holds(UINT commandId) const;
    // What the status bar says while item `commandId` is highlighted (see HighlightStatus).
    std::wstring HighlightOf(UINT commandId) const;
    // Chooses item `commandId` as the shown menu would, `window` owning what the command shows.
    // The kept menu is let go afterwards: a menu serves one choice, as a shown one does.
    RequestOutcome Invoke(UINT commandId, HWND window);
    // Lets the kept menu and its items go.
    void Clear();

  private:
    struct PendingSubmenu {
        HMENU popup;
        Microsoft::WRL::ComPtr<_ShellMenuItem> item;
    };

    // Appends the items of one level to `popup`.
    void AppendItems(HMENU popup, _ShellMenuItems& items);
    void AppendItem(HMENU popup, _ShellMenuItem& item);

    UINT first_id_;
    UINT last_id_;
    MenuRequest request_;
    KeptMenu kept_;
    // The item of identifier first_id_ + index.
    std::vector<Microsoft::WRL::ComPtr<_ShellMenuItem>> items_;
    std::vector<PendingSubmenu> pending_;
};

}  // namespace kelvo::demo
