// SPDX-License-Identifier: MIT
// The 1.1 and 1.2 requests' shared arguments read and judged, each mistake raised as its
// automation error; the point converted from twips (or taken in pixels, or the cursor's) and
// made relative to the screen.
#include "RequestArguments.h"

#include "CommandFlags.h"
#include "ErrorInfo.h"
#include "MenuArguments.h"
#include "Platform.h"
#include "Twips.h"

namespace kelvo {

namespace {

// Twips to pixels for one axis: the coordinate in pixels, client-relative.
HRESULT ToPixels(double twips, HRESULT (Platform::*readTwipsPerPixel)(double*), LONG* pixels) {
    double twipsPerPixel = 0;
    const HRESULT read = (CurrentPlatform().*readTwipsPerPixel)(&twipsPerPixel);
    if (FAILED(read)) return read;
    const core::Fallible<int32_t> converted = core::TwipsToPixels(twips, twipsPerPixel);
    if (converted.Failed()) return RaiseAutomationError(converted.error);
    *pixels = converted.value;
    return S_OK;
}

// The 1.1 point in screen pixels: the cursor's, or the caller's in pixels or twips, relative to
// the host window's client area (to the screen without one).
HRESULT RequestPoint(double x, double y, uint32_t options, HWND hostWindow, POINT* point) {
    Platform& platform = CurrentPlatform();
    if (options & core::MenuOptionAtCursor) {
        if (platform.GetCursorPos(point)) return S_OK;
        const DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    if (options & core::MenuOptionPixels) {
        const core::Fallible<int32_t> px = core::RoundToInt32(x);
        const core::Fallible<int32_t> py = core::RoundToInt32(y);
        if (px.Failed()) return RaiseAutomationError(px.error);
        if (py.Failed()) return RaiseAutomationError(py.error);
        *point = POINT{px.value, py.value};
    } else {
        HRESULT result = ToPixels(x, &Platform::ScreenTwipsPerPixelX, &point->x);
        if (FAILED(result)) return result;
        result = ToPixels(y, &Platform::ScreenTwipsPerPixelY, &point->y);
        if (FAILED(result)) return result;
    }
    if (hostWindow) platform.ClientToScreen(hostWindow, point);
    return S_OK;
}

}  // namespace

// The options and the host's items, which every 1.1 and 1.2 request reads first.
HRESULT ReadMenuContent(LONG options, const VARIANT& hostItems, SharedArguments* shared,
                        HeldKeysRead keys) {
    // Shift is read as the request begins, when the user asked for the menu.
    shared->shiftHeld =
        keys == HeldKeysRead::AsRequestBegins && MenuVerbsOfHeldKeys() == MenuVerbs::Extended;
    shared->verbs = shared->shiftHeld ? MenuVerbs::Extended : MenuVerbs::Normal;
    const core::ArgumentProblem optionProblem = core::CheckMenuOptions(options);
    if (optionProblem != core::ArgumentProblem::None) return RaiseArgumentError(optionProblem);
    shared->options = static_cast<uint32_t>(options);
    // A host that builds its menu ahead of time cannot hold Shift: it asks for the verbs instead.
    if (shared->options & core::MenuOptionExtendedVerbs) shared->verbs = MenuVerbs::Extended;
    return ReadStringList(hostItems, core::StringListRole::HostItems, &shared->hostItems);
}

HRESULT ReadSharedArguments(double x, double y, const VARIANT& hWnd, LONG options,
                            const VARIANT& hostItems, SharedArguments* shared) {
    HRESULT result = ReadMenuContent(options, hostItems, shared);
    if (FAILED(result)) return result;
    result = ReadOwnerWindow(hWnd, &shared->hostWindow);
    if (FAILED(result)) return result;
    return RequestPoint(x, y, shared->options, shared->hostWindow, &shared->point);
}

HRESULT ReadVerbRequest(LONG options, const VARIANT& hWnd, BSTR verb, SharedArguments* shared) {
    VARIANT noHostItems;
    VariantInit(&noHostItems);
    HRESULT result = ReadMenuContent(options, noHostItems, shared);
    if (FAILED(result)) return result;
    result = ReadOptionalOwnerWindow(hWnd, &shared->hostWindow);
    if (FAILED(result)) return result;
    if (SysStringLen(verb) == 0) return RaiseArgumentError(core::ArgumentProblem::VerbMissing);
    return S_OK;
}

// The request as the options describe it, exclusive while its menu is up; the caller adds the
// folder and its items.
MenuRequest RequestOf(const SharedArguments& shared, MenuObserver* observer) {
    const uint32_t options = shared.options;
    MenuRequest request;
    request.screenPoint = shared.point;
    request.queryFlags = QueryFlagsFor(options & core::MenuOptionExplore,
                                       options & core::MenuOptionRename, shared.verbs);
    request.newTabItem = options & core::MenuOptionNewTab;
    request.burnItem = options & core::MenuOptionBurn;
    request.hostItems = HostItemTexts{shared.hostItems.Texts(), shared.hostItems.Count()};
    request.renameByHost = options & core::MenuOptionRename;
    request.withholdRename = !request.renameByHost;
    request.exclusive = true;
    request.observer = observer;
    return request;
}

HRESULT ReadRequestPlace(double x, double y, const VARIANT& hWnd, LONG options,
                         const VARIANT& hostItems, HWND* window, POINT* screenPoint) {
    SharedArguments shared;
    const HRESULT result = ReadSharedArguments(x, y, hWnd, options, hostItems, &shared);
    if (FAILED(result)) return result;
    *window = shared.hostWindow;
    *screenPoint = shared.point;
    return S_OK;
}

HRESULT ReadTwipsPlace(float x, float y, HWND window, POINT* screenPoint) {
    POINT point = {};
    HRESULT result = ToPixels(x, &Platform::ScreenTwipsPerPixelX, &point.x);
    if (FAILED(result)) return result;
    result = ToPixels(y, &Platform::ScreenTwipsPerPixelY, &point.y);
    if (FAILED(result)) return result;
    CurrentPlatform().ClientToScreen(window, &point);
    *screenPoint = point;
    return S_OK;
}

}  // namespace kelvo
