// SPDX-License-Identifier: MIT
// What the 1.1 and 1.2 requests read alike before their items: the options, the host's items, the
// keys held, the owner window and the point in screen pixels; and the request they describe.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <cstdint>

#include "MenuObserver.h"
#include "mArguments.h"
#include "mMenuDefs.h"

namespace kelvo {

// What both 1.1 entry points read alike: the options, the host's items, the owner and the point.
struct SharedArguments {
    MenuVerbs verbs = MenuVerbs::Normal;
    bool shiftHeld = false;  // as the request began
    uint32_t options = 0;
    StringList hostItems{true};
    HWND hostWindow = nullptr;
    POINT point{};
};

// Whether a request reads the keys held as it begins: the requests that show a menu or carry out a
// command do, as the user asked for them with the keys as they are; a menu built as data does not,
// since it may be built ahead of time, and depends on its arguments alone (smoExtendedVerbs asks
// for what Shift would).
enum class HeldKeysRead { AsRequestBegins, Never };

// The options and the host's items, which every 1.1 and 1.2 request reads first.
HRESULT ReadMenuContent(LONG options, const VARIANT& hostItems, SharedArguments* shared,
                        HeldKeysRead keys = HeldKeysRead::AsRequestBegins);

// The options, the host's items, the owner (hWnd: 0 or a window of this process) and the point.
HRESULT ReadSharedArguments(double x, double y, const VARIANT& hWnd, LONG options,
                            const VARIANT& hostItems, SharedArguments* shared);

// What a request by verb reads before its items: the options, the window and the verb.
HRESULT ReadVerbRequest(LONG options, const VARIANT& hWnd, BSTR verb, SharedArguments* shared);

// The request as the options describe it, exclusive while its menu is up; the caller adds the
// folder and its items.
MenuRequest RequestOf(const SharedArguments& shared, MenuObserver* observer);

// For the isolating class, which shows the menu in another process: the place of a 1.1 request
// read in the host's process exactly as ShowMenu and ShowFolderMenu read it (the options and the
// host's items judged, hWnd as the owner, 0 or a window of this process), with the point in
// screen pixels (the cursor's for smoAtCursor); the same raised errors.
HRESULT ReadRequestPlace(double x, double y, const VARIANT& hWnd, LONG options,
                         const VARIANT& hostItems, HWND* window, POINT* screenPoint);
// The 1.0 call's point, twips relative to `window`'s client area, in screen pixels.
HRESULT ReadTwipsPlace(float x, float y, HWND window, POINT* screenPoint);

}  // namespace kelvo
