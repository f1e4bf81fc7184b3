// SPDX-License-Identifier: MIT
// XServerKeys: xdotool started as a Unix program from inside Wine, which passes it the
// process's environment, $DISPLAY among it.
#include "XServerKeys.h"

namespace kelvo::testing {
namespace {

// Where Debian puts xdotool, and where a user's own build goes; seen from Wine's Z: drive.
constexpr const wchar_t* kXdotoolPaths[] = {L"Z:\\usr\\bin\\xdotool",
                                            L"Z:\\usr\\local\\bin\\xdotool"};

// The keysym names of the modifiers that tests hold.
const wchar_t* KeysymOf(WORD virtualKey) {
    switch (virtualKey) {
        case VK_SHIFT:
        case VK_LSHIFT:
            return L"Shift_L";
        case VK_CONTROL:
        case VK_LCONTROL:
            return L"Control_L";
        case VK_MENU:
        case VK_LMENU:
            return L"Alt_L";
        default:
            return nullptr;
    }
}

// Wine's X11 driver names the X window behind each of its top-level windows in this property.
ULONG_PTR XWindowOf(HWND window) {
    const HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    return root ? reinterpret_cast<ULONG_PTR>(GetPropW(root, L"__wine_x11_whole_window")) : 0;
}

// Whether any window of this process is one of Wine's X11 driver.
bool UnderWineX11() {
    struct Search {
        static BOOL CALLBACK Visit(HWND window, LPARAM found) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && XWindowOf(window) != 0) {
                *reinterpret_cast<bool*>(found) = true;
                return FALSE;
            }
            return TRUE;
        }
    };
    bool found = false;
    EnumWindows(&Search::Visit, reinterpret_cast<LPARAM>(&found));
    return found;
}

const wchar_t* XdotoolPath() {
    for (const wchar_t* path : kXdotoolPaths) {
        if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return path;
    }
    return nullptr;
}

XServerKey RunXdotool(const std::wstring& arguments, std::wstring* message) {
    const wchar_t* program = XdotoolPath();
    if (!program) {
        *message =
            L"xdotool is not installed (make deps installs it): a key held for a test "
            L"must be held in the X server under Wine";
        return XServerKey::Failed;
    }
    std::wstring commandLine = std::wstring(L"\"") + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        *message = L"xdotool could not start, error " + std::to_wstring(GetLastError());
        return XServerKey::Failed;
    }
    // Wine gives no handles for a Unix process; on Windows there would be none to close.
    if (started.hThread) CloseHandle(started.hThread);
    if (started.hProcess) CloseHandle(started.hProcess);
    return XServerKey::Sent;
}

}  // namespace

XServerKey PressInXServer(HWND window, WORD virtualKey, std::wstring* message) {
    const ULONG_PTR xWindow = XWindowOf(window);
    if (!xWindow) {
        if (!UnderWineX11()) return XServerKey::NoXServer;
        *message = L"the window that is to get the key has no X window";
        return XServerKey::Failed;
    }
    const wchar_t* keysym = KeysymOf(virtualKey);
    if (!keysym) return XServerKey::NotSupported;
    // The key goes to the window with the X server's focus, which is then this one; its
    // FocusIn and keymap notification come before the key, in the server's order.
    return RunXdotool(L"windowfocus --sync " + std::to_wstring(xWindow) + L" keydown " + keysym,
                      message);
}

XServerKey ReleaseInXServer(WORD virtualKey, std::wstring* message) {
    if (!UnderWineX11()) return XServerKey::NoXServer;
    const wchar_t* keysym = KeysymOf(virtualKey);
    if (!keysym) return XServerKey::NotSupported;
    return RunXdotool(std::wstring(L"keyup ") + keysym, message);
}

}  // namespace kelvo::testing
