// SPDX-License-Identifier: MIT
// Menu watching with synthesised input; all waits poll briefly and are bounded.
#include "MenuWatch.h"

#include <cwctype>

namespace kelvo::demo {
namespace {

constexpr DWORD kPollMs = 20;

struct Search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindOurMenu(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search.process && lstrcmpW(className, L"#32768") == 0 &&
        IsWindowVisible(window)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

void SendKey(WORD virtualKey, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

void SendMouse(DWORD flags, LONG x, LONG y) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

}  // namespace

HWND WaitForMenuWindow(DWORD timeoutMs, HANDLE stop) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    do {
        Search search{GetCurrentProcessId(), nullptr};
        EnumWindows(FindOurMenu, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (stop) {
            if (WaitForSingleObject(stop, kPollMs) == WAIT_OBJECT_0) return nullptr;
        } else {
            Sleep(kPollMs);
        }
    } while (GetTickCount64() < deadline);
    return nullptr;
}

std::vector<std::wstring> MenuItemTexts(HWND menuWindow) {
    std::vector<std::wstring> texts;
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    if (!menu) return texts;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        wchar_t text[256] = L"";
        GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
        texts.push_back(text);
    }
    return texts;
}

wchar_t AcceleratorOf(const std::wstring& text) {
    for (size_t index = 0; index + 1 < text.size(); ++index) {
        if (text[index] != L'&') continue;
        if (text[index + 1] != L'&') return static_cast<wchar_t>(std::towupper(text[index + 1]));
        ++index;  // "&&" is a literal ampersand
    }
    return 0;
}

void PressKey(WORD virtualKey) {
    SendKey(virtualKey, 0);
    SendKey(virtualKey, KEYEVENTF_KEYUP);
}

void RightClickAt(POINT screenPoint) {
    // Absolute mouse coordinates run from 0 to 65535 across the primary screen.
    const LONG x = MulDiv(screenPoint.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
    const LONG y = MulDiv(screenPoint.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x, y);
    SendMouse(MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_ABSOLUTE, x, y);
    SendMouse(MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_ABSOLUTE, x, y);
}

}  // namespace kelvo::demo
