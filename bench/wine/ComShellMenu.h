// SPDX-License-Identifier: MIT
// The component side of the benchmark: a ShellContext object created by its ProgID, as a host
// creates it, and the request it makes of it.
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

}  // namespace kelvo::bench
