// SPDX-License-Identifier: MIT
// MenuDriver: finds the menu and dialog windows of this process by class, reads menus across
// threads (menu handles are process-wide), and types at the menu's modal loop with SendInput.
#include "MenuDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "XServerKeys.h"

namespace kelvo::testing {
namespace {

constexpr DWORD PollMs = 10;
constexpr DWORD CloseTimeoutMs = 3000;
constexpr DWORD DialogTimeoutMs = 10000;
// A key whose effect has not shown by then is typed again. On a loaded machine (two Wine suites
// on two cores) a key can take several hundred milliseconds to reach the menu loop, and a key
// typed again too early arrives as well: one Down too many, or an Enter into the next menu.
constexpr DWORD KeyRetryMs = 1000;
// How long the highlight must stay put before Enter: a late Down still moves it within that.
constexpr DWORD HighlightSettleMs = 300;
constexpr int KeyAttempts = 3;
// How long a key that the menu's thread has not taken yet may still be on its way: a thread
// starved by a loaded machine takes it late, and only a key it never takes is typed again.
constexpr DWORD KeyArrivalMs = 10000;

// The helper thread's stop event: every wait on that thread ends early once it is set.
thread_local HANDLE stopEvent = nullptr;

bool Stopped() { return stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

// Polls `ready` until it holds, the time is up or the helper is stopped.
template <typename Ready>
bool WaitUntil(DWORD timeoutMs, Ready ready) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (ready()) return true;
        if (GetTickCount64() >= end || Stopped()) return false;
        Sleep(PollMs);
    }
}

// The key presses that the watched thread has taken from its queue (a keyboard hook of that
// thread counts them). A key is typed again only once the thread has taken the last one: a key
// typed while the first is still queued would arrive too, as one Down too many or an Enter into
// the next menu.
std::atomic<unsigned> keysTaken{0};

LRESULT CALLBACK CountTakenKey(int code, WPARAM key, LPARAM flags) {
    const bool pressed = (flags & 0x80000000) == 0;
    if (code == HC_ACTION && pressed) ++keysTaken;
    return CallNextHookEx(nullptr, code, key, flags);
}

// Watches the keys of a thread of this process while the helper drives its menu.
class KeyWatch {
  public:
    explicit KeyWatch(DWORD thread)
        : hook_(SetWindowsHookExW(WH_KEYBOARD, CountTakenKey, nullptr, thread)) {
        current = hook_ ? this : nullptr;
    }
    ~KeyWatch() {
        current = nullptr;
        if (hook_) UnhookWindowsHookEx(hook_);
    }
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;

    // The watch of the calling helper thread, or null (keys typed at another process).
    static KeyWatch* Current() { return current; }

  private:
    HHOOK hook_;
    static thread_local KeyWatch* current;
};
thread_local KeyWatch* KeyWatch::current = nullptr;

// Whether a key typed when keysTaken stood at `before` reached the watched thread in the end;
// false when no thread is watched.
bool KeyTaken(unsigned before) {
    if (!KeyWatch::Current()) return false;
    return WaitUntil(KeyArrivalMs, [&] { return keysTaken.load() != before; });
}

bool HasClass(HWND window, const char* className) {
    char name[32] = {};
    return GetClassNameA(window, name, sizeof name) > 0 && lstrcmpA(name, className) == 0;
}

bool IsOurs(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

// The visible top-level windows of this process with the class.
std::vector<HWND> VisibleWindowsOfClass(const char* className) {
    struct Search {
        const char* className;
        std::vector<HWND> found;
    } search{className, {}};
    struct Callback {
        static BOOL CALLBACK Visit(HWND window, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            if (IsWindowVisible(window) && IsOurs(window) && HasClass(window, s->className)) {
                s->found.push_back(window);
            }
            return TRUE;
        }
    };
    EnumWindows(&Callback::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HMENU MenuOfWindow(HWND window) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 1000, &result)) {
        return nullptr;
    }
    return reinterpret_cast<HMENU>(result);
}

int HighlightedIndex(HMENU menu) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        if (state != static_cast<UINT>(-1) && (state & MF_HILITE)) return i;
    }
    return -1;
}

