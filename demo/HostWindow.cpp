// SPDX-License-Identifier: MIT
// The host window: layout, the folder listing, tabs, Find's strip and results, the menu bar and
// the keys of the shell's commands, and what the window does with a request's choice: its own
// items, the shell's Rename, the flags. The request itself is ShellContextClient's, the File
// menu's items FileMenu's, the search FileSearch's.
#include "HostWindow.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "FileSearch.h"
#include "NamespaceFolder.h"

namespace kelvo::demo {
namespace {

constexpr wchar_t kClassName[] = L"KelvoShellContextDemo";
constexpr wchar_t kTitle[] = L"KelvoShellContext demo";
constexpr wchar_t kIsolatedTitle[] = L"KelvoShellContext demo (isolated)";
constexpr int kTabsId = 1;
constexpr int kListId = 2;
constexpr int kStatusId = 3;
constexpr int kFindLabelId = 4;
constexpr int kFindEditId = 5;
constexpr int kFindBarHeight = 28;
constexpr int kFindLabelWidth = 100;
constexpr int kFindEditWidth = 260;
constexpr int kInFolderColumnWidth = 160;
constexpr wchar_t kInFolderTitle[] = L"In folder";
constexpr int kCountPartWidth = 110;
constexpr int kServerPartWidth = 170;
constexpr wchar_t kIsolatedText[] = L"Isolated";
// Posted once a label edit has renamed a file: the list is read again after the edit has ended.
constexpr UINT kRefreshMessage = WM_APP + 1;
// What a file name cannot hold.
constexpr wchar_t kNotInNames[] = L"\\/:*?\"<>|";
constexpr UINT_PTR kListKeysSubclass = 1;
constexpr UINT_PTR kFindKeysSubclass = 2;

// The keys that carry out the shell's commands, as Explorer's do: for the selection, for the
// folder shown, or for the selection and, with nothing selected, the folder.
enum class KeyTarget { Selection, Folder, SelectionOrFolder };
struct ShellKey {
    WORD key;
    bool control;
    bool alt;
    const wchar_t* verb;
    KeyTarget target;
};
// Shift is no part of a key's match: Shift+Delete is Delete, and the held Shift reaches the
// command, which then deletes for good instead of to the recycle bin.
constexpr ShellKey kShellKeys[] = {
    {VK_DELETE, false, false, L"delete", KeyTarget::Selection},
    {'C', true, false, L"copy", KeyTarget::Selection},
    {'X', true, false, L"cut", KeyTarget::Selection},
    {'V', true, false, L"paste", KeyTarget::Folder},
    {VK_RETURN, false, true, L"properties", KeyTarget::SelectionOrFolder},
};

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
    return folder + L"\\" + name;
}

std::wstring TabLabel(const std::wstring& folder) {
    std::wstring trimmed = folder;
    while (trimmed.size() > 3 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) {
        trimmed.pop_back();
    }
    const wchar_t* name = PathFindFileNameW(trimmed.c_str());
    return *name ? name : trimmed;
}

// The shell's type name and small icon for an item, from its name and attributes alone.
SHFILEINFOW ShellInfo(const std::wstring& path, bool folder) {
    SHFILEINFOW info{};
    SHGetFileInfoW(path.c_str(), folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &info,
                   sizeof info,
                   SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    return info;
}

void AddColumn(HWND list, int index, const wchar_t* title, int width, int format) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(title);
    ListView_InsertColumn(list, index, &column);
}

}  // namespace

