// SPDX-License-Identifier: MIT
// The demo host under Wine, driven as a user drives it: a right-click on the list by synthesised
// mouse input, then a menu item chosen by its accelerator key. The component is the real,
// registered DLL, created by its ProgID.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HostWindow.h"
#include "MenuWatch.h"

namespace kelvo::demo {
namespace {

constexpr DWORD kMenuWaitMs = 10000;
constexpr DWORD kRequestWaitMs = 20000;

std::wstring Widen(const char* text) {
    std::wstring wide;
    for (; *text; ++text) wide += static_cast<wchar_t>(*text);
    return wide;
}

// The build hands over a Unix path; Wine shows the Unix root as drive Z:.
std::wstring ServerDllPath() {
    std::wstring path = Widen(KELVO_SERVER_DLL);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path[0] == L'\\' ? L"Z:" + path : path;
}

HRESULT RegisterServer() {
    HMODULE dll = LoadLibraryW(ServerDllPath().c_str());
    if (!dll) return HRESULT_FROM_WIN32(GetLastError());
    auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
    const HRESULT result = reg ? reg() : E_NOINTERFACE;
    FreeLibrary(dll);
    return result;
}

// A folder of its own per test: two files and a subfolder with one file.
class Scratch {
public:
    Scratch() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        wchar_t unique[32];
        wsprintfW(unique, L"kelvo-demo-%lu-%lu", GetCurrentProcessId(), GetTickCount());
        path_ = std::wstring(temp) + unique;
        CreateDirectoryW(path_.c_str(), nullptr);
        CreateDirectoryW((path_ + L"\\Sub").c_str(), nullptr);
        for (const wchar_t* name : {L"alpha.txt", L"beta.txt", L"Sub\\inner.txt"}) {
            std::ofstream((path_ + L"\\" + name).c_str()) << "sample\n";
        }
    }
    ~Scratch() {
        // SHFileOperation wants a list ended by two zeros.
        std::wstring from = path_ + L'\0';
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();
        operation.fFlags = FOF_NO_UI;
        SHFileOperationW(&operation);
    }
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const wchar_t* name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// The paths that the OLE clipboard holds as a file drop, as the shell's Copy leaves them.
std::vector<std::wstring> ClipboardFiles() {
    std::vector<std::wstring> files;
    IDataObject* data = nullptr;
    if (FAILED(OleGetClipboard(&data))) return files;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(data->GetData(&format, &medium))) {
        auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT index = 0; index < count; ++index) {
            wchar_t file[MAX_PATH] = L"";
            DragQueryFileW(drop, index, file, MAX_PATH);
            files.push_back(file);
        }
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
    }
    data->Release();
    return files;
}

// What the driving thread saw of the menu.
struct MenuSeen {
    HWND window = nullptr;
    RECT rect{};
    std::vector<std::wstring> items;
};

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(OleInitialize(nullptr));
        // Registered before every test: the class must be reachable by its ProgID.
        ASSERT_HRESULT_SUCCEEDED(RegisterServer());
        host_ = HostWindow::Create(GetModuleHandleW(nullptr), scratch_.Path());
        ASSERT_NE(host_, nullptr);
        host_->SetRequestObserver([this](const RequestOutcome& outcome) {
            outcome_ = outcome;
            ++requests_;
        });
        ShowWindow(host_->Window(), SW_SHOWNORMAL);
        UpdateWindow(host_->Window());
        SetForegroundWindow(host_->Window());
        Pump(0);
    }

    void TearDown() override {
        host_.reset();
        OleSetClipboard(nullptr);  // the shell's data object holds the copied files
        OleUninitialize();
    }

    // Dispatches this thread's messages for `ms`, or until `done` holds.
    template <typename Done>
    bool PumpUntil(Done done, DWORD ms) {
        const ULONGLONG deadline = GetTickCount64() + ms;
        while (!done()) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            if (done()) break;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20));
            MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
        }
        return true;
    }
    void Pump(DWORD ms) {
        PumpUntil([] { return false; }, ms);
    }

    POINT ScreenPointOf(const wchar_t* name) {
        const int row = host_->FindItem(name);
        EXPECT_GE(row, 0) << "no item " << std::string(name, name + wcslen(name));
        POINT point = host_->ItemPoint(row);
        ClientToScreen(host_->List(), &point);
        return point;
    }

    // Right-clicks the item `name` with the mouse; once the menu is up, presses the accelerator
    // of the item `choice` (Escape when `choice` is null or has no item) and waits for the
    // request to end.
    MenuSeen RightClickAndChoose(const wchar_t* name, const wchar_t* choice) {
        MenuSeen seen;
        const POINT click = ScreenPointOf(name);
        const int before = requests_;
        std::thread driver([&] {
            RightClickAt(click);
            seen.window = WaitForMenuWindow(kMenuWaitMs);
            if (!seen.window) return;
            GetWindowRect(seen.window, &seen.rect);
            seen.items = MenuItemTexts(seen.window);
            wchar_t key = 0;
            for (const std::wstring& item : seen.items) {
                if (choice && item == choice) key = AcceleratorOf(item);
            }
            PressKey(key ? static_cast<WORD>(key) : static_cast<WORD>(VK_ESCAPE));
        });
        const bool ended = PumpUntil([&] { return requests_ > before; }, kRequestWaitMs);
        driver.join();
        EXPECT_TRUE(ended) << "the right-click made no request";
        EXPECT_NE(seen.window, nullptr) << "no menu came up";
        if (seen.window) {
            // The twips the host sends bring the menu's corner back to the clicked pixel.
            EXPECT_EQ(seen.rect.left, click.x);
            EXPECT_EQ(seen.rect.top, click.y);
        }
        return seen;
    }

    // The accelerator of `text` must pick that item alone, or the key would only move to it.
    static void ExpectUniqueAccelerator(const std::vector<std::wstring>& items,
                                        const wchar_t* text) {
        const wchar_t key = AcceleratorOf(text);
        int sharing = 0;
        for (const std::wstring& item : items) sharing += AcceleratorOf(item) == key;
        EXPECT_EQ(sharing, 1) << "several items share the accelerator of the chosen one";
    }

    Scratch scratch_;
    std::unique_ptr<HostWindow> host_;
    RequestOutcome outcome_;
    std::atomic<int> requests_{0};
};

