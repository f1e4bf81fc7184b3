// SPDX-License-Identifier: MIT
// Subclassing the host's window around the menu display. The window itself remembers its previous
// procedure in the "OldWndProc" property, so a nested request on the same window sees the outer
// one's mark. The request's guard also keeps the procedure in the thread's ModuleState while it
// lasts: under Wine every property call is a round trip to the Wine server, and the menu loop
// sends the window several messages per request. Any message that the guard's entry cannot
// answer for certain reads the property as before.
#include "mWndProc.h"

#include <cstdint>

#include "FailureMessage.h"
#include "ModuleState.h"
#include "MenuTracking.h"
#include "mMenuDefs.h"
#include "Platform.h"

namespace kelvo {
namespace {

constexpr char OldWndProcProperty[] = "OldWndProc";
// Never set by the component: a host may keep it on its window, and a successful restore clears it.
constexpr char ObjectPtrProperty[] = "ObjectPtr";
constexpr char ComponentName[] = "KelvoShellContext";

// The previous procedure as the window's property holds it; null when the property is absent.
WNDPROC StoredPreviousProcedure(HWND window) {
    return reinterpret_cast<WNDPROC>(CurrentPlatform().GetPropA(window, OldWndProcProperty));
}

// The procedure at its full width: in the 64-bit edition it lies above 4 GB.
LONG_PTR ProcedureAsLongPtr(WNDPROC procedure) { return reinterpret_cast<LONG_PTR>(procedure); }

// Shows the failure message box and waits for the user to close it. None of the steps before it
// can raise an error of the component's own (they allocate nothing), so the report always carries
// number 0 and no description: the refusal was signalled by a platform result alone. The box has
// no owner: the window that could not be subclassed may name no window, or one of another
// process, whose input the box must not get tied to.
void ReportSubclassFailure(HWND window) {
    char text[64];
    core::FormatSubclassFailureMessage(static_cast<int32_t>(reinterpret_cast<intptr_t>(window)), 0,
                                       "", text, sizeof text);
    CurrentPlatform().MessageBoxA(nullptr, text, ComponentName, MB_OK | MB_ICONEXCLAMATION);
}

// Hands a menu message to the handler of the thread's menu being shown, if any, through the menu
// that owns it; S_FALSE when no menu is up.
HRESULT SendToShownMenu(ModuleState* state, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT* answer) {
    ShownMenu* shown = state ? state->shownMenu : nullptr;
    if (!shown || !shown->menu) return S_FALSE;
    return shown->menu->SendHandlerMessage(message, wParam, lParam, answer);
}

// SubclassWindow's work; `installed` receives the replaced procedure when this call installed the
// replacement, and stays null when the window was marked already or the install failed.
bool Subclass(HWND window, WNDPROC replacement, WNDPROC* installed) {
    Platform& platform = CurrentPlatform();
    *installed = nullptr;
    if (StoredPreviousProcedure(window)) return true;

    const LONG_PTR previous =
        platform.SetWindowLongPtrA(window, GWLP_WNDPROC, ProcedureAsLongPtr(replacement));
    if (previous != 0 &&
        platform.SetPropA(window, OldWndProcProperty, reinterpret_cast<HANDLE>(previous))) {
        *installed = reinterpret_cast<WNDPROC>(previous);
        return true;
    }

    // Without the property nothing could find the way back, so the window keeps its own procedure.
    if (previous != 0) platform.SetWindowLongPtrA(window, GWLP_WNDPROC, previous);
    ReportSubclassFailure(window);
    return false;
}

void ForgetOwnSubclass(ModuleState* state, HWND window) {
    if (state && state->ownSubclass.window == window) state->ownSubclass = OwnSubclass{};
}

// Where a message for `window` goes on to. The guard's entry answers only while the replacement
// is still the window's procedure: once other code has installed its own procedure or put the
// window's back, only the property can say what holds.
WNDPROC PreviousProcedure(const ModuleState* state, HWND window) {
    if (state && window && state->ownSubclass.window == window) {
        const OwnSubclass& own = state->ownSubclass;
        if (!own.marked) return own.previous;  // nothing else knows the way back
        if (CurrentPlatform().GetWindowLongPtrA(window, GWLP_WNDPROC) ==
            ProcedureAsLongPtr(&MenuOwnerWndProc)) {
            return own.previous;
        }
    }
    return StoredPreviousProcedure(window);
}

// The guard's entry for `window` when it is an unmarked subclass; null otherwise.
const OwnSubclass* UnmarkedSubclassOf(const ModuleState* state, HWND window) {
    if (!state || !window || state->ownSubclass.window != window) return nullptr;
    return state->ownSubclass.marked ? nullptr : &state->ownSubclass;
}

// Puts an unmarked subclass's procedure back. Should the system refuse, the way back goes onto
// the window as the 1.0 subclass's mark, where the replacement procedure and the window's
// WM_DESTROY find it, and the component's code stays loaded for good.
void RestoreUnmarked(ModuleState* state, HWND window, WNDPROC previous) {
    Platform& platform = CurrentPlatform();
    ForgetOwnSubclass(state, window);
    if (platform.SetWindowLongPtrA(window, GWLP_WNDPROC, ProcedureAsLongPtr(previous)) != 0) {
        return;
    }
    platform.SetPropA(window, OldWndProcProperty, reinterpret_cast<HANDLE>(previous));
    platform.PinComponentModule();
}

}  // namespace

bool SubclassWindow(HWND window, WNDPROC replacement) {
    WNDPROC installed;
    return Subclass(window, replacement, &installed);
}

bool UnsubclassWindow(HWND window) {
    Platform& platform = CurrentPlatform();
    const WNDPROC previous = StoredPreviousProcedure(window);
    if (!previous) return false;
    // When putting the procedure back fails, the properties stay so that a later restore (or the
    // window's WM_DESTROY) can try again.
    if (platform.SetWindowLongPtrA(window, GWLP_WNDPROC, ProcedureAsLongPtr(previous)) == 0) {
        return false;
    }
    platform.RemovePropA(window, OldWndProcProperty);
    platform.RemovePropA(window, ObjectPtrProperty);
    return true;
}

ScopedSubclass::ScopedSubclass(ModuleState& state, HWND window, Kind kind)
    : state_(state), window_(window), kind_(kind) {
    if (kind == Kind::Unmarked) {
        Platform& platform = CurrentPlatform();
        const LONG_PTR replacement = ProcedureAsLongPtr(&MenuOwnerWndProc);
        // A replacement left by an earlier failed restore serves as it is: installing it over
        // itself would make it its own previous procedure.
        if (platform.GetWindowLongPtrA(window_, GWLP_WNDPROC) == replacement) {
            subclassed_ = true;
            return;
        }
        const LONG_PTR previous = platform.SetWindowLongPtrA(window_, GWLP_WNDPROC, replacement);
        if (previous == 0) return;
        state_.ownSubclass = OwnSubclass{window_, reinterpret_cast<WNDPROC>(previous), false};
        subclassed_ = true;
        return;
    }
    WNDPROC installed;
    subclassed_ = Subclass(window_, MenuOwnerWndProc, &installed);
    // Only a subclass of the guard's own: a window marked before belongs to an outer request or
    // to other code, which may restore it without this thread's knowledge.
    if (!installed) return;
    state_.ownSubclass = OwnSubclass{window_, installed};
}

ScopedSubclass::~ScopedSubclass() {
    if (kind_ == Kind::Unmarked) {
        // Nothing when the guard installed nothing, or the window was destroyed meanwhile.
        if (const OwnSubclass* own = UnmarkedSubclassOf(&state_, window_)) {
            RestoreUnmarked(&state_, window_, own->previous);
        }
        return;
    }
    const bool restored = UnsubclassWindow(window_);
    // The entry never outlives the guard, so it can never name a window handle used again.
    ForgetOwnSubclass(&state_, window_);
    // A failed restore leaves the mark, and with it the replacement procedure, on the window.
    if (!restored && StoredPreviousProcedure(window_)) CurrentPlatform().PinComponentModule();
}

LRESULT CALLBACK MenuOwnerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Platform& platform = CurrentPlatform();
    // The one place that finds the state through its thread: no request calls a window procedure,
    // so none can hand it the state of its own.
    ModuleState* const state = CurrentModuleState();
    switch (message) {
        case WM_DESTROY:
            // The window's own procedure sees its destruction first; then the window leaves with
            // its own procedure in place, so WM_NCDESTROY and later never reach this module.
            if (const OwnSubclass* own = UnmarkedSubclassOf(state, window)) {
                const WNDPROC previous = own->previous;
                platform.CallWindowProcA(previous, window, message, wParam, lParam);
                RestoreUnmarked(state, window, previous);
                return 0;
            }
            platform.CallWindowProcA(StoredPreviousProcedure(window), window, message, wParam,
                                     lParam);
            if (UnsubclassWindow(window)) ForgetOwnSubclass(state, window);
            return 0;
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_INITMENUPOPUP:
            // The window's answer stays the host's, so the handler's result changes nothing.
            SendToShownMenu(state, message, wParam, lParam, nullptr);
            break;
        case WM_MENUSELECT:
            if (state && state->shownMenu) ReportMenuSelect(*state->shownMenu, wParam, lParam);
            break;
        case WM_MENUCHAR: {
            // A character typed in the menu may choose an item the handler draws itself (it has
            // no text, so no accelerator): the handler's answer is the window's once it took it.
            LRESULT answer = 0;
            if (SendToShownMenu(state, WM_MENUCHAR, wParam, lParam, &answer) == S_OK) {
                return answer;
            }
            break;
        }
        default:
            break;
    }
    // Looked up only now: a nested request or the handler may have restored the window meanwhile.
    return platform.CallWindowProcA(PreviousProcedure(state, window), window, message, wParam,
                                    lParam);
}

ScopedOwnWindow::ScopedOwnWindow() {
    // A system class, so that the module registers none (a class would outlive an unloaded DLL);
    // the subclass gives it the component's procedure. A pop-up that is never shown, with no
    // taskbar button.
    window_ = CurrentPlatform().CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", ComponentName, WS_POPUP,
                                                0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!window_) {
        const DWORD error = GetLastError();
        failure_ = error ? HRESULT_FROM_WIN32(error) : E_FAIL;
        return;
    }
    CurrentPlatform().SetForegroundWindow(window_);
}

ScopedOwnWindow::~ScopedOwnWindow() {
    if (window_) CurrentPlatform().DestroyWindow(window_);
}

}  // namespace kelvo