std::unique_ptr<HostWindow> HostWindow::Create(HINSTANCE instance, const std::wstring& folder,
                                               ShellServer server) {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return nullptr;
    }

    std::unique_ptr<HostWindow> host(new HostWindow);
    host->folders_.push_back(folder);
    host->server_ = server;
    // The File popup holds the host's own item until it first opens and is filled.
    HMENU menuBar = CreateMenu();
    HMENU filePopup = CreatePopupMenu();
    if (!menuBar || !filePopup) {
        if (menuBar) DestroyMenu(menuBar);
        if (filePopup) DestroyMenu(filePopup);
        return nullptr;
    }
    AppendMenuW(filePopup, MF_STRING, kExitCommand, kExitText);
    AppendMenuW(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(filePopup), kFileMenuText);
    host->file_popup_ = filePopup;
    // The window owns its menu bar from here on, and destroys it with itself.
    if (!CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 40, 760,
                         520, nullptr, menuBar, instance, host.get())) {
        DestroyMenu(menuBar);
        return nullptr;
    }
    host->ShowActiveTab();
    host->ShowServer(0);
    return host;
}

HostWindow::~HostWindow() {
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

LRESULT CALLBACK HostWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* host =
            static_cast<HostWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        host->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
    }
    auto* host = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!host) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return host->HandleMessage(window, message, wParam, lParam);
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            CreateChildren();
            return 0;
        case WM_SIZE:
            Layout();
            return 0;
        case WM_SETFOCUS:
            // Back to the pattern while Find still asks for one.
            SetFocus(find_bar_shown_ && !finding_ ? find_edit_ : list_);
            return 0;
        case WM_NOTIFY: {
            const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
            if (header.hwndFrom == tabs_ && header.code == TCN_SELCHANGE) {
                active_ = TabCtrl_GetCurSel(tabs_);
                ShowActiveTab();
            } else if (header.hwndFrom == list_) {
                return OnListNotify(header);
            }
            return 0;
        }
        case kRefreshMessage:
            Refresh();
            return 0;
        case WM_INITMENUPOPUP:
            // Not for the window's system menu.
            if (!HIWORD(lParam)) OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
            return 0;
        case WM_MENUSELECT:
            // The File menu's highlighted item, as the status bar follows the context menu's.
            if (!(HIWORD(wParam) & (MF_POPUP | MF_SYSMENU)) && file_menu_.Holds(LOWORD(wParam))) {
                SetStatus(file_menu_.HighlightOf(LOWORD(wParam)));
            } else if (!(HIWORD(wParam) & MF_POPUP) && LOWORD(wParam) == kFindCommand) {
                SetStatus(L"Find files by name in this folder and below");
            }
            return 0;
        case WM_COMMAND:
            // Only the menu bar's: the children send none that the window handles.
            if (HIWORD(wParam) == 0 && lParam == 0) OnCommand(LOWORD(wParam));
            return 0;
        case WM_CONTEXTMENU:
            // Only the list's own right-clicks; its header's go by.
            if (reinterpret_cast<HWND>(wParam) == list_) {
                POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                if (point.x == -1 && point.y == -1) {
                    // From the keyboard: at the focused item, or at the list's corner.
                    const int row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
                    point = row >= 0 ? ItemPoint(row) : POINT{8, 8};
                } else {
                    ScreenToClient(list_, &point);
                }
                ShowContextMenu(point);
                return 0;
            }
            break;
        case WM_DESTROY:
            window_ = nullptr;
            if (quit_on_close_) PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void HostWindow::CreateChildren() {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

    tabs_ = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                            0, 0, window_, reinterpret_cast<HMENU>(kTabsId), instance, nullptr);
    SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    // Several items may be selected: no LVS_SINGLESEL. Names are edited in place, as Explorer
    // does: from the shell's Rename, or a click on the selected item.
    list_ =
        CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS |
                            LVS_SHAREIMAGELISTS | LVS_EDITLABELS,
                        0, 0, 0, 0, window_, reinterpret_cast<HMENU>(kListId), instance, nullptr);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT);
    // The keys of the shell's commands reach the list before it handles them; Alt+Enter is a
    // system key, which it would not even report.
    SetWindowSubclass(list_, ListKeysProc, kListKeysSubclass, reinterpret_cast<DWORD_PTR>(this));
    AddColumn(list_, 0, L"Name", 300, LVCFMT_LEFT);
    AddColumn(list_, 1, L"Size", 100, LVCFMT_RIGHT);
    AddColumn(list_, 2, L"Type", 200, LVCFMT_LEFT);
    // The system image list is shared by the whole process; the list must not destroy it.
    SHFILEINFOW info{};
    auto images = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (images) ListView_SetImageList(list_, images, LVSIL_SMALL);

    // Find's strip, hidden until Find asks for a pattern.
    find_label_ =
        CreateWindowExW(0, WC_STATICW, L"Find files named:", WS_CHILD | SS_LEFT | SS_CENTERIMAGE, 0,
                        0, 0, 0, window_, reinterpret_cast<HMENU>(kFindLabelId), instance, nullptr);
    SendMessageW(find_label_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    find_edit_ =
        CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, L"", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL, 0,
                        0, 0, 0, window_, reinterpret_cast<HMENU>(kFindEditId), instance, nullptr);
    SendMessageW(find_edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // An edit of one line does nothing with Enter and Escape: they find and leave Find.
    SetWindowSubclass(find_edit_, FindKeysProc, kFindKeysSubclass,
                      reinterpret_cast<DWORD_PTR>(this));

    status_ =
        CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0,
                        0, window_, reinterpret_cast<HMENU>(kStatusId), instance, nullptr);
}

