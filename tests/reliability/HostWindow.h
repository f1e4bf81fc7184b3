// SPDX-License-Identifier: MIT
// The host side of the reliability suites: a host window that records what the menu loop tells
// its owner and acts on the menu from inside that loop, the clipboard, and the process's memory
// figures.
//
// The window acts on its menu when the loop first goes idle (WM_ENTERIDLE, which the owner gets
// on the menu's own thread once the menu is up): it dismisses it, chooses an item by posting
// arrow keys and Enter to the loop, or runs a test's own action there. Nothing depends on timing
// or on keyboard focus, so two threads can each drive their own menu at the same time.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "MenuDriver.h"

namespace kelvo::reliability {

// What the host does when a menu it owns goes idle.
struct MenuPlan {
    enum class Kind { Dismiss, Choose, Custom };
    Kind kind = Kind::Dismiss;
    std::wstring text;                            // Choose: the item's text, e.g. L"&Copy"
    std::function<void(HWND menuWindow)> action;  // Custom: runs inside the loop; it must end
                                                  // the menu itself (EndMenu, posted keys)
    static MenuPlan Dismiss() { return {}; }
    static MenuPlan Choose(std::wstring text) { return {Kind::Choose, std::move(text), {}}; }
    static MenuPlan Custom(std::function<void(HWND)> action) {
        return {Kind::Custom, {}, std::move(action)};
    }
};

// A menu as the host saw it when it went idle.
struct SeenMenu {
    std::vector<testing::MenuEntry> entries;
    RECT screenRect{};
    std::vector<std::wstring> Texts() const;
};

// A hidden top-level window of the calling thread with a procedure of its own. Hidden, because
// under Wine without a window manager destroying a shown window costs about two seconds.
class HostWindow {
  public:
    static constexpr POINT Origin{240, 180};

    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const { return window_; }
    // The handle as a host passes it in ShellContextMenu's hWnd.
    LONG HandleValue() const { return static_cast<LONG>(reinterpret_cast<INT_PTR>(window_)); }

    // What to do with every menu from now on (Dismiss until set).
    void SetPlan(MenuPlan plan) { SetPlans({std::move(plan)}); }
    // One plan per menu in the order the menus go idle; the last one serves every later menu.
    void SetPlans(std::vector<MenuPlan> plans);

    // Posts the keys that choose the item with `text` in the menu of `menuWindow` to the loop;
    // false (and the menu ended) when there is no such item.
    bool ChooseByKeys(HWND menuWindow, const std::wstring& text);

    // Forgets what was recorded so far.
    void ResetRecords();
    int MenuLoopsEntered() const { return menuLoopsEntered_; }
    const std::vector<HMENU>& PopupsInitialised() const { return popups_; }
    const std::optional<SeenMenu>& LastSeen() const { return lastSeen_; }
    const std::wstring& PlanFailure() const { return planFailure_; }
    bool ReceivedDestroy() const { return receivedDestroy_; }

    // Destroys the window now (the destructor then does nothing).
    void Destroy();

    // The procedure the window was made with.
    static WNDPROC OwnProcedure();
    // True when the window's own procedure answers a message sent to it now.
    bool Responds() const;
    // True when the window has its own procedure and carries no "OldWndProc".
    bool IsPlain() const;

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnMenuIdle(HWND menuWindow);

    HWND window_ = nullptr;
    std::vector<MenuPlan> plans_{MenuPlan::Dismiss()};
    size_t nextPlan_ = 0;
    HWND lastIdleMenu_ = nullptr;
    int menuLoopsEntered_ = 0;
    std::vector<HMENU> popups_;
    std::optional<SeenMenu> lastSeen_;
    std::wstring planFailure_;
    bool receivedDestroy_ = false;
};

// A handle that names no window any more: a window made and destroyed at once.
LONG DestroyedWindowHandle();

using testing::ClipboardFiles;
// Releases whatever the clipboard holds (the shell's data object owns task-allocator blocks).
void EmptyOleClipboard();

// Busy blocks of the process heap, where the component keeps each thread's state.
size_t ProcessHeapBusyBlocks();
// The process's private bytes: PROCESS_MEMORY_COUNTERS_EX::PrivateUsage, or PagefileUsage (the
// same commit charge) where the system fills only the short form, as Wine does.
size_t PrivateBytes();

// True when running under Wine.
bool RunningUnderWine();

}  // namespace kelvo::reliability
