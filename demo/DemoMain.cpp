// SPDX-License-Identifier: MIT
// KelvoShellContextDemo.exe, a small host for the component.
//
//   KelvoShellContextDemo [--isolated] [FOLDER]
//       lists FOLDER (default: a sample folder it makes; a namespace extension's "::{CLSID}"
//       too) and waits for right-clicks. With --isolated every request goes to
//       KelvoShellContext.IsolatedShellContext, so the shell's handlers run in the system's COM
//       surrogate: one that crashes fails its request, which the status bar reports, where in
//       process it would end the demo.
//   KelvoShellContextDemo --self-test [--isolated] [--screenshot FILE.bmp]
//                         [--file-menu-screenshot FILE.bmp] [FOLDER]
//       opens the context menu on the first item by itself, saves a picture of the window with
//       the menu open, dismisses the menu, then does the same with the menu bar's File menu;
//       prints what it saw and the flags, and exits 0 when the context menu came up with the
//       added items and the host's own on top (isolated: in the surrogate that served the
//       request, whose items Wine does not read from here), and the File menu with the shell's
//       menu and the host's Exit.
#include <ole2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HostWindow.h"
#include "MenuWatch.h"
#include "NamespaceFolder.h"
#include "SampleFolder.h"
#include "Screenshot.h"

namespace {

using namespace kelvo::demo;

constexpr DWORD kMenuWaitMs = 10000;
// Time for the menu to be painted and the picture to reach the screen before the copy is taken.
constexpr DWORD kSettleMs = 400;
constexpr LONG kMenuOffsetX = 60;
constexpr wchar_t kNewTabText[] = L"Open in New &Tab";
constexpr wchar_t kBurnText[] = L"&Burn to CD/DVD";

void Print(const std::wstring& text) {
    const std::wstring line = text + L"\n";
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    fputs(bytes.c_str(), stdout);
    fflush(stdout);
}

std::wstring Join(const std::vector<std::wstring>& texts, const wchar_t* separator) {
    std::wstring joined;
    for (const std::wstring& text : texts) {
        if (!joined.empty()) joined += separator;
        joined += text.empty() ? L"-" : text;
    }
    return joined;
}

struct Options {
    bool help = false;
    bool selfTest = false;
    ShellServer server = ShellServer::InProcess;
    std::wstring screenshot;
    std::wstring fileMenuScreenshot;
    std::wstring folder;
};

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
    for (int index = 1; index < argc; ++index) {
        const std::wstring argument = argv[index];
        if (argument == L"--help" || argument == L"-h" || argument == L"/?") {
            options->help = true;
        } else if (argument == L"--self-test") {
            options->selfTest = true;
        } else if (argument == L"--isolated") {
            options->server = ShellServer::Isolated;
        } else if (argument == L"--screenshot" && index + 1 < argc) {
            options->screenshot = argv[++index];
        } else if (argument == L"--file-menu-screenshot" && index + 1 < argc) {
            options->fileMenuScreenshot = argv[++index];
        } else if (argument.rfind(L"--", 0) != 0 && options->folder.empty()) {
            options->folder = argument;
        } else {
            return false;
        }
    }
    return true;
}

// What the self-test's watcher thread saw while the host's thread tracked the menu.
struct MenuSighting {
    HWND hostWindow = nullptr;
    HANDLE requestEnded = nullptr;
    std::wstring screenshot;
    // Escapes that close it: the File menu's popup first, then the menu bar's loop.
    int escapes = 1;
    MenuOwner owner = MenuOwner::ThisProcess;
    bool menuShown = false;
    DWORD menuProcess = 0;
    bool screenshotSaved = false;
    std::vector<std::wstring> items;
};

DWORD WINAPI WatchMenu(void* context) {
    auto& sighting = *static_cast<MenuSighting*>(context);
    HWND menu = WaitForMenuWindow(kMenuWaitMs, sighting.requestEnded, sighting.owner);
    sighting.menuShown = menu != nullptr;
    if (menu) {
        GetWindowThreadProcessId(menu, &sighting.menuProcess);
        sighting.items = MenuItemTexts(menu);
        Sleep(kSettleMs);
    }
    if (!sighting.screenshot.empty()) {
        // The window and the menu; without a menu, the window alone shows what went wrong.
        RECT area, menuRect{};
        GetWindowRect(sighting.hostWindow, &area);
        if (menu) GetWindowRect(menu, &menuRect);
        UnionRect(&area, &area, &menuRect);
        InflateRect(&area, 8, 8);
        sighting.screenshotSaved = SaveScreenArea(area, sighting.screenshot);
    }
    for (int escape = 0; menu && escape < sighting.escapes; ++escape) {
        PressKey(VK_ESCAPE);
        for (int wait = 0; wait < 100 && IsWindowVisible(menu); ++wait) Sleep(20);
    }
    return 0;
}

