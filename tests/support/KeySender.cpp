// SPDX-License-Identifier: MIT
// KeySender.exe: a user's keyboard for a menu that another process shows, such as a script's
// ShowMenu under cscript, which has no window and no test thread of ours inside it.
//
//   KeySender [--cursor X Y] [--ready FILE] [--answer yes|no] KEY
//
// Puts the mouse cursor at X, Y (screen pixels; back where it was at the end), creates FILE to
// say it is waiting, then waits (bounded) for a visible menu window ("#32768") of any other
// process. With --cursor the menu's top-left corner must be that point. The menu's process must
// show no other visible window of its own. KEY is the access key of the item to choose (one
// letter or digit), or "escape" to dismiss the menu; it is typed again while the menu stays open,
// since a typed key is now and then lost under Wine. With --answer, a dialog ("#32770") that the
// menu's process then shows (the shell's confirmation) gets its Yes or No button. Prints what it
// saw; exits 0 when every step went as described, 1 otherwise, 2 on a wrong command line. KEY
// "none" expects no menu at all, only the dialog of --answer (a command carried out by verb).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "MenuDriver.h"

namespace {

using kelvo::testing::DialogText;
using kelvo::testing::PressDialogButton;
using kelvo::testing::TapKey;

constexpr DWORD kMenuWaitMs = 30000;
constexpr DWORD kDialogWaitMs = 15000;
constexpr DWORD kCloseWaitMs = 5000;
// A key whose effect has not shown by then is typed again (as the tests' MenuDriver does).
constexpr DWORD kKeyRetryMs = 1000;
constexpr int kKeyAttempts = 3;
constexpr DWORD kPollMs = 10;

struct Options {
    bool moveCursor = false;
    POINT cursor{};
    std::wstring readyFile;
    int answer = 0;  // IDYES, IDNO or 0 for no dialog
    WORD key = 0;
    bool noMenu = false;  // KEY "none"
};

template <typename Ready>
bool WaitUntil(DWORD timeoutMs, Ready ready) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (ready()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(kPollMs);
    }
}

bool HasClass(HWND window, const char* className) {
    char name[32] = {};
    return GetClassNameA(window, name, sizeof name) > 0 && lstrcmpA(name, className) == 0;
}

DWORD ProcessOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// The visible top-level windows of `process` (0: of every process but this one).
std::vector<HWND> VisibleWindowsOf(DWORD process) {
    struct Search {
        DWORD process;
        std::vector<HWND> found;
    } search{process, {}};
    struct Callback {
        static BOOL CALLBACK Visit(HWND window, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            const DWORD owner = ProcessOf(window);
            const bool wanted = s->process ? owner == s->process : owner != GetCurrentProcessId();
            if (wanted && IsWindowVisible(window)) s->found.push_back(window);
            return TRUE;
        }
    };
    EnumWindows(&Callback::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindVisible(DWORD process, const char* className) {
    for (HWND window : VisibleWindowsOf(process)) {
        if (HasClass(window, className)) return window;
    }
    return nullptr;
}

bool Gone(HWND window) { return !IsWindow(window) || !IsWindowVisible(window); }

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += (c > 0 && c < 128) ? static_cast<char>(c) : '?';
    return out;
}

bool ParseKey(const std::wstring& text, WORD* key) {
    if (text == L"none") {
        *key = 0;
        return true;
    }
    if (text == L"escape") {
        *key = VK_ESCAPE;
        return true;
    }
    if (text.size() != 1 || !iswalnum(text[0])) return false;
    *key = static_cast<WORD>(towupper(text[0]));  // a letter's or digit's virtual key
    return true;
}

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
    for (int index = 1; index < argc; ++index) {
        const std::wstring argument = argv[index];
        if (argument == L"--cursor" && index + 2 < argc) {
            options->moveCursor = true;
            options->cursor = {_wtoi(argv[index + 1]), _wtoi(argv[index + 2])};
            index += 2;
        } else if (argument == L"--ready" && index + 1 < argc) {
            options->readyFile = argv[++index];
        } else if (argument == L"--answer" && index + 1 < argc) {
            const std::wstring answer = argv[++index];
            if (answer == L"yes") {
                options->answer = IDYES;
            } else if (answer == L"no") {
                options->answer = IDNO;
            } else {
                return false;
            }
        } else if (index == argc - 1) {
            options->noMenu = argument == L"none";
            return ParseKey(argument, &options->key) && (!options->noMenu || options->answer);
        } else {
            return false;
        }
    }
    return false;
}

