// SPDX-License-Identifier: MIT
// Drives a popup menu that the test thread is tracking, from a helper thread of the same
// process: waits (bounded) for the menu window (class "#32768"), reads its menu through
// MN_GETHMENU and its place on the screen, and chooses by keyboard (arrows, Enter, Right for a
// submenu, Escape to dismiss). It can also answer a dialog (class "#32770") that the chosen
// command shows, such as the shell's delete confirmation.
//
//   MenuDriver driver(MenuDriver::Choose(L"&Copy"));   // the helper thread starts waiting
//   ShowShellMenu(...);                                // blocks in the menu loop
//   driver.Finish();                                   // joins; reports the helper's failures
//   ASSERT_TRUE(driver.Seen());
//   EXPECT_EQ(driver.Seen()->entries[0].text, L"Open in New &Tab");
//
// Keyboard input is synthesised with SendInput inside the process, which reaches the menu's modal
// loop without any X focus. A key that shows no effect in time is typed again only once the
// menu's thread has taken it (a keyboard hook of that thread tells) or never did, so that a thread
// starved by a loaded machine does not get two keys for one. Every wait is bounded; a menu that the action failed to close is
// dismissed with Escape (and, failing that, with an Escape posted to the menu window) so that
// the test thread never hangs, and the failure is reported by Finish().
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvo::testing {

// One item of a menu, as the menu holds it.
struct MenuEntry {
    UINT id = 0;
    std::wstring text;  // empty for a separator or an item without text
    bool separator = false;
    HMENU subMenu = nullptr;
};

// The items of `menu` in their order.
std::vector<MenuEntry> ReadMenuEntries(HMENU menu);

// A popup menu on the screen.
struct OpenMenu {
    HWND window = nullptr;
    HMENU menu = nullptr;
    RECT screenRect{};
    std::vector<MenuEntry> entries;

    std::vector<std::wstring> Texts() const;  // the entries' texts, separators as ""
    // Index of the first entry with this text, or -1.
    int IndexOf(const std::wstring& text) const;
};

// Waits up to `timeoutMs` for a visible menu window of this process whose menu is not `other`
// (pass the parent's menu to find a submenu). Empty when none appears in time.
std::optional<OpenMenu> WaitForMenu(DWORD timeoutMs, HMENU other = nullptr);

// True once no visible menu window of this process is left (bounded).
bool WaitForNoMenu(DWORD timeoutMs);

// A visible, borderless top-level window of the calling thread at TestOwnerOrigin, 400 x 300,
// for tests to own their menus: typed keys reach a menu only while the process has an active
// window, as a real host has. Made on first use and kept until the process ends, because under
// Wine without a window manager every destruction of a shown window waits about two seconds.
// Its client area starts at its corner, so a client point maps to the screen by a plain shift.
HWND TestOwnerWindow();
constexpr POINT TestOwnerOrigin{200, 150};

// Moves the pointer to the screen's top-right corner, where no test's menu opens. Wine turns a
// window mapped or unmapped under the pointer into a mouse move, and a mouse move over a menu
// highlights the item under it (or nothing) behind the keys' back; so the pointer is parked as
// each program starts and after each driven menu. A test that shows a menu at the cursor sets
// the cursor itself, and such a menu has only its corner under it.
void ParkPointer();

// A key press and release through SendInput.
void TapKey(WORD virtualKey);

// Types the key until `done` holds, a few times at most (a typed key is now and then lost under
// Wine); false when it never did.
bool TypeKeyUntil(WORD virtualKey, const std::function<bool()>& done);

// Holds a key down for its lifetime, as the user would, and releases it at the end: under Wine's
// X11 driver in the X server, with the server's focus on the calling thread's active window (or
// the test owner window), so that Wine's key state, which follows the server's, keeps it
// (XServerKeys.h); elsewhere, and for keys other than the modifiers, through SendInput. Each end
// waits (bounded) until the calling thread's own key state shows it, handling the thread's
// messages meanwhile, as a host's message loop would.
class HeldKey {
  public:
    explicit HeldKey(WORD virtualKey);
    ~HeldKey();
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;

    // Whether this thread saw the key go down.
    bool Seen() const { return seen_; }
    // Whether the key is held in the X server (not only inside Wine).
    bool InXServer() const { return inXServer_; }

  private:
    WORD key_;
    bool inXServer_ = false;
    bool seen_ = false;
};

// Moves the highlight with the arrow keys until entry `index` of `menu` is highlighted; false
// when it cannot be reached in time (a separator, a disabled item, a vanished menu).
bool HighlightEntry(const OpenMenu& menu, int index, DWORD timeoutMs = 5000);

// Waits up to `timeoutMs` for a visible dialog window (class "#32770") of this process.
HWND WaitForDialog(DWORD timeoutMs);

// The texts of a dialog's static controls, joined by line ends: the question it asks.
std::wstring DialogText(HWND dialog);

// Presses the dialog's button `buttonId` (IDYES, IDOK, ...) as a click would.
void PressDialogButton(HWND dialog, int buttonId);

class MenuDriver {
  public:
    // What the helper thread does with the menu once it is up. Returns an empty string on
    // success, otherwise what went wrong (Finish() reports it).
    using Action = std::function<std::wstring(const OpenMenu&)>;

    // Escape: the menu is dismissed.
    static Action Dismiss();
    // Highlights the entry with this text and presses Enter.
    static Action Choose(std::wstring text);
    // Opens the submenu of the entry `parentText` with Right, then runs `then` on the submenu.
    static Action InSubmenu(std::wstring parentText, Action then);
    // Opens the submenu of the entry `parentText` with Right, then chooses `childText` in it.
    static Action ChooseInSubmenu(std::wstring parentText, std::wstring childText);
    // Runs `first`, then waits for a dialog and presses its button `buttonId`.
    static Action ThenAnswerDialog(Action first, int buttonId, std::wstring* dialogText = nullptr);

    // Starts the helper thread, which waits up to `timeoutMs` for the menu.
    explicit MenuDriver(Action action, DWORD timeoutMs = 10000);
    ~MenuDriver();
    MenuDriver(const MenuDriver&) = delete;
    MenuDriver& operator=(const MenuDriver&) = delete;

    // Call once the tracking call has returned: stops a helper still waiting for a menu (none
    // will come any more), joins it and reports any failure of the action as a test failure.
    void Finish();

    // The menu as it stood when it appeared; empty when no menu appeared.
    const std::optional<OpenMenu>& Seen() const { return seen_; }

  private:
    void Run();

    Action action_;
    DWORD timeoutMs_;
    HANDLE stop_;
    std::optional<OpenMenu> seen_;
    std::wstring failure_;
    std::thread thread_;
    bool finished_ = false;
};

}  // namespace kelvo::testing
