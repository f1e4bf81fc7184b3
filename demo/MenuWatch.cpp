// SPDX-License-Identifier: MIT
// Menu watching with synthesised input; all waits poll briefly and are bounded.
#include "MenuWatch.h"

namespace kelvo::demo {
namespace {

// Polls the top-level windows until a visible menu with the wanted owner appears, then reads its
// items through the menu handle that window returns. Each poll passes its criteria and result to
// the enumeration callback in one struct on the stack. Key presses name no window, so the menu
// must already be receiving keyboard input when they are sent.
constexpr DWORD kPollMs = 20;

struct Search {
    DWORD process;
    MenuOwner owner;
    HWND found;
};

BOOL CALLBACK FindMenuOf(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    const bool ours = process == search.process;
    // For OtherProcess the right side is false, so a window matches when its process differs.
    if (ours == (search.owner == MenuOwner::ThisProcess) && lstrcmpW(className, L"#32768") == 0 &&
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

}  // namespace

HWND WaitForMenuWindow(DWORD timeoutMs, HANDLE stop, MenuOwner owner) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // The search runs before the deadline is checked, so a timeout of 0 still looks once.
    do {
        Search search{GetCurrentProcessId(), owner, nullptr};
        EnumWindows(FindMenuOf, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (stop) {
            // Waiting on the event doubles as the poll's pause, so setting it ends the wait at
            // once.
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

void PressKey(WORD virtualKey) {
    SendKey(virtualKey, 0);
    SendKey(virtualKey, KEYEVENTF_KEYUP);
}

}  // namespace kelvo::demo
