// SPDX-License-Identifier: MIT
// The component side of the benchmark: a ShellContext object created by its ProgID, as a host
// creates it, and the requests it makes of it: the 1.0 ShellContextMenu, and 1.1's ShowMenu and
// ShowFolderMenu.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "KelvoShellContext.h"

namespace kelvo::bench {

// The ProgID that registration writes.
constexpr wchar_t kProgId[] = L"KelvoShellContext.ShellContext";

// CLSIDFromProgID and CoCreateInstance; empty when either fails.
Microsoft::WRL::ComPtr<_ShellContext> CreateByProgId();

// The same object as _ShellContext2, which the 1.1 requests need; empty (and a message) when it
// cannot be had.
Microsoft::WRL::ComPtr<_ShellContext2> CreateShellContext2ByProgId();

// The caller's path array: a one-dimensional safe array of BSTRs, built once per size so that
// building it is not part of what is measured.
class PathSafeArray {
  public:
    explicit PathSafeArray(const std::vector<std::wstring>& paths);
    ~PathSafeArray();
    PathSafeArray(const PathSafeArray&) = delete;
    PathSafeArray& operator=(const PathSafeArray&) = delete;

    SAFEARRAY* Get() const { return array_; }

  private:
    SAFEARRAY* array_ = nullptr;
};

// One ShellContextMenu request at `clientPoint` (pixels) of `owner`, without the added items,
// so that its menu holds exactly the shell's items, as the baseline's does. Everything the host
// prepares (the point in twips, the window as a long) is done once, before any measurement.
class ComRequest {
  public:
    ComRequest(const PathSafeArray& paths, HWND owner, POINT clientPoint);

    // The request made of `object`; its HRESULT.
    HRESULT Run(_ShellContext* object) const;

  private:
    SAFEARRAY* array_;
    float x_;
    float y_;
    LONG window_;
};

// What both 1.1 requests are given besides their items: the host's window as hWnd (so that the
// menu has the owner the direct calls give it), the point in that window's client pixels, and
// the shell's explorer form of the menu, as the direct calls ask for it; no items of the host's.
struct ShowOptions {
    ShowOptions(HWND owner, POINT clientPoint);

    double x;
    double y;
    VARIANT window;
    ShellMenuOptions options;
    VARIANT noHostItems;
};

// One ShowMenu request for the paths, given as a Variant holding the string array.
class ShowMenuRequest {
  public:
    ShowMenuRequest(const PathSafeArray& paths, HWND owner, POINT clientPoint);

    HRESULT Run(_ShellContext2* object) const;

  private:
    VARIANT paths_;  // borrows the array, never cleared
    ShowOptions show_;
};

// One ShowFolderMenu request: the folder's own menu.
class ShowFolderMenuRequest {
  public:
    ShowFolderMenuRequest(const std::wstring& folder, HWND owner, POINT clientPoint);
    ~ShowFolderMenuRequest();
    ShowFolderMenuRequest(const ShowFolderMenuRequest&) = delete;
    ShowFolderMenuRequest& operator=(const ShowFolderMenuRequest&) = delete;

    HRESULT Run(_ShellContext2* object) const;

  private:
    BSTR folder_;
    ShowOptions show_;
};

}  // namespace kelvo::bench