void SendKey(WORD virtualKey, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

bool IsExtendedKey(WORD virtualKey) {
    switch (virtualKey) {
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_HOME:
        case VK_END:
            return true;
        default:
            return false;
    }
}

DWORD ExtendedKeyFlag(WORD virtualKey) {
    return IsExtendedKey(virtualKey) ? KEYEVENTF_EXTENDEDKEY : 0;
}

// Last resort for a menu that typed keys did not close: the menu loop reads the keys queued for
// the tracking thread's windows, the menu window among them.
void ForceMenusClosed() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (WaitForNoMenu(200)) return;
        TapKey(VK_ESCAPE);
    }
    for (HWND window : VisibleWindowsOfClass("#32768")) {
        PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    WaitForNoMenu(CloseTimeoutMs);
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += (c < 128) ? static_cast<char>(c) : '?';
    return out;
}

// Types `virtualKey` until `done` holds, a few times at most (a test may count on it to close one
// level of menus at a time); never again while the watched thread has not taken the last one.
template <typename Done>
bool TypeUntil(WORD virtualKey, Done done) {
    for (int attempt = 0; attempt < KeyAttempts; ++attempt) {
        const unsigned before = keysTaken.load();
        TapKey(virtualKey);
        if (WaitUntil(KeyRetryMs, done)) return true;
        if (KeyTaken(before) && WaitUntil(KeyRetryMs, done)) return true;
    }
    return false;
}

bool MenuClosed(HWND window) { return !IsWindow(window) || !IsWindowVisible(window); }

// Handles this thread's messages until its key state shows `virtualKey` held or up, as asked.
bool PumpUntilKeyState(WORD virtualKey, bool down) {
    return WaitUntil(CloseTimeoutMs, [&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return (GetKeyState(virtualKey) < 0) == down;
    });
}

}  // namespace

std::vector<MenuEntry> ReadMenuEntries(HMENU menu) {
    std::vector<MenuEntry> entries;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        if (!GetMenuItemInfoW(menu, i, TRUE, &info)) continue;
        MenuEntry entry;
        entry.id = info.wID;
        entry.subMenu = info.hSubMenu;
        entry.separator = (info.fType & MFT_SEPARATOR) != 0;
        if (!entry.separator && info.cch > 0) {
            std::wstring text(info.cch + 1, L'\0');
            info.dwTypeData = text.data();
            info.cch = static_cast<UINT>(text.size());
            if (GetMenuItemInfoW(menu, i, TRUE, &info)) {
                text.resize(info.cch);
                entry.text = std::move(text);
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::wstring> OpenMenu::Texts() const {
    std::vector<std::wstring> texts;
    for (const MenuEntry& entry : entries) texts.push_back(entry.text);
    return texts;
}

int OpenMenu::IndexOf(const std::wstring& text) const {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].separator && entries[i].text == text) return static_cast<int>(i);
    }
    return -1;
}

std::optional<OpenMenu> WaitForMenu(DWORD timeoutMs, HMENU other) {
    OpenMenu found;
    const bool appeared = WaitUntil(timeoutMs, [&] {
        for (HWND window : VisibleWindowsOfClass("#32768")) {
            HMENU menu = MenuOfWindow(window);
            if (menu && menu != other) {
                found.window = window;
                found.menu = menu;
                return true;
            }
        }
        return false;
    });
    if (!appeared) return std::nullopt;
    GetWindowRect(found.window, &found.screenRect);
    found.entries = ReadMenuEntries(found.menu);
    return found;
}

bool WaitForNoMenu(DWORD timeoutMs) {
    return WaitUntil(timeoutMs, [] { return VisibleWindowsOfClass("#32768").empty(); });
}

HWND TestOwnerWindow() {
    static const HWND window = [] {
        HWND made = CreateWindowExW(0, L"STATIC", L"kelvo test owner", WS_POPUP | WS_VISIBLE,
                                    TestOwnerOrigin.x, TestOwnerOrigin.y, 400, 300, nullptr,
                                    nullptr, nullptr, nullptr);
        if (made) SetForegroundWindow(made);
        return made;
    }();
    return window;
}

