// SPDX-License-Identifier: MIT
// The host's side of one request: creates KelvoShellContext.ShellContext (or, isolated,
// KelvoShellContext.IsolatedShellContext) by its ProgID, as any host would, calls ShowMenu with
// the paths, the point, the options and the host's own items (or GetMenu to keep the menu for the
// host's own menu bar, or InvokeVerb for a key's command), and reads what was chosen: the six
// flags, the chosen command's verb and text, the host item, and the surrogate that served it. Its
// events tell the status bar about the highlighted item meanwhile.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "KelvoShellContext.h"
#include "MenuStatus.h"

namespace kelvo::demo {

// The six flags as one request left them.
struct CommandChoice {
    bool newTab = false;
    bool burnCD = false;
    bool paste = false;
    bool del = false;
    bool cut = false;
    bool copy = false;
};

// The property names of the flags that are set, joined by ", ", or "none".
std::wstring DescribeChoice(const CommandChoice& choice);

// The class that serves a request. ShellContext runs the shell's handlers in the host's process,
// so a handler that crashes or ends its process takes the host with it; IsolatedShellContext
// runs them in the system's COM surrogate, where such a fault fails the request alone.
enum class ShellServer { InProcess, Isolated };

// What the host asks the menu for.
struct MenuRequest {
    ShellServer server = ShellServer::InProcess;
    std::vector<std::wstring> paths;
    POINT point{};              // in client pixels of the window that owns the menu
    bool singleFolder = false;  // offer "Open in New Tab"
    bool offerRename = false;   // the shell's Rename, which the host then carries out itself
    std::vector<std::wstring> hostItems;  // the host's own items, in menu order
    // The menu of the folder paths[0] itself, as for a click on the list's empty space.
    bool folderMenu = false;
};

struct RequestOutcome {
    HRESULT result = S_OK;  // of creating the object, or of the call that made the request
    std::wstring error;     // what went wrong when result is a failure
    std::vector<std::wstring> paths;
    bool singleFolder = false;  // so "Open in New Tab" was offered
    CommandChoice choice;
    std::wstring verb;  // the chosen shell command's canonical verb ("" for none)
    std::wstring text;  // the chosen item's text as shown, "&" included
    int hostItem = 0;   // the chosen host item's 1-based position, 0 for none
    // The surrogate's process that carried out an isolated request; 0 in process, and after a
    // request whose surrogate ended.
    DWORD serverProcess = 0;
};

// A menu that BuildRequestMenu built, with the object that built it: an isolated object's menu
// lives in that object's surrogate, and only that object reads what the menu's items chose.
struct KeptMenu {
    Microsoft::WRL::ComPtr<_ShellContext3> shell;
    Microsoft::WRL::ComPtr<_ShellMenu> menu;
};

// Shows the shell's context menu for the request's paths at its point in `window`, which owns
// the menu, and returns what the user chose. The menu offers "Burn to CD/DVD" always. While the
// menu is up, `showStatus` (if given) gets the status of each item the highlight moves to.
RequestOutcome RequestContextMenu(HWND window, const MenuRequest& request,
                                  MenuStatus::Show showStatus = {});

// The menu that RequestContextMenu would show for the request, built and kept in `kept` instead
// (GetMenu, or GetFolderMenu for the folder's own menu); the outcome tells whether it was built
// and chooses nothing.
RequestOutcome BuildRequestMenu(const MenuRequest& request, KeptMenu* kept);

// Carries out the shell's command `verb` ("delete", "copy", ...) with no menu shown, for the
// request's paths (InvokeVerb) or, for a folder menu's request, for its folder
// (InvokeFolderVerb); `window` owns what the command shows. The keys held meanwhile reach the
// command. The outcome is what choosing the verb's item in the menu would leave.
RequestOutcome InvokeRequestVerb(HWND window, const MenuRequest& request, const std::wstring& verb);

// Chooses `item` of the menu `kept` that BuildRequestMenu built for `request`, as a choice in the
// shown menu would, with `window` owning what the command shows (in process; an isolated
// command's dialogs stand on their own in the surrogate).
RequestOutcome InvokeKeptItem(HWND window, const MenuRequest& request, const KeptMenu& kept,
                              _ShellMenuItem& item);

// "0x800A0009: Subscript out of range" and the like: the number and the description the component
// gave, or, for a failure that came with none (a broken connection to a surrogate), the system's
// text for the number.
std::wstring DescribeFailure(const RequestOutcome& outcome);

}  // namespace kelvo::demo
