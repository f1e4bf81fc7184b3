// SPDX-License-Identifier: MIT
// The component's 1.2 requests as a late-bound client makes them (a script, a VBA or .NET dynamic
// caller): every call through IDispatch::Invoke, with the DISPIDs that GetIDsOfNames gave resolved
// once, before anything is measured, as such a client caches them. Also what one property read
// costs that way, so that a host can tell what a large menu costs.
#pragma once

#include <windows.h>

#include <string>

#include "BenchHost.h"
#include "ComShellMenu.h"

namespace kelvo::bench {

// The DISPIDs of the names a reading of the menu and a request by verb use.
struct LateBoundIds {
    DISPID getMenu = DISPID_UNKNOWN;     // _ShellContext3.GetMenu
    DISPID invokeVerb = DISPID_UNKNOWN;  // _ShellContext3.InvokeVerb
    DISPID items = DISPID_UNKNOWN;       // ShellMenu.Items
    DISPID count = DISPID_UNKNOWN;       // ShellMenuItems.Count
    DISPID item = DISPID_UNKNOWN;        // ShellMenuItems.Item
    DISPID text = DISPID_UNKNOWN;        // ShellMenuItem.Text
    DISPID verb = DISPID_UNKNOWN;        // ShellMenuItem.Verb
    DISPID enabled = DISPID_UNKNOWN;     // ShellMenuItem.Enabled
};

// The names resolved by GetIDsOfNames: the object's own, then those of the objects of one menu it
// builds for `paths` with `options`. False (and a message) when any name is missing or the menu
// has no item.
bool ResolveLateBoundIds(IDispatch* context, const PathSafeArray& paths, LONG options,
                         LateBoundIds* ids);

// GetMenu(Paths, Options), its Items, their Count, and for each top-level item Items.Item(i) and
// the item's Text, Verb and Enabled, every one by IDispatch::Invoke; every object and string
// released before it returns, so that the menu is destroyed inside the request as the direct
// calls destroy theirs.
class LateBoundMenuReading {
  public:
    LateBoundMenuReading(IDispatch* context, const LateBoundIds& ids, const PathSafeArray& paths,
                         LONG options);

    HRESULT Run(MenuSummary* read) const;

  private:
    IDispatch* context_;
    LateBoundIds ids_;
    VARIANT paths_;  // borrows the array, never cleared
    LONG options_;
};

// InvokeVerb(Paths, Verb, hWnd, Options) by IDispatch::Invoke, the host's window as hWnd.
class LateBoundVerbRequest {
  public:
    LateBoundVerbRequest(IDispatch* context, const LateBoundIds& ids, const PathSafeArray& paths,
                         const wchar_t* verb, HWND owner, LONG options);
    ~LateBoundVerbRequest();
    LateBoundVerbRequest(const LateBoundVerbRequest&) = delete;
    LateBoundVerbRequest& operator=(const LateBoundVerbRequest&) = delete;

    HRESULT Run() const;

  private:
    IDispatch* context_;
    DISPID invokeVerb_;
    VARIANT paths_;  // borrows the array, never cleared
    BSTR verb_;
    LONG window_;
    LONG options_;
};

// What one read of a kept menu's objects costs, per call (the median over batches), for the
// menu of the first file of `folder`: the three properties a host's menu needs by
// IDispatch::Invoke, Items.Item(i) by Invoke, GetIDsOfNames of one name (what a client that
// caches nothing adds to each read), and the same Text through the v-table for scale. Writes a
// table to `outPath`; 0 when every call succeeded.
int MeasureReadCosts(const std::wstring& folder, const wchar_t* outPath);

}  // namespace kelvo::bench
