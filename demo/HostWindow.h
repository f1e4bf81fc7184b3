// SPDX-License-Identifier: MIT
// The demo's host window: a menu bar, a tab per folder above a file list, and a status bar. A
// right-click on the list has KelvoShellContext.ShellContext show the shell's context menu for the
// selection, with the host's own "Copy path" item; the menu bar's File menu holds the same menu,
// built with GetMenu each time it opens, and the host's own "Exit"; the keys of the shell's
// commands (Delete, Shift+Delete, Ctrl+C, Ctrl+X, Ctrl+V, Alt+Enter) carry them out with
// InvokeVerb. The window then reports what was chosen, refreshes the list, opens a new tab,
// starts its own label edit for the shell's Rename (renaming the file when the edit ends) or puts
// the paths on the clipboard, as asked. Find (Ctrl+F, or the File menu's item) lists the files
// below the folder whose names match a pattern, each with its folder in a column of its own, and
// the same menus and keys then act on items of several folders. Isolated, every request goes to
// KelvoShellContext.IsolatedShellContext instead, and the status bar says which surrogate served
// the last one. The demo program and its Wine tests drive this class.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileMenu.h"
#include "ShellContextClient.h"

namespace kelvo::demo {

class HostWindow {
  public:
    // Creates the (hidden) window with one tab on `folder`, whose requests `server` serves. The
    // calling thread must have called OleInitialize: the shell's Copy and Paste go through the
    // OLE clipboard.
    static std::unique_ptr<HostWindow> Create(HINSTANCE instance, const std::wstring& folder,
                                              ShellServer server = ShellServer::InProcess);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Window() const { return window_; }
    HWND List() const { return list_; }
    HWND Tabs() const { return tabs_; }
    HWND StatusBar() const { return status_; }
    // The menu bar's File popup, which is filled as it opens.
    HMENU FilePopup() const { return file_popup_; }

    // The folder of the visible tab, and the folders of all tabs in tab order.
    const std::wstring& Folder() const { return folders_[active_]; }
    const std::vector<std::wstring>& TabFolders() const { return folders_; }
    int ActiveTab() const { return active_; }

    // Adds a tab on `folder` and shows it.
    void OpenTab(const std::wstring& folder);
    // Lists the visible tab's folder again, keeping the selection of the items that remain.
    void Refresh();
    int ItemCount() const { return static_cast<int>(entries_.size()); }
    // The list row of the item called `name`, or -1.
    int FindItem(const std::wstring& name) const;
    // The list row of the item whose full path is `path`, or -1: among Find's results one name
    // may stand in several folders.
    int FindPath(const std::wstring& path) const;
    // Makes `row` the only selected item and the focused one.
    void SelectOnly(int row);
    // A point inside the row's name, in the list's client pixels.
    POINT ItemPoint(int row) const;

    // Find: shows the strip above the list that asks for a name pattern, and puts the keyboard
    // there (Enter there finds, Escape there or in the results returns to the folder's listing).
    void StartFind();
    // Lists the files in the folder shown and below it whose names match `pattern`
    // (PathMatchSpecW's wildcards, case-insensitive), with their folders; the status bar says
    // how many were found. Showing a folder (another tab, a parent, a subfolder) ends it.
    void FindFiles(const std::wstring& pattern);
    // Back to the folder's own listing, the strip hidden.
    void EndFind();
    // Whether the list shows Find's results.
    bool Finding() const { return finding_; }
    HWND FindEdit() const { return find_edit_; }
    // The results' column of each file's folder, relative to the folder shown ("." for itself).
    static constexpr int kInFolderColumn = 1;

    // The host's own items in the menu, by their 1-based position.
    static constexpr int kCopyPathItem = 1;
    static constexpr const wchar_t* kCopyPathText = L"Copy &path";
    // The File menu's own items, below the shell's.
    static constexpr const wchar_t* kFileMenuText = L"&File";
    static constexpr const wchar_t* kExitText = L"E&xit";
    static constexpr const wchar_t* kFindText = L"&Find...\tCtrl+F";