TEST_F(HostWindowTest, CopyOnAFileReportsCopyAndPutsTheFileOnTheClipboard) {
    const MenuSeen seen = RightClickAndChoose(L"alpha.txt", L"&Copy");
    ASSERT_FALSE(seen.items.empty());
    // A file: "Burn to CD/DVD" on top, no "Open in New Tab".
    EXPECT_EQ(seen.items.front(), L"&Burn to CD/DVD");
    EXPECT_EQ(std::count(seen.items.begin(), seen.items.end(), L"Open in New &Tab"), 0);
    ExpectUniqueAccelerator(seen.items, L"&Copy");

    EXPECT_HRESULT_SUCCEEDED(outcome_.result);
    EXPECT_EQ(outcome_.paths, std::vector<std::wstring>{scratch_ / L"alpha.txt"});
    EXPECT_EQ(DescribeChoice(outcome_.choice), L"CopyClick");
    EXPECT_EQ(host_->StatusText(), L"Flags set: CopyClick");
    // The shell carried the command out.
    const std::vector<std::wstring> copied = ClipboardFiles();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(lstrcmpiW(copied[0].c_str(), (scratch_ / L"alpha.txt").c_str()), 0);
}

TEST_F(HostWindowTest, OpenInNewTabOnAFolderOpensItInASecondTab) {
    const MenuSeen seen = RightClickAndChoose(L"Sub", L"Open in New &Tab");
    ASSERT_GE(seen.items.size(), 3u);
    EXPECT_EQ(seen.items[0], L"Open in New &Tab");
    EXPECT_EQ(seen.items[1], L"&Burn to CD/DVD");
    ExpectUniqueAccelerator(seen.items, L"Open in New &Tab");

    EXPECT_EQ(DescribeChoice(outcome_.choice), L"NewTabClick");
    ASSERT_EQ(TabCtrl_GetItemCount(host_->Tabs()), 2);
    EXPECT_EQ(TabCtrl_GetCurSel(host_->Tabs()), 1);
    EXPECT_EQ(host_->Folder(), scratch_ / L"Sub");
    EXPECT_EQ(host_->ItemCount(), 1);
    EXPECT_GE(host_->FindItem(L"inner.txt"), 0);
    wchar_t label[64] = L"";
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = label;
    item.cchTextMax = 64;
    TabCtrl_GetItem(host_->Tabs(), 1, &item);
    EXPECT_STREQ(label, L"Sub");
}

TEST_F(HostWindowTest, ASelectionOfTwoFilesGoesToOneRequestWithoutTheNewTabItem) {
    host_->SelectOnly(host_->FindItem(L"alpha.txt"));
    ListView_SetItemState(host_->List(), host_->FindItem(L"beta.txt"), LVIS_SELECTED,
                          LVIS_SELECTED);
    // A right-click on an item of the selection keeps the selection.
    const MenuSeen seen = RightClickAndChoose(L"beta.txt", nullptr);
    ASSERT_FALSE(seen.items.empty());
    EXPECT_EQ(seen.items.front(), L"&Burn to CD/DVD");

    EXPECT_EQ(outcome_.paths,
              (std::vector<std::wstring>{scratch_ / L"alpha.txt", scratch_ / L"beta.txt"}));
    EXPECT_FALSE(outcome_.singleFolder);
    EXPECT_EQ(DescribeChoice(outcome_.choice), L"none");
    EXPECT_EQ(host_->StatusText(), L"Flags set: none");
}

}  // namespace
}  // namespace kelvo::demo