// Runs `open`, which returns once its menu has closed, while a watcher thread sees the menu,
// takes its picture and closes it; false when the watcher could not be started.
bool WatchWhile(MenuSighting& sighting, const std::function<void()>& open) {
    sighting.requestEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!sighting.requestEnded) return false;
    HANDLE watcher = CreateThread(nullptr, 0, WatchMenu, &sighting, 0, nullptr);
    if (!watcher) {
        CloseHandle(sighting.requestEnded);
        return false;
    }
    open();
    SetEvent(sighting.requestEnded);
    WaitForSingleObject(watcher, kMenuWaitMs + 2 * kSettleMs + 4000);
    CloseHandle(watcher);
    CloseHandle(sighting.requestEnded);
    return true;
}

// The File menu: the shell's menu for the selection (the host's "Copy path" in it), then the
// host's own Exit last.
bool FileMenuHoldsTheShellsAndTheHosts(const MenuSighting& sighting) {
    const std::vector<std::wstring>& items = sighting.items;
    return items.size() > 3 && items.back() == HostWindow::kExitText &&
           items[items.size() - 2].empty() &&
           std::find(items.begin(), items.end(), HostWindow::kCopyPathText) != items.end();
}

// The added items stand first, in this order ("Open in New Tab" only for one folder), then the
// host's own item and a separator before the shell's items.
bool AddedItemsOnTop(const MenuSighting& sighting, bool singleFolder) {
    std::vector<std::wstring> expected;
    if (singleFolder) expected.push_back(kNewTabText);
    expected.push_back(kBurnText);
    expected.push_back(HostWindow::kCopyPathText);
    expected.push_back(L"");
    if (sighting.items.size() <= expected.size()) return false;  // the shell's items follow
    for (size_t index = 0; index < expected.size(); ++index) {
        if (sighting.items[index] != expected[index]) return false;
    }
    const std::wstring& first = sighting.items[expected.size()];
    return !first.empty() && first != kNewTabText && first != kBurnText &&
           first != HostWindow::kCopyPathText;
}

int RunSelfTest(HostWindow& host, const Options& options) {
    if (host.ItemCount() == 0) {
        Print(L"self-test: the folder " + host.Folder() + L" is empty; nothing to right-click");
        return 1;
    }
    host.SelectOnly(0);

    const bool isolated = host.Server() == ShellServer::Isolated;
    MenuSighting sighting;
    sighting.hostWindow = host.Window();
    sighting.screenshot = options.screenshot;
    // Isolated, the menu is the surrogate's window.
    if (isolated) sighting.owner = MenuOwner::OtherProcess;
    RequestOutcome outcome;
    host.SetRequestObserver([&outcome](const RequestOutcome& result) { outcome = result; });
    // A little into the row, so that the menu leaves the item's icon and name in sight.
    POINT point = host.ItemPoint(0);
    point.x += kMenuOffsetX;
    if (!WatchWhile(sighting, [&] { host.ShowContextMenu(point); })) return 1;

    // The File menu as Alt+F opens it; the menu bar's loop returns once it is closed.
    MenuSighting fileSighting;
    fileSighting.hostWindow = host.Window();
    fileSighting.screenshot = options.fileMenuScreenshot;
    fileSighting.escapes = 2;
    if (!WatchWhile(fileSighting,
                    [&] { SendMessageW(host.Window(), WM_SYSCOMMAND, SC_KEYMENU, L'f'); })) {
        return 1;
    }

    bool passed = true;
    auto check = [&passed](bool condition, const std::wstring& what) {
        if (!condition) {
            Print(L"self-test: FAILED: " + what);
            passed = false;
        }
    };
    Print(L"self-test: menu for " + Join(outcome.paths, L", "));
    if (isolated) {
        Print(L"self-test: isolated: the menu came up in process " +
              std::to_wstring(sighting.menuProcess) + L", the request was served by process " +
              std::to_wstring(outcome.serverProcess) + L", this is process " +
              std::to_wstring(GetCurrentProcessId()));
    }
    Print(L"self-test: items: " + (isolated && sighting.items.empty()
                                       ? std::wstring(L"(the surrogate's; Wine reads no other "
                                                      L"process's menu items)")
                                       : Join(sighting.items, L" | ")));
    Print(L"self-test: flags read after dismissing: " + DescribeChoice(outcome.choice) +
          L"; chosen text \"" + outcome.text + L"\", verb \"" + outcome.verb + L"\", host item " +
          std::to_wstring(outcome.hostItem));
    Print(L"self-test: File menu: " + Join(fileSighting.items, L" | "));
    Print(L"self-test: status bar: " + host.StatusText());
    if (isolated) {
        Print(L"self-test: status bar's server part: " + host.StatusText(HostWindow::kServerPart));
    }
    check(SUCCEEDED(outcome.result), L"ShowMenu returned " + DescribeFailure(outcome));
    check(sighting.menuShown, L"no context menu came up");
    if (isolated) {
        // Wine reads no other process's menu items: where the menu came up is what is checked.
        check(outcome.serverProcess != 0 && outcome.serverProcess != GetCurrentProcessId() &&
                  sighting.menuProcess == outcome.serverProcess,
              L"the context menu did not come up in the surrogate that served the request");
        check(host.StatusText(HostWindow::kServerPart).rfind(L"Isolated", 0) == 0,
              L"the status bar does not say that the demo runs isolated");
    } else {
        check(!sighting.menuShown || AddedItemsOnTop(sighting, outcome.singleFolder),
              L"the added items and the host's are not on top of the shell's items");
    }
    check(DescribeChoice(outcome.choice) == L"none" && outcome.verb.empty() &&
              outcome.text.empty() && outcome.hostItem == 0,
          L"a dismissed menu left a flag or a choice set");
    if (!options.screenshot.empty()) {
        check(sighting.screenshotSaved, L"could not save the screenshot " + options.screenshot);
    }
    check(fileSighting.menuShown, L"the File menu did not open");
    check(!fileSighting.menuShown || FileMenuHoldsTheShellsAndTheHosts(fileSighting),
          L"the File menu does not hold the shell's menu and the host's Exit");
    if (!options.fileMenuScreenshot.empty()) {
        check(fileSighting.screenshotSaved,
              L"could not save the screenshot " + options.fileMenuScreenshot);
    }
    Print(passed ? L"self-test: passed" : L"self-test: failed");
    return passed ? 0 : 1;
}