void ParkPointer() { SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, 0); }

namespace {
// As the program starts, before any test has shown a menu.
const bool pointerParked = (ParkPointer(), true);
}  // namespace

void TapKey(WORD virtualKey) {
    SendKey(virtualKey, ExtendedKeyFlag(virtualKey));
    SendKey(virtualKey, ExtendedKeyFlag(virtualKey) | KEYEVENTF_KEYUP);
}

HeldKey::HeldKey(WORD virtualKey) : key_(virtualKey) {
    HWND window = GetActiveWindow();
    if (!window) window = TestOwnerWindow();
    std::wstring message;
    const XServerKey held = PressInXServer(window, key_, &message);
    if (held == XServerKey::Failed) ADD_FAILURE() << "holding a key: " << Narrow(message);
    inXServer_ = held == XServerKey::Sent;
    if (!inXServer_) SendKey(key_, ExtendedKeyFlag(key_));
    seen_ = PumpUntilKeyState(key_, true);
}

HeldKey::~HeldKey() {
    std::wstring message;
    if (inXServer_ && ReleaseInXServer(key_, &message) == XServerKey::Sent &&
        PumpUntilKeyState(key_, false)) {
        return;
    }
    // Without the server, or where its release reached no window of Wine's.
    SendKey(key_, ExtendedKeyFlag(key_) | KEYEVENTF_KEYUP);
    PumpUntilKeyState(key_, false);
}

bool TypeKeyUntil(WORD virtualKey, const std::function<bool()>& done) {
    return TypeUntil(virtualKey, done);
}

bool HighlightEntry(const OpenMenu& menu, int index, DWORD timeoutMs) {
    if (index < 0 || index >= GetMenuItemCount(menu.menu)) return false;
    // Down from no highlight reaches the first selectable item; each further Down the next one,
    // skipping separators and wrapping at the end. Under Wine a typed key is now and then lost,
    // so a key that moved nothing is typed again; overshooting only means going round once more.
    // The menu takes the old item's highlight away before it gives the new one its own, so a
    // move read from this thread passes through no highlight at all: only a highlight on an item
    // counts as where a key left it (reading the gap as a move typed a Down too many).
    // The highlight counts as reached only once it has stayed on the entry for a while.
    const auto onAnItem = [&](int other) {
        const int now = HighlightedIndex(menu.menu);
        return now >= 0 && now != other;
    };
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    bool typed = false;
    while (GetTickCount64() < end && !Stopped()) {
        if (typed && HighlightedIndex(menu.menu) < 0)
            WaitUntil(KeyRetryMs, [&] { return onAnItem(-1); });
        const int before = HighlightedIndex(menu.menu);
        if (before == index) {
            const bool moved =
                WaitUntil(HighlightSettleMs, [&] { return HighlightedIndex(menu.menu) != index; });
            if (!moved) return true;
            continue;
        }
        const unsigned taken = keysTaken.load();
        TapKey(VK_DOWN);
        typed = true;
        if (!WaitUntil(KeyRetryMs, [&] { return onAnItem(before); }) && KeyTaken(taken)) {
            WaitUntil(KeyRetryMs, [&] { return onAnItem(before); });
        }
    }
    return HighlightedIndex(menu.menu) == index;
}

HWND WaitForDialog(DWORD timeoutMs) {
    HWND found = nullptr;
    WaitUntil(timeoutMs, [&] {
        const std::vector<HWND> dialogs = VisibleWindowsOfClass("#32770");
        found = dialogs.empty() ? nullptr : dialogs.front();
        return found != nullptr;
    });
    return found;
}

std::wstring DialogText(HWND dialog) {
    std::wstring text;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!HasClass(child, "Static")) continue;
        wchar_t buffer[1024] = {};
        if (GetWindowTextW(child, buffer, 1024) > 0) {
            if (!text.empty()) text += L"\r\n";
            text += buffer;
        }
    }
    return text;
}

void PressDialogButton(HWND dialog, int buttonId) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, buttonId)));
}

