// SPDX-License-Identifier: MIT
// The real platform: each operation forwards to the system.
#include "Platform.h"

namespace kelvo {

// Passes window, menu and shell operations on to the system functions of the same names, and adds
// small services of its own: the screen's scale in twips and pinning the module in memory. Code
// that asks CurrentPlatform for its platform gets the real one unless a ScopedPlatform has put a
// replacement in the shared pointer. The leading :: in the forwarding calls matters, since the
// bare name would find the member function itself.
HRESULT Platform::SHGetDesktopFolder(IShellFolder** folder) { return ::SHGetDesktopFolder(folder); }
HRESULT Platform::SHGetMalloc(IMalloc** allocator) { return ::SHGetMalloc(allocator); }

namespace {
constexpr double TwipsPerInch = 1440.0;

// The axis is the GetDeviceCaps index to read. The result is 1440 divided by the dots per inch, so
// 96 gives 15 and 144 gives 10. The output is written only on success.
HRESULT ScreenTwipsPerPixel(int axis, double* twipsPerPixel) {
    HDC screen = ::GetDC(nullptr);
    if (!screen) {
        // A failure must never read as S_OK, which HRESULT_FROM_WIN32 makes of a last error of 0.
        const DWORD error = ::GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    const int dotsPerInch = ::GetDeviceCaps(screen, axis);
    ::ReleaseDC(nullptr, screen);
    // Refused before the division, which would otherwise yield infinity or a negative scale. The
    // device context has already been released, so this return leaks nothing.
    if (dotsPerInch <= 0) return E_FAIL;
    *twipsPerPixel = TwipsPerInch / dotsPerInch;
    return S_OK;
}
}  // namespace

HRESULT Platform::ScreenTwipsPerPixelX(double* twipsPerPixel) {
    return ScreenTwipsPerPixel(LOGPIXELSX, twipsPerPixel);
}
HRESULT Platform::ScreenTwipsPerPixelY(double* twipsPerPixel) {
    return ScreenTwipsPerPixel(LOGPIXELSY, twipsPerPixel);
}

BOOL Platform::ClientToScreen(HWND window, POINT* point) { return ::ClientToScreen(window, point); }
// In a 32-bit build the Windows headers define this name as a macro for SetWindowLongA, which
// renames the method and the call inside it alike.
LONG_PTR Platform::SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    return ::SetWindowLongPtrA(window, index, value);
}
LONG_PTR Platform::GetWindowLongPtrA(HWND window, int index) {
    return ::GetWindowLongPtrA(window, index);
}
LRESULT Platform::CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                                  LPARAM lParam) {
    // A window procedure read from a window may be a special handle instead of a code address, so
    // it has to be called through this function and not directly.
    return ::CallWindowProcA(procedure, window, message, wParam, lParam);
}
HANDLE Platform::GetPropA(HWND window, LPCSTR name) { return ::GetPropA(window, name); }
BOOL Platform::SetPropA(HWND window, LPCSTR name, HANDLE value) {
    return ::SetPropA(window, name, value);
}
HANDLE Platform::RemovePropA(HWND window, LPCSTR name) { return ::RemovePropA(window, name); }
int Platform::MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT style) {
    return ::MessageBoxA(owner, text, title, style);
}
BOOL Platform::IsWindow(HWND window) { return ::IsWindow(window); }
DWORD Platform::GetWindowThreadProcessId(HWND window, DWORD* processId) {
    return ::GetWindowThreadProcessId(window, processId);
}
HWND Platform::CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x,
                               int y, int width, int height, HWND parent, HMENU menu,
                               HINSTANCE instance, void* parameter) {
    return ::CreateWindowExA(exStyle, className, title, style, x, y, width, height, parent, menu,
                             instance, parameter);
}
BOOL Platform::DestroyWindow(HWND window) { return ::DestroyWindow(window); }
BOOL Platform::SetForegroundWindow(HWND window) { return ::SetForegroundWindow(window); }
BOOL Platform::GetCursorPos(POINT* point) { return ::GetCursorPos(point); }
SHORT Platform::GetKeyState(int virtualKey) { return ::GetKeyState(virtualKey); }
void Platform::PinComponentModule() {
    // Any address inside this module names it; the platform is linked into the component.
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCSTR>(&CurrentPlatform), &module);
}

HMENU Platform::CreatePopupMenu() { return ::CreatePopupMenu(); }
BOOL Platform::InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
    return ::InsertMenuItemA(menu, item, byPosition, info);
}
BOOL Platform::InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    return ::InsertMenuItemW(menu, item, byPosition, info);
}
BOOL Platform::TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                              const RECT* ignored) {
    // With TPM_RETURNCMD the BOOL carries the chosen command's identifier, so it is handed back
    // unchanged and not reduced to true or false.
    return ::TrackPopupMenu(menu, flags, x, y, reserved, owner, ignored);
}
BOOL Platform::GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info) {
    return ::GetMenuItemInfoA(menu, item, byPosition, info);
}
BOOL Platform::GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    return ::GetMenuItemInfoW(menu, item, byPosition, info);
}
BOOL Platform::DestroyMenu(HMENU menu) { return ::DestroyMenu(menu); }
int Platform::GetMenuItemCount(HMENU menu) { return ::GetMenuItemCount(menu); }
// The identifier comes back as UINT, so the system's -1 for an item that opens a submenu reads as
// 0xFFFFFFFF.
UINT Platform::GetMenuItemID(HMENU menu, int position) { return ::GetMenuItemID(menu, position); }
BOOL Platform::DeleteMenu(HMENU menu, UINT item, UINT flags) {
    return ::DeleteMenu(menu, item, flags);
}

namespace {
Platform realPlatform;
// Initialized with a constant address, so it is already set when constructors of other static
// objects run.
Platform* currentPlatform = &realPlatform;
}  // namespace

Platform& CurrentPlatform() { return *currentPlatform; }

// The old pointer is saved before the body overwrites it. The replacement is not owned and must
// outlive this object. Scopes nest when they end in reverse order: with A then B installed, ending
// B brings back A, and ending A the real platform.
ScopedPlatform::ScopedPlatform(Platform& replacement) : previous_(currentPlatform) {
    currentPlatform = &replacement;
}
ScopedPlatform::~ScopedPlatform() { currentPlatform = previous_; }

}  // namespace kelvo
