// SPDX-License-Identifier: MIT
// The demo's host window: a tab per folder above a file list, and a status bar. A right-click on
// the list has KelvoShellContext.ShellContext show the shell's context menu for the selection,
// with the host's own "Copy path" item; the window then reports what was chosen, refreshes the
// list, opens a new tab, starts its own label edit for the shell's Rename (renaming the file when
// the edit ends) or puts the paths on the clipboard, as asked. The demo program and its Wine test
// both drive this class.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShellContextClient.h"

namespace kelvo::demo {

class HostWindow {
  public:
    // Creates the (hidden) window with one tab on `folder`. The calling thread must have called
    // OleInitialize: the shell's Copy and Paste go through the OLE clipboard.
    static std::unique_ptr<HostWindow> Create(HINSTANCE instance, const std::wstring& folder);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Window() const { return window_; }
    HWND List() const { return list_; }
    HWND Tabs() const { return tabs_; }
    HWND StatusBar() const { return status_; }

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
    // Makes `row` the only selected item and the focused one.
    void SelectOnly(int row);
    // A point inside the row's name, in the list's client pixels.
    POINT ItemPoint(int row) const;

    // The host's own items in the menu, by their 1-based position.
    static constexpr int kCopyPathItem = 1;
    static constexpr const wchar_t* kCopyPathText = L"Copy &path";

    // One request for the selection (or, with nothing selected, for the folder itself) at a point
    // in the list's client pixels: the host's side of a right-click.
    void ShowContextMenu(POINT listPoint);
    // Called after each request, once the window has acted on it.
    void SetRequestObserver(std::function<void(const RequestOutcome&)> observer) {
        observer_ = std::move(observer);
    }
    // Post WM_QUIT when the window is closed (the program's window does; a test's does not).
    void SetQuitOnClose(bool quit) { quit_on_close_ = quit; }

    std::wstring StatusText() const;

  private:
    struct Entry {
        std::wstring name;
        bool folder = false;
        ULONGLONG size = 0;
    };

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
    void StartRename(const std::wstring& name);
    bool EndRename(int row, const wchar_t* newName);
    void CopyPaths(const std::vector<std::wstring>& paths);
    std::wstring PathOf(int row) const;
    std::vector<int> SelectedRows() const;
    void SetStatus(const std::wstring& text);

    HWND window_ = nullptr;
    HWND tabs_ = nullptr;
    HWND list_ = nullptr;
    HWND status_ = nullptr;
    std::vector<std::wstring> folders_;
    int active_ = 0;
    std::vector<Entry> entries_;  // the list's rows point here through their lParam
    bool in_request_ = false;
    bool quit_on_close_ = false;
    std::function<void(const RequestOutcome&)> observer_;
};

}  // namespace kelvo::demo