MenuDriver::Action MenuDriver::Dismiss() {
    return [](const OpenMenu& menu) {
        TypeUntil(VK_ESCAPE, [&] { return MenuClosed(menu.window); });
        return std::wstring();
    };
}

MenuDriver::Action MenuDriver::Choose(std::wstring text) {
    return [text = std::move(text)](const OpenMenu& menu) -> std::wstring {
        const int index = menu.IndexOf(text);
        if (index < 0) return L"no menu entry \"" + text + L"\"";
        if (!HighlightEntry(menu, index)) {
            return L"cannot highlight \"" + text + L"\" (entry " + std::to_wstring(index) +
                   L", highlighted " + std::to_wstring(HighlightedIndex(menu.menu)) +
                   L", foreground " + (IsOurs(GetForegroundWindow()) ? L"ours" : L"not ours") +
                   L")";
        }
        // Enter once more only while the menu still stands on the entry.
        for (int attempt = 0; attempt < KeyAttempts; ++attempt) {
            if (attempt > 0 && HighlightedIndex(menu.menu) != index) break;
            const unsigned before = keysTaken.load();
            TapKey(VK_RETURN);
            if (WaitUntil(KeyRetryMs, [&] { return MenuClosed(menu.window); })) break;
            if (KeyTaken(before) && WaitUntil(KeyRetryMs, [&] { return MenuClosed(menu.window); })) {
                break;
            }
        }
        return {};
    };
}

MenuDriver::Action MenuDriver::InSubmenu(std::wstring parentText, Action then) {
    return [parentText = std::move(parentText),
            then = std::move(then)](const OpenMenu& menu) -> std::wstring {
        const int index = menu.IndexOf(parentText);
        if (index < 0) return L"no menu entry \"" + parentText + L"\"";
        if (!HighlightEntry(menu, index)) return L"cannot highlight \"" + parentText + L"\"";
        std::optional<OpenMenu> sub;
        TypeUntil(VK_RIGHT, [&] { return (sub = WaitForMenu(0, menu.menu)).has_value(); });
        if (!sub) return L"the submenu of \"" + parentText + L"\" did not open";
        return then(*sub);
    };
}

MenuDriver::Action MenuDriver::ChooseInSubmenu(std::wstring parentText, std::wstring childText) {
    return InSubmenu(std::move(parentText), Choose(std::move(childText)));
}

MenuDriver::Action MenuDriver::ThenAnswerDialog(Action first, int buttonId,
                                                std::wstring* dialogText) {
    return [first = std::move(first), buttonId, dialogText](const OpenMenu& menu) {
        std::wstring failure = first(menu);
        if (!failure.empty()) return failure;
        HWND dialog = WaitForDialog(DialogTimeoutMs);
        if (!dialog) return std::wstring(L"no dialog appeared");
        if (dialogText) *dialogText = DialogText(dialog);
        PressDialogButton(dialog, buttonId);
        if (!WaitUntil(CloseTimeoutMs,
                       [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) {
            PressDialogButton(dialog, IDCANCEL);
            return std::wstring(L"the dialog did not close");
        }
        return std::wstring();
    };
}

MenuDriver::MenuDriver(Action action, DWORD timeoutMs)
    : action_(std::move(action)),
      timeoutMs_(timeoutMs),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      thread_([this] { Run(); }) {}

MenuDriver::~MenuDriver() {
    if (!finished_) Finish();
    CloseHandle(stop_);
}

void MenuDriver::Run() {
    stopEvent = stop_;
    seen_ = WaitForMenu(timeoutMs_);
    if (!seen_) return;
    KeyWatch watch(GetWindowThreadProcessId(seen_->window, nullptr));
    failure_ = action_(*seen_);
    if (!failure_.empty()) ForceMenusClosed();
    if (!WaitForNoMenu(CloseTimeoutMs)) {
        failure_ += L" (the menu stayed open)";
        ForceMenusClosed();
    }
    ParkPointer();
}

void MenuDriver::Finish() {
    finished_ = true;
    SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
    if (!failure_.empty()) ADD_FAILURE() << "menu driver: " << Narrow(failure_);
}

}  // namespace kelvo::testing