    // One request for the selection (or, with nothing selected, for the folder itself) at a point
    // in the list's client pixels: the host's side of a right-click.
    void ShowContextMenu(POINT listPoint);
    // The shell's command `verb` for the selection (or, with nothing selected, for the folder
    // when `orFolder`), as its key carries it out.
    void InvokeOnSelection(const std::wstring& verb, bool orFolder);
    // The shell's command `verb` for the folder shown.
    void InvokeOnFolder(const std::wstring& verb);
    // Called after each request (a menu shown, a File menu's item chosen, a key's command), once
    // the window has acted on it.
    void SetRequestObserver(std::function<void(const RequestOutcome&)> observer) {
        observer_ = std::move(observer);
    }
    // Post WM_QUIT when the window is closed (the program's window does; a test's does not).
    void SetQuitOnClose(bool quit) { quit_on_close_ = quit; }

    // The status bar's parts: what the last request or the highlighted item says, the number of
    // items, and (isolated only) which surrogate served the last request.
    static constexpr int kMessagePart = 0;
    static constexpr int kCountPart = 1;
    static constexpr int kServerPart = 2;
    std::wstring StatusText(int part = kMessagePart) const;
    ShellServer Server() const { return server_; }

  private:
    struct Entry {
        std::wstring name;
        std::wstring path;   // the full path, which every request names
        std::wstring where;  // Find's results only: the folder, relative to the folder shown
        bool folder = false;
        bool onDisk = true;  // a file's size is known only then
        ULONGLONG size = 0;
    };
    // The items of the visible tab's folder, folders first, then by name.
    std::vector<Entry> ListFolder() const;
    // The files that the pattern of the last FindFiles matches, by folder.
    std::vector<Entry> ListFound();

    HostWindow() = default;
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void CreateChildren();
    void Layout();
    void ShowActiveTab();
    LRESULT OnListNotify(const NMHDR& header);
    void OpenSelectedFolder();
    void OpenParentFolder();
    void RequestAt(POINT listPoint);
    // The request for the selection, or for the folder's own menu when nothing is selected.
    MenuRequest SelectionRequest() const;
    // What the window does with a request's outcome, however the request was made.
    void ActOnOutcome(const RequestOutcome& outcome);
    void Invoke(const MenuRequest& request, const std::wstring& verb);
    void OnInitMenuPopup(HMENU popup);
    void OnCommand(UINT commandId);
    static LRESULT CALLBACK ListKeysProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR host);
    bool OnListKey(UINT message, WPARAM key, LPARAM flags);
    // The File menu's own items, below the shell's.
    void AppendHostItems(HMENU popup);
    void ShowFindBar(bool show);
    // Leaves Find without listing anything: the folder's listing follows.
    void CloseFind();
    static LRESULT CALLBACK FindKeysProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR host);
    void StartRename(const std::wstring& path);
    bool EndRename(int row, const wchar_t* newName);
    void CopyPaths(const std::vector<std::wstring>& paths);
    std::wstring PathOf(int row) const;
    std::vector<int> SelectedRows() const;
    void SetStatus(const std::wstring& text);
    // The server part (isolated only) after a request: the surrogate that served it, if one did.
    void ShowServer(DWORD serverProcess);
    // An empty request, for the class that serves the window's requests.
    MenuRequest NewRequest() const;

    HWND window_ = nullptr;
    HWND tabs_ = nullptr;
    HWND list_ = nullptr;
    HWND status_ = nullptr;
    HWND find_label_ = nullptr;
    HWND find_edit_ = nullptr;
    HMENU file_popup_ = nullptr;  // the menu bar owns it
    ShellServer server_ = ShellServer::InProcess;
    std::vector<std::wstring> folders_;
    int active_ = 0;
    std::vector<Entry> entries_;  // the list's rows point here through their lParam
    bool in_request_ = false;
    bool find_bar_shown_ = false;
    bool finding_ = false;
    std::wstring find_pattern_;
    bool find_stopped_ = false;  // the last search ended at its bound
    bool quit_on_close_ = false;
    std::function<void(const RequestOutcome&)> observer_;
    // The menu bar's identifiers: the host's own below the range of the shell's items.
    static constexpr UINT kExitCommand = 100;
    static constexpr UINT kFindCommand = 101;
    static constexpr UINT kFirstShellCommand = 1000;
    static constexpr UINT kLastShellCommand = 9999;
    FileMenu file_menu_{kFirstShellCommand, kLastShellCommand};
};

}  // namespace kelvo::demo