void HostWindow::Layout() {
    if (!tabs_ || !list_ || !status_) return;
    RECT client;
    GetClientRect(window_, &client);
    SendMessageW(status_, WM_SIZE, 0, 0);
    RECT statusRect;
    GetWindowRect(status_, &statusRect);
    const int statusHeight = statusRect.bottom - statusRect.top;
    // The count at the right end, or left of the server part.
    const int serverWidth = server_ == ShellServer::Isolated ? kServerPartWidth : 0;
    int parts[3] = {std::max<int>(0, client.right - kCountPartWidth - serverWidth),
                    std::max<int>(0, client.right - serverWidth), -1};
    SendMessageW(status_, SB_SETPARTS, serverWidth ? 3 : 2, reinterpret_cast<LPARAM>(parts));

    // The tab control is only the strip of tabs; the list sits right under it.
    RECT tabRect{};
    int tabsHeight = 26;
    if (TabCtrl_GetItemRect(tabs_, 0, &tabRect)) tabsHeight = tabRect.bottom + 2;
    MoveWindow(tabs_, 0, 0, client.right, tabsHeight, TRUE);
    int listTop = tabsHeight;
    if (find_bar_shown_) {
        MoveWindow(find_label_, 6, listTop + 2, kFindLabelWidth, kFindBarHeight - 4, TRUE);
        MoveWindow(find_edit_, 6 + kFindLabelWidth, listTop + 3, kFindEditWidth, kFindBarHeight - 6,
                   TRUE);
        listTop += kFindBarHeight;
    }
    MoveWindow(list_, 0, listTop, client.right,
               std::max<int>(0, client.bottom - listTop - statusHeight), TRUE);
}

void HostWindow::OpenTab(const std::wstring& folder) {
    folders_.push_back(folder);
    active_ = static_cast<int>(folders_.size()) - 1;
    ShowActiveTab();
}

void HostWindow::ShowActiveTab() {
    // Find's results are the folder's; another folder shows its own listing.
    CloseFind();
    // The tab strip mirrors folders_; a tab is added when a folder is.
    const int count = TabCtrl_GetItemCount(tabs_);
    for (int index = count; index < static_cast<int>(folders_.size()); ++index) {
        std::wstring label = TabLabel(folders_[index]);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = label.data();
        TabCtrl_InsertItem(tabs_, index, &item);
    }
    TabCtrl_SetCurSel(tabs_, active_);
    TCITEMW item{};
    std::wstring label = TabLabel(folders_[active_]);
    item.mask = TCIF_TEXT;
    item.pszText = label.data();
    TabCtrl_SetItem(tabs_, active_, &item);
    const wchar_t* title = server_ == ShellServer::Isolated ? kIsolatedTitle : kTitle;
    SetWindowTextW(window_, (std::wstring(title) + L" - " + Folder()).c_str());
    Layout();
    ListView_DeleteAllItems(list_);
    Refresh();
}