int Fail(const char* what) {
    printf("KeySender: FAILED: %s\n", what);
    return 1;
}

// The cursor goes back where it was at the end: the next test's menus may open where it was put.
class CursorPlacement {
  public:
    CursorPlacement() { placed_ = GetCursorPos(&original_) != FALSE; }
    ~CursorPlacement() {
        if (placed_) SetCursorPos(original_.x, original_.y);
    }
    CursorPlacement(const CursorPlacement&) = delete;
    CursorPlacement& operator=(const CursorPlacement&) = delete;

  private:
    POINT original_{};
    bool placed_ = false;
};

// Answers the dialog that `process` (0: any other process) shows with the button `answer`.
int AnswerDialog(DWORD process, int answer) {
    HWND dialog = nullptr;
    WaitUntil(kDialogWaitMs, [&] { return (dialog = FindVisible(process, "#32770")) != nullptr; });
    if (!dialog) return Fail("no dialog came up");
    wchar_t title[256] = L"";
    GetWindowTextW(dialog, title, 256);
    printf("KeySender: the dialog \"%s\" asks: %s\n", Narrow(title).c_str(),
           Narrow(DialogText(dialog)).c_str());
    if (!GetDlgItem(dialog, answer)) return Fail("the dialog has no such button");
    PressDialogButton(dialog, answer);
    if (!WaitUntil(kCloseWaitMs, [&] { return Gone(dialog); })) {
        return Fail("the dialog stayed open");
    }
    puts("KeySender: the dialog was answered");
    return 0;
}

int Run(const Options& options) {
    CursorPlacement cursor;
    if (options.moveCursor && !SetCursorPos(options.cursor.x, options.cursor.y)) {
        return Fail("cannot move the cursor");
    }
    if (!options.readyFile.empty()) {
        HANDLE ready = CreateFileW(options.readyFile.c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready == INVALID_HANDLE_VALUE) return Fail("cannot create the ready file");
        CloseHandle(ready);
    }

    if (options.noMenu) return AnswerDialog(0, options.answer);

    HWND menu = nullptr;
    WaitUntil(kMenuWaitMs, [&] { return (menu = FindVisible(0, "#32768")) != nullptr; });
    if (!menu) return Fail("no menu came up");
    const DWORD process = ProcessOf(menu);
    RECT place{};
    GetWindowRect(menu, &place);
    printf("KeySender: a menu of process %lu at %ld,%ld\n", static_cast<unsigned long>(process),
           place.left, place.top);

    int failures = 0;
    if (options.moveCursor && (place.left != options.cursor.x || place.top != options.cursor.y)) {
        printf("KeySender: FAILED: the menu is not at the cursor, %ld,%ld\n", options.cursor.x,
               options.cursor.y);
        ++failures;
    }
    for (HWND window : VisibleWindowsOf(process)) {
        if (HasClass(window, "#32768")) continue;
        char name[64] = {};
        GetClassNameA(window, name, sizeof name);
        printf("KeySender: FAILED: the menu's process shows a window of class %s\n", name);
        ++failures;
    }

    bool closed = false;
    for (int attempt = 0; attempt < kKeyAttempts && !closed; ++attempt) {
        TapKey(options.key);
        closed = WaitUntil(kKeyRetryMs, [&] { return Gone(menu); });
    }
    if (!closed) {
        // Leave no menu behind for the next test, then report.
        TapKey(VK_ESCAPE);
        return Fail("the menu stayed open after the key");
    }
    puts("KeySender: the menu closed");

    if (options.answer && AnswerDialog(process, options.answer) != 0) return 1;
    return failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        printf("usage: KeySender [--cursor X Y] [--ready FILE] [--answer yes|no] KEY\n");
        return 2;
    }
    return Run(options);
}
