// SPDX-License-Identifier: MIT
// The shared host window and the input a user gives it, synthesised with SendInput.
#include "HostWindowFixture.h"

#include <ole2.h>
#include <shellapi.h>

#include <atomic>
#include <thread>
#include <utility>

namespace kelvo::demo {
namespace {

using testing::HeldKey;
using testing::MenuDriver;
using testing::TapKey;

// Sends one event per call. The MOUSEEVENTF_ABSOLUTE flag added here means that x and y are
// normalised screen coordinates, not pixels, so a caller scales them first as SendRightClick does.
void SendMouse(DWORD flags, LONG x, LONG y) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

// Alt+F as a user types it: every key down and up again before the window reads the first.
void TypeAltF() {
    // The order matters: F goes down while Alt is still held, which makes it a menu mnemonic
    // rather than a plain letter for the focused control.
    const struct {
        WORD key;
        DWORD flags;
    } strokes[] = {{VK_MENU, 0}, {'F', 0}, {'F', KEYEVENTF_KEYUP}, {VK_MENU, KEYEVENTF_KEYUP}};
    INPUT inputs[4] = {};
    for (size_t index = 0; index < 4; ++index) {
        inputs[index].type = INPUT_KEYBOARD;
        inputs[index].ki.wVk = strokes[index].key;
        inputs[index].ki.wScan =
            static_cast<WORD>(MapVirtualKeyW(strokes[index].key, MAPVK_VK_TO_VSC));
        inputs[index].ki.dwFlags = strokes[index].flags;
    }
    // One call for all four strokes, so that no other input can come between them in the system's
    // queue.
    SendInput(4, inputs, sizeof(INPUT));
}

// A right button press and release at a screen point, through the system's input queue.
void SendRightClick(POINT point) {
    // Absolute coordinates run from 0 to 65535 across the primary screen.
    const LONG x = MulDiv(point.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
    // MulDiv rounds to the nearest unit, which can land just short of the pixel; the added 1 moves
    // it inside. On a screen 1080 high, y = 100 gives 6068, which scales back to 99.998, while
    // 6069 gives 100.01.
    const LONG y = MulDiv(point.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
    SendMouse(MOUSEEVENTF_MOVE, x, y);
    SendMouse(MOUSEEVENTF_RIGHTDOWN, x, y);
    SendMouse(MOUSEEVENTF_RIGHTUP, x, y);
}

// GetTempPathW ends the path with a backslash.
std::wstring TempFolderRoot() {
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    return temp;
}

// A character as the keyboard's Unicode input gives it, whatever the layout: '*' needs no Shift.
void SendCharacter(wchar_t character) {
    // wVk stays 0 from the initialiser, as KEYEVENTF_UNICODE requires; the character travels in
    // wScan.
    INPUT inputs[2] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = character;
        input.ki.dwFlags = KEYEVENTF_UNICODE;
    }
    inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

std::wstring WindowText(HWND window) {
    // The length leaves out the terminating null, so one more character is reserved for it.
    // GetWindowTextW returns the count without the null and resize cuts to that: "abc" takes a
    // buffer of 4 and ends as 3.
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return text;
}

// The first Escape closes the File menu's popup, the second ends the menu bar's loop.
void PostEscapes(HWND window) {
    // Posted, not sent: the call returns at once and the menu's own message loop takes the keys,
    // so a thread other than the window's can use this too.
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
}

}  // namespace

// The paths of a file copy or cut on the clipboard, read through OLE as a drop list; empty when
// the clipboard holds no such list. It needs OLE initialised on the calling thread, which
// CreateHost does.
std::vector<std::wstring> ClipboardFiles() {
    std::vector<std::wstring> files;
    IDataObject* data = nullptr;
    if (FAILED(OleGetClipboard(&data))) return files;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(data->GetData(&format, &medium))) {
        auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT index = 0; index < count; ++index) {
            wchar_t file[MAX_PATH] = L"";
            DragQueryFileW(drop, index, file, MAX_PATH);
            files.push_back(file);
        }
        // Unlocked before the release, which may free the memory.
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
    }
    data->Release();
    return files;
}

std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Copied while the clipboard is open: the handle belongs to the clipboard, so it is
            // neither freed here nor used after CloseClipboard.
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// True for a folder as well as for a file.
bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A failure until CreateHost has run, so SetUp stops a test whose host was never made and
// DestroyHost does not undo an initialisation that did not happen.
HRESULT HostWindowFixture::ole_ = E_FAIL;
std::unique_ptr<HostWindow> HostWindowFixture::host_;

void HostWindowFixture::CreateHost(ShellServer server) {
    ole_ = OleInitialize(nullptr);
    host_ = HostWindow::Create(GetModuleHandleW(nullptr), TempFolderRoot(), server);
    // No failure is reported here; SetUp's check of host_ does that for each test.
    if (!host_) return;
    ShowWindow(host_->Window(), SW_SHOWNORMAL);
    UpdateWindow(host_->Window());
    SetForegroundWindow(host_->Window());
}

void HostWindowFixture::DestroyHost() {
    // The window goes first, while OLE is still up. S_FALSE from OleInitialize counts as success
    // and needs its OleUninitialize as well.
    host_.reset();
    if (SUCCEEDED(ole_)) OleUninitialize();
}

void HostWindowFixture::SetUp() {
    ASSERT_HRESULT_SUCCEEDED(ole_);
    ASSERT_NE(host_, nullptr);
    // The files are written before the tab opens on their folder, so the first listing can find
    // them.
    folder_.AddFile(L"alpha.txt", "alpha\n");
    folder_.AddFile(L"beta.txt", "beta\n");
    folder_.AddFile(L"Sub\\inner.txt", "inner\n");
    host_->OpenTab(folder_.Path());
    // The observer keeps the last outcome and counts requests. The helpers wait for the count to
    // pass the value they noted before their input, so an earlier request cannot end the wait.
    host_->SetRequestObserver([this](const RequestOutcome& outcome) {
        outcome_ = outcome;
        ++requests_;
    });
}

void HostWindowFixture::TearDown() {
    // The host is static and outlives the test, while the observer holds this fixture's address.
    // The null check matters because TearDown also runs after SetUp has failed an assertion.
    if (host_) host_->SetRequestObserver(nullptr);
    OleSetClipboard(nullptr);  // the shell's data object holds the copied files
}

bool HostWindowFixture::RightClickAndWait(POINT listPoint, POINT* click, DWORD ms) {
    *click = listPoint;
    ClientToScreen(host_->List(), click);
    // Noted before the click, or a request that finished quickly would be missed.
    const int before = requests_;
    SendRightClick(*click);
    return PumpUntil([&] { return requests_ > before; }, ms);
}

// Opens the File menu with Alt+F, lets `action` work on it through the driver, and pumps messages
// until `done` holds or the action reports a failure as a non-empty string. `unmet` is the message
// for a wait that ran out.
std::optional<testing::OpenMenu> HostWindowFixture::OpenFileMenuUntil(
    MenuDriver::Action action, const std::function<bool()>& done, const char* unmet) {
    SetFocus(host_->List());
    std::atomic<bool> failed{false};
    const HWND window = host_->Window();
    // Made before the keys are typed, so the driver is there when the menu opens. A failing action
    // closes the menu itself, since the open menu would otherwise keep its loop running.
    MenuDriver driver([&failed, window, action = std::move(action)](const testing::OpenMenu& menu) {
        std::wstring failure = action(menu);
        if (!failure.empty()) {
            PostEscapes(window);
            failed = true;
        }
        return failure;
    });
    TypeAltF();
    const bool ended = PumpUntil([&] { return done() || failed; }, kRequestWaitMs);
    driver.Finish();
    EXPECT_TRUE(ended) << unmet;
    EXPECT_TRUE(driver.Seen().has_value()) << "Alt+F opened no menu";
    return driver.Seen();
}

std::optional<testing::OpenMenu> HostWindowFixture::OpenFileMenu(MenuDriver::Action action) {
    const int before = requests_;
    return OpenFileMenuUntil(
        std::move(action), [&] { return requests_ > before; },
        "no item of the File menu was carried out");
}

std::optional<testing::OpenMenu> HostWindowFixture::LookAtFileMenu() {
    std::atomic<bool> closed{false};
    const HWND window = host_->Window();
    // Chooses nothing: the action posts the Escapes itself and returns an empty string, so the
    // failure branch does not post them again.
    return OpenFileMenuUntil(
        [&closed, window](const testing::OpenMenu&) {
            PostEscapes(window);
            closed = true;
            return std::wstring();
        },
        [&] { return closed.load(); }, "the File menu did not close");
}

bool HostWindowFixture::TypeOnListUntil(WORD key, const std::vector<WORD>& held,
                                        const std::function<bool()>& done, DWORD ms) {
    SetFocus(host_->List());
    std::vector<std::unique_ptr<HeldKey>> down;
    for (WORD modifier : held) {
        down.push_back(std::make_unique<HeldKey>(modifier));
        EXPECT_TRUE(down.back()->Seen()) << "the modifier " << modifier << " did not go down";
    }
    TapKey(key);
    const bool made = PumpUntil(done, ms);
    // Releasing Alt after another key must not start the menu bar's loop (which would hold
    // this thread): a watchdog ends such a loop with Escape, and the test fails.
    std::atomic<bool> released{false}, rescued{false};
    const HWND window = host_->Window();
    std::thread watchdog([&] {
        // Up to 150 waits of 20 ms, about 3 seconds, cut short once the keys are released.
        for (int wait = 0; wait < 150 && !released; ++wait) Sleep(20);
        if (released) return;
        rescued = true;
        PostEscapes(window);
    });
    // Dropping the HeldKey objects ends the hold. `released` is set only afterwards, so the
    // watchdog covers the whole release, and the join before the check makes `rescued` final.
    down.clear();
    released = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "releasing the keys left the window in its menu bar's loop";
    return made;
}

bool HostWindowFixture::TypeOnList(WORD key, const std::vector<WORD>& held) {
    const int before = requests_;
    return TypeOnListUntil(
        key, held, [&] { return requests_ > before; }, kRequestWaitMs);
}

bool HostWindowFixture::TypeText(HWND edit, const std::wstring& text) {
    // What the edit holds outside its selection stays; the typed text takes the selection's place.
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const std::wstring before = WindowText(edit);
    // With "abcdef" and the selection from 1 to 3, "def" stays behind the typed text and "a"
    // before it, so typing "x" should give "axdef". The clamps keep substr from throwing when an
    // offset lies past the text.
    const std::wstring after = before.substr(std::min<size_t>(end, before.size()));
    std::wstring typed = before.substr(0, std::min<size_t>(start, before.size()));
    for (wchar_t character : text) {
        typed += character;
        // A typed key is now and then lost under Wine: typed again only when it has not come.
        bool came = false;
        for (int attempt = 0; attempt < 3 && !came; ++attempt) {
            SendCharacter(character);
            came = PumpUntil([&] { return WindowText(edit).size() >= typed.size() + after.size(); },
                             1000);
        }
        if (!came || WindowText(edit) != typed + after) return false;
    }
    return true;
}

bool HostWindowFixture::FindWithKeys(const std::wstring& pattern) {
    const HWND edit = host_->FindEdit();
    if (!TypeOnListUntil(
            'F', {VK_CONTROL}, [&] { return GetFocus() == edit; }, 5000)) {
        ADD_FAILURE() << "Ctrl+F did not ask for a pattern";
        return false;
    }
    // Ctrl+F selects the last pattern: the typed one replaces it.
    if (!TypeText(edit, pattern)) {
        ADD_FAILURE() << "the pattern did not reach the edit";
        return false;
    }
    // The closing quote is part of the search, so a status for "*.txt" does not pass for the
    // pattern "*.tx".
    const std::wstring named = L"named \"" + pattern + L"\"";
    const bool listed = testing::TypeKeyUntil(VK_RETURN, [&] {
        return PumpUntil(
            [&] {
                return host_->Finding() && host_->StatusText().find(named) != std::wstring::npos;
            },
            2000);
    });
    if (!listed) ADD_FAILURE() << "Enter listed no results";
    return listed;
}

void HostWindowFixture::Select(const std::vector<std::wstring>& names) {
    // `names` must not be empty. The first name replaces the old selection and the loop adds the
    // rest; setting the first again changes nothing.
    host_->SelectOnly(host_->FindItem(names.front()));
    for (const std::wstring& name : names) {
        ListView_SetItemState(host_->List(), host_->FindItem(name), LVIS_SELECTED, LVIS_SELECTED);
    }
}

void HostWindowFixture::SelectPaths(const std::vector<std::wstring>& paths) {
    // As Select, but finds items by path; `paths` must not be empty either.
    host_->SelectOnly(host_->FindPath(paths.front()));
    for (const std::wstring& path : paths) {
        ListView_SetItemState(host_->List(), host_->FindPath(path), LVIS_SELECTED, LVIS_SELECTED);
    }
}

}  // namespace kelvo::demo