std::vector<HostWindow::Entry> HostWindow::ListFolder() const {
    std::vector<Entry> entries;
    // A namespace extension's folder has nothing on disk to find: the shell lists it.
    if (IsNamespaceFolder(Folder())) {
        for (const NamespaceItem& item : ListNamespaceFolder(Folder())) {
            Entry entry;
            entry.name = item.name;
            entry.path = JoinPath(Folder(), item.name);
            entry.folder = item.folder;
            entry.onDisk = false;
            entries.push_back(std::move(entry));
        }
        return entries;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(JoinPath(Folder(), L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            Entry entry;
            entry.name = name;
            entry.path = JoinPath(Folder(), name);
            entry.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            entry.size = (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
            entries.push_back(std::move(entry));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Folders first, then by name, as Explorer lists them.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return lstrcmpiW(a.name.c_str(), b.name.c_str()) < 0;
    });
    return entries;
}

std::vector<HostWindow::Entry> HostWindow::ListFound() {
    FileSearchResult result = SearchFiles(Folder(), find_pattern_);
    find_stopped_ = result.stopped;
    std::vector<Entry> entries;
    entries.reserve(result.files.size());
    for (FoundFile& file : result.files) {
        Entry entry;
        entry.name = std::move(file.name);
        entry.path = std::move(file.path);
        entry.where = std::move(file.folder);
        entry.size = file.size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void HostWindow::Refresh() {
    // By path: among Find's results one name may stand in several folders.
    std::vector<std::wstring> selected;
    for (int row : SelectedRows()) selected.push_back(entries_[row].path);

    std::vector<Entry> entries = finding_ ? ListFound() : ListFolder();
    // The results have their folder's column before the size and the type.
    const int firstDetail = finding_ ? kInFolderColumn + 1 : 1;

    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list_);
    entries_ = std::move(entries);
    for (size_t index = 0; index < entries_.size(); ++index) {
        const Entry& entry = entries_[index];
        const SHFILEINFOW info = ShellInfo(entry.path, entry.folder);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.iItem = static_cast<int>(index);
        item.pszText = const_cast<wchar_t*>(entry.name.c_str());
        item.iImage = info.iIcon;
        item.lParam = static_cast<LPARAM>(index);
        const int row = ListView_InsertItem(list_, &item);
        wchar_t size[32] = L"";
        if (!entry.folder && entry.onDisk) {
            StrFormatKBSizeW(static_cast<LONGLONG>(entry.size), size, 32);
        }
        if (finding_) {
            ListView_SetItemText(list_, row, kInFolderColumn,
                                 const_cast<wchar_t*>(entry.where.c_str()));
        }
        ListView_SetItemText(list_, row, firstDetail, size);
        ListView_SetItemText(list_, row, firstDetail + 1, const_cast<wchar_t*>(info.szTypeName));
        if (std::find(selected.begin(), selected.end(), entry.path) != selected.end()) {
            ListView_SetItemState(list_, row, LVIS_SELECTED, LVIS_SELECTED);
        }
    }
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);

    wchar_t count[32];
    const int items = static_cast<int>(entries_.size());
    wsprintfW(count, items == 1 ? L"%d item" : L"%d items", items);
    SendMessageW(status_, SB_SETTEXTW, kCountPart, reinterpret_cast<LPARAM>(count));
}

int HostWindow::FindItem(const std::wstring& name) const {
    for (size_t index = 0; index < entries_.size(); ++index) {
        if (entries_[index].name == name) return static_cast<int>(index);
    }
    return -1;
}

int HostWindow::FindPath(const std::wstring& path) const {
    for (size_t index = 0; index < entries_.size(); ++index) {
        if (lstrcmpiW(entries_[index].path.c_str(), path.c_str()) == 0) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

void HostWindow::SelectOnly(int row) {
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, row, FALSE);
}

POINT HostWindow::ItemPoint(int row) const {
    RECT label{};
    ListView_GetItemRect(list_, row, &label, LVIR_LABEL);
    return {label.left + 12, (label.top + label.bottom) / 2};
}

std::wstring HostWindow::PathOf(int row) const { return entries_[row].path; }

std::vector<int> HostWindow::SelectedRows() const {
    std::vector<int> rows;
    for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) {
        rows.push_back(row);
    }
    return rows;
}

LRESULT HostWindow::OnListNotify(const NMHDR& header) {
    if (header.code == NM_DBLCLK || header.code == NM_RETURN) {
        OpenSelectedFolder();
    } else if (header.code == LVN_KEYDOWN) {
        const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
        if (key.wVKey == VK_BACK) OpenParentFolder();
        if (key.wVKey == VK_F5) Refresh();
        if (key.wVKey == VK_ESCAPE && find_bar_shown_) EndFind();
        // The list's own label edit, as Explorer starts it: the list view itself starts it on a
        // click on the selected item, not on F2.
        if (key.wVKey == VK_F2) {
            const int row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
            if (row >= 0) StartRename(PathOf(row));
        }
    } else if (header.code == LVN_ENDLABELEDITW) {
        // TRUE keeps the edited text as the item's label.
        const auto& edit = reinterpret_cast<const NMLVDISPINFOW&>(header);
        return EndRename(edit.item.iItem, edit.item.pszText) ? TRUE : FALSE;
    }
    return 0;
}

void HostWindow::OpenSelectedFolder() {
    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1 || !entries_[rows[0]].folder) return;
    folders_[active_] = PathOf(rows[0]);
    ShowActiveTab();
}

void HostWindow::OpenParentFolder() {
    std::wstring parent = Folder();
    while (parent.size() > 3 && (parent.back() == L'\\' || parent.back() == L'/'))
        parent.pop_back();
    if (!PathRemoveFileSpecW(parent.data())) return;
    parent.resize(wcslen(parent.c_str()));
    if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
    folders_[active_] = parent;
    ShowActiveTab();
}

void HostWindow::ShowFindBar(bool show) {
    if (show == find_bar_shown_) return;
    find_bar_shown_ = show;
    ShowWindow(find_label_, show ? SW_SHOW : SW_HIDE);
    ShowWindow(find_edit_, show ? SW_SHOW : SW_HIDE);
    Layout();
}

void HostWindow::StartFind() {
    // A namespace extension's items are no files on disk to look through.
    if (IsNamespaceFolder(Folder())) {
        SetStatus(L"Find looks through folders on disk only");
        return;
    }
    ShowFindBar(true);
    SetFocus(find_edit_);
    Edit_SetSel(find_edit_, 0, -1);
    SetStatus(
        L"Find: a name pattern (* and ? stand for any characters; several joined by ;), "
        L"Enter to find, Escape to return");
}

void HostWindow::FindFiles(const std::wstring& pattern) {
    if (in_request_) return;  // the running request's list stays as it is
    if (pattern.empty()) {
        SetStatus(L"Find: type a name pattern first");
        return;
    }
    ShowFindBar(true);
    SetWindowTextW(find_edit_, pattern.c_str());
    find_pattern_ = pattern;
    if (!finding_) {
        finding_ = true;
        AddColumn(list_, kInFolderColumn, kInFolderTitle, kInFolderColumnWidth, LVCFMT_LEFT);
    }
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    Refresh();
    const size_t found = entries_.size();
    std::wstring text = found == 0   ? std::wstring(L"No files")
                        : found == 1 ? std::wstring(L"Found 1 file")
                                     : L"Found " + std::to_wstring(found) + L" files";
    text += L" named \"" + pattern + L"\" in this folder and below";
    if (find_stopped_) text += L" (the search stopped there: more may match)";
    SetStatus(text);
    SetFocus(list_);
    if (found > 0) ListView_SetItemState(list_, 0, LVIS_FOCUSED, LVIS_FOCUSED);
}

void HostWindow::CloseFind() {
    ShowFindBar(false);
    if (!finding_) return;
    finding_ = false;
    ListView_DeleteColumn(list_, kInFolderColumn);
}

void HostWindow::EndFind() {
    const bool found = finding_;
    CloseFind();
    SetFocus(list_);
    if (!found) return;
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    Refresh();
    SetStatus(L"Back to the folder");
}

LRESULT CALLBACK HostWindow::FindKeysProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR host) {
    auto* window = reinterpret_cast<HostWindow*>(host);
    switch (message) {
        case WM_KEYDOWN:
            if (wParam == VK_RETURN) {
                const int length = GetWindowTextLengthW(edit);
                std::wstring pattern(length + 1, L'\0');
                GetWindowTextW(edit, pattern.data(), length + 1);
                pattern.resize(wcslen(pattern.c_str()));
                window->FindFiles(pattern);
                return 0;
            }
            if (wParam == VK_ESCAPE) {
                window->EndFind();
                return 0;
            }
            break;
        case WM_CHAR:
            // Their characters would only make the edit beep.
            if (wParam == L'\r' || wParam == 0x1B) return 0;
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(edit, FindKeysProc, kFindKeysSubclass);
            break;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

void HostWindow::ShowContextMenu(POINT listPoint) {
    // A request runs a modal menu loop; nothing may start a second one meanwhile.
    if (in_request_) return;
    in_request_ = true;
    RequestAt(listPoint);
    in_request_ = false;
}

MenuRequest HostWindow::NewRequest() const {
    MenuRequest request;
    request.server = server_;
    return request;
}

MenuRequest HostWindow::SelectionRequest() const {
    MenuRequest request = NewRequest();
    const std::vector<int> rows = SelectedRows();
    for (int row : rows) request.paths.push_back(PathOf(row));
    request.singleFolder = rows.size() == 1 && entries_[rows[0]].folder;
    // The list renames its own rows; the folder shown has no row to edit.
    request.offerRename = !rows.empty();
    request.hostItems = {kCopyPathText};
    if (request.paths.empty()) {
        // Nothing selected: the folder's own menu (Paste, New, Properties).
        request.paths.push_back(Folder());
        request.folderMenu = true;
        request.singleFolder = true;
    }
    return request;
}

void HostWindow::RequestAt(POINT listPoint) {
    MenuRequest request = SelectionRequest();
    request.point = listPoint;
    // While the menu is up the status bar says what the highlighted item does.
    const RequestOutcome outcome = RequestContextMenu(
        list_, request, [this](const std::wstring& status) { SetStatus(status); });
    ActOnOutcome(outcome);
}

void HostWindow::ActOnOutcome(const RequestOutcome& outcome) {
    const std::vector<std::wstring>& paths = outcome.paths;
    ShowServer(outcome.serverProcess);
    // A failure shows the component's description: isolated, a handler that crashed or ended
    // its process, or a menu that never came up, fails the request, and the window goes on.
    if (FAILED(outcome.result)) {
        SetStatus(L"The request failed: " + DescribeFailure(outcome));
    } else if (outcome.hostItem == kCopyPathItem) {
        // The host's items carry out nothing in the component: this one is the demo's own.
        CopyPaths(paths);
    } else {
        std::wstring text = L"Flags set: " + DescribeChoice(outcome.choice);
        // The two added items do nothing in the component; acting on them is the host's part.
        if (outcome.choice.newTab && outcome.singleFolder) {
            OpenTab(paths[0]);
            text += L" (opened in a new tab)";
        }
        if (outcome.choice.burnCD) text += L" (this demo burns nothing)";
        SetStatus(text);
        // The chosen command may have deleted or pasted items.
        Refresh();
        // The shell leaves Rename to the host: the list edits the name in place. Only the
        // selection's menus offer it (MenuRequest::offerRename).
        if (outcome.verb == L"rename") {
            StartRename(paths[0]);
        }
    }
    if (observer_) observer_(outcome);
}

void HostWindow::OnInitMenuPopup(HMENU popup) {
    if (popup != file_popup_) {
        file_menu_.FillSubmenu(popup);
        return;
    }
    if (in_request_) {
        // An isolated request leaves the window handling its messages, the menu bar's too: the
        // File menu offers nothing until the request has ended, as no second one may start.
        file_menu_.FillWithNote(popup, L"(a request is running)");
    } else {
        const RequestOutcome outcome = file_menu_.Fill(popup, SelectionRequest());
        ShowServer(outcome.serverProcess);
        if (FAILED(outcome.result)) SetStatus(L"The request failed: " + DescribeFailure(outcome));
    }
    AppendHostItems(popup);
}

void HostWindow::AppendHostItems(HMENU popup) {
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    // A search would change the list under a running request.
    AppendMenuW(popup, MF_STRING | (in_request_ ? MF_GRAYED : 0), kFindCommand, kFindText);
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, kExitCommand, kExitText);
}

void HostWindow::OnCommand(UINT commandId) {
    if (commandId == kExitCommand) {
        PostMessageW(window_, WM_CLOSE, 0, 0);
        return;
    }
    if (commandId == kFindCommand) {
        StartFind();
        return;
    }
    if (!file_menu_.Holds(commandId) || in_request_) return;
    // The menu bar's loop has ended; the command runs as the shown menu's choice would.
    in_request_ = true;
    const RequestOutcome outcome = file_menu_.Invoke(commandId, window_);
    in_request_ = false;
    ActOnOutcome(outcome);
}

void HostWindow::InvokeOnSelection(const std::wstring& verb, bool orFolder) {
    const MenuRequest request = SelectionRequest();
    if (request.folderMenu && !orFolder) {
        SetStatus(L"Nothing selected to " + verb);
        return;
    }
    Invoke(request, verb);
}

void HostWindow::InvokeOnFolder(const std::wstring& verb) {
    MenuRequest request = NewRequest();
    request.paths = {Folder()};
    request.folderMenu = true;
    request.singleFolder = true;
    Invoke(request, verb);
}

void HostWindow::Invoke(const MenuRequest& request, const std::wstring& verb) {
    // A command may run a modal loop of its own (a confirmation, a property sheet).
    if (in_request_) return;
    in_request_ = true;
    const RequestOutcome outcome = InvokeRequestVerb(window_, request, verb);
    in_request_ = false;
    ActOnOutcome(outcome);
}

LRESULT CALLBACK HostWindow::ListKeysProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR host) {
    switch (message) {
        case WM_KEYDOWN:
            if (reinterpret_cast<HostWindow*>(host)->OnListKey(message, wParam, lParam)) return 0;
            break;
        case WM_SYSKEYDOWN:
            // Handled or not, the system's default handling sees it: it must know that a key came
            // between Alt's press and release, or the release would open the menu bar.
            reinterpret_cast<HostWindow*>(host)->OnListKey(message, wParam, lParam);
            break;
        case WM_SYSCHAR:
            // Alt+Enter's character would look for a menu bar item of that access key.
            if (wParam == VK_RETURN) return 0;
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(list, ListKeysProc, kListKeysSubclass);
            break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

bool HostWindow::OnListKey(UINT message, WPARAM key, LPARAM flags) {
    const bool control = GetKeyState(VK_CONTROL) < 0;
    // The system's key messages with the context bit: Alt is held.
    const bool alt = message == WM_SYSKEYDOWN && (flags & (1 << 29));
    if (key == 'F' && control && !alt) {
        StartFind();
        return true;
    }
    for (const ShellKey& shellKey : kShellKeys) {
        if (shellKey.key != key || shellKey.control != control || shellKey.alt != alt) continue;
        if (shellKey.target == KeyTarget::Folder) {
            InvokeOnFolder(shellKey.verb);
        } else {
            InvokeOnSelection(shellKey.verb, shellKey.target == KeyTarget::SelectionOrFolder);
        }
        return true;
    }
    return false;
}

void HostWindow::StartRename(const std::wstring& path) {
    const int row = FindPath(path);
    if (row < 0) return;
    SelectOnly(row);
    SetFocus(list_);
    ListView_EditLabel(list_, row);
    SetStatus(L"Rename " + entries_[row].name +
              L": type the new name, Enter to keep it, Escape to cancel");
}

bool HostWindow::EndRename(int row, const wchar_t* newName) {
    // No text: the edit was cancelled.
    if (!newName || row < 0 || row >= ItemCount()) {
        SetStatus(L"Rename cancelled");
        return false;
    }
    const std::wstring name = newName;
    const std::wstring& oldName = entries_[row].name;
    if (name == oldName) return false;
    if (name.empty() || name.find_first_of(kNotInNames) != std::wstring::npos) {
        SetStatus(L"Not renamed: \"" + name + L"\" is no file name");
        return false;
    }
    // In the item's own folder, which among Find's results is not always the one shown.
    const std::wstring& oldPath = entries_[row].path;
    const std::wstring newPath = oldPath.substr(0, oldPath.size() - oldName.size()) + name;
    if (!MoveFileW(oldPath.c_str(), newPath.c_str())) {
        wchar_t code[16];
        wsprintfW(code, L"%lu", GetLastError());
        SetStatus(L"Not renamed: " + oldName + L" (error " + code + L")");
        return false;
    }
    SetStatus(L"Renamed " + oldName + L" to " + name);
    entries_[row].name = name;
    entries_[row].path = newPath;
    // Sorted again once the list has ended the edit.
    PostMessageW(window_, kRefreshMessage, 0, 0);
    return true;
}

void HostWindow::CopyPaths(const std::vector<std::wstring>& paths) {
    std::wstring text;
    for (const std::wstring& path : paths) {
        if (!text.empty()) text += L"\r\n";
        text += path;
    }
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    bool copied = false;
    if (OpenClipboard(window_)) {
        EmptyClipboard();
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            memcpy(GlobalLock(memory), text.c_str(), bytes);
            GlobalUnlock(memory);
            // The clipboard owns the memory once it has taken it.
            copied = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
            if (!copied) GlobalFree(memory);
        }
        CloseClipboard();
    }
    wchar_t count[48];
    wsprintfW(count, L"%d path%s", static_cast<int>(paths.size()), paths.size() == 1 ? L"" : L"s");
    SetStatus(copied ? std::wstring(L"Copied ") + count + L" to the clipboard"
                     : std::wstring(L"Could not copy ") + count + L" to the clipboard");
}

void HostWindow::SetStatus(const std::wstring& text) {
    SendMessageW(status_, SB_SETTEXTW, kMessagePart, reinterpret_cast<LPARAM>(text.c_str()));
}

void HostWindow::ShowServer(DWORD serverProcess) {
    if (server_ != ShellServer::Isolated) return;  // in process the bar has no such part
    std::wstring text = kIsolatedText;
    if (serverProcess) text += L": surrogate " + std::to_wstring(serverProcess);
    SendMessageW(status_, SB_SETTEXTW, kServerPart, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring HostWindow::StatusText(int part) const {
    const LRESULT length = SendMessageW(status_, SB_GETTEXTLENGTHW, part, 0);
    std::wstring text(LOWORD(length) + 1, L'\0');
    SendMessageW(status_, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text.data()));
    text.resize(wcslen(text.c_str()));
    return text;
}

}  // namespace kelvo::demo