int RunInteractive(HostWindow& host) {
    host.SetQuitOnClose(true);
    host.SetRequestObserver([](const RequestOutcome& outcome) {
        if (FAILED(outcome.result)) {
            Print(L"request failed: " + DescribeFailure(outcome));
        } else {
            const std::wstring server =
                outcome.serverProcess ? L", in surrogate " + std::to_wstring(outcome.serverProcess)
                                      : L"";
            Print(L"chosen: \"" + outcome.text + L"\", verb \"" + outcome.verb + L"\", host item " +
                  std::to_wstring(outcome.hostItem) + L", flags set: " +
                  DescribeChoice(outcome.choice) + L"  (for " + Join(outcome.paths, L", ") +
                  server + L")");
        }
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

// The shell's Copy and Paste use the OLE clipboard: OleInitialize, not CoInitialize alone.
struct OleSession {
    HRESULT result = OleInitialize(nullptr);
    ~OleSession() {
        if (SUCCEEDED(result)) OleUninitialize();
    }
};

constexpr wchar_t kUsage[] =
    L"usage: KelvoShellContextDemo [--isolated] [--self-test [--screenshot FILE.bmp]\n"
    L"                             [--file-menu-screenshot FILE.bmp]] [FOLDER]\n"
    L"  FOLDER       the folder to list (default: a sample folder); a namespace extension's\n"
    L"               \"::{CLSID}\" too\n"
    L"  --isolated   every request through KelvoShellContext.IsolatedShellContext: the shell's\n"
    L"               handlers run in the system's COM surrogate, so one that crashes fails its\n"
    L"               request and the status bar says so; in process it would end the demo\n"
    L"  --self-test  opens the context menu and the File menu by itself, saves their pictures,\n"
    L"               and exits 0 when both came up as they should";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options) || options.help) {
        Print(kUsage);
        return options.help ? 0 : 2;
    }
    OleSession ole;
    if (FAILED(ole.result)) {
        Print(L"OleInitialize failed");
        return 1;
    }
    if (options.folder.empty()) options.folder = MakeSampleFolder();
    const DWORD attributes = GetFileAttributesW(options.folder.c_str());
    const bool onDisk =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!onDisk && !IsNamespaceFolder(options.folder)) {
        Print(L"no such folder: " + options.folder);
        return 1;
    }

    auto host = HostWindow::Create(GetModuleHandleW(nullptr), options.folder, options.server);
    if (!host) {
        Print(L"cannot create the window (is there a display?)");
        return 1;
    }
    ShowWindow(host->Window(), SW_SHOWNORMAL);
    UpdateWindow(host->Window());
    SetForegroundWindow(host->Window());
    Print(L"listing " + options.folder +
          (options.server == ShellServer::Isolated ? L", isolated" : L""));
    return options.selfTest ? RunSelfTest(*host, options) : RunInteractive(*host);
}
