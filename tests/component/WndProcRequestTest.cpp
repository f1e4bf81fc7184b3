// SPDX-License-Identifier: MIT
// The subclass around a whole request with the real menu loop: the host's window while the menu
// is up, menu messages reaching an injected shell handler through the host's window (and a
// character typed in the menu reaching its IContextMenu3), a failure to subclass, the window
// destroyed during the menu, and a request made from inside another request's menu.
#include <gtest/gtest.h>
#include <objbase.h>
#include <oleauto.h>
#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "ForwardingFolder.h"
#include "MallocSpy.h"
#include "MenuDriver.h"
#include "Platform.h"
#include "ShellContext.h"
#include "TempFolder.h"
#include "WndProcTestSupport.h"
#include "mWndProc.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

constexpr UINT NestedRequestMessage = WM_APP + 1;
constexpr UINT_PTR DestroyTimer = 7;

// The visible menu windows, from any thread of this process.
int VisibleMenuCount() {
    int count = 0;
    for (HWND window = FindWindowExA(nullptr, nullptr, "#32768", nullptr); window;
         window = FindWindowExA(nullptr, window, "#32768", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        count += process == GetCurrentProcessId() && IsWindowVisible(window);
    }
    return count;
}

bool MenuIsUp() { return VisibleMenuCount() > 0; }

// Waits on the helper thread, polling; false when `done` did not come true in time.
bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

std::vector<Event> events;

// The host: records the menu messages; on its timer destroys itself once a menu is up; on
// NestedRequestMessage runs `nestedRequest`.
struct Host {
    Snapshot atDestroy, atNcDestroy;
    std::function<void(HWND)> nestedRequest;
    std::atomic<int> drawItems{0};
    std::atomic<int> menuChars{0};
} host;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITMENUPOPUP:
        case WM_MEASUREITEM:
        case WM_DRAWITEM:
        case WM_MENUCHAR:
            events.push_back({Who::Host, message, wParam, lParam});
            if (message == WM_DRAWITEM) ++host.drawItems;
            if (message == WM_MENUCHAR) ++host.menuChars;
            break;
        case WM_TIMER:
            if (wParam == DestroyTimer && MenuIsUp()) {
                KillTimer(window, DestroyTimer);
                DestroyWindow(window);
            }
            return 0;
        case NestedRequestMessage:
            if (host.nestedRequest) host.nestedRequest(window);
            return 0;
        case WM_DESTROY:
            host.atDestroy = TakeSnapshot(window);
            break;
        case WM_NCDESTROY:
            host.atNcDestroy = TakeSnapshot(window);
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A shell handler of the test's own. Its menu holds a submenu "&More", filled with "&Sub command"
// and an item that it draws itself only when WM_INITMENUPOPUP announces it (as the shell's "Send
// to" and "Open with" are), and an item of the menu that it draws itself. Through IContextMenu3
// it takes the character "k" typed in the submenu to choose its drawn item there.
class FakeHandler : public IContextMenu3 {
  public:
    enum class Offers { ContextMenu, ContextMenu2, ContextMenu3 };
    static constexpr UINT OwnerDrawnOffset = 1;
    static constexpr UINT SubCommandOffset = 5;
    static constexpr UINT SubOwnerDrawnOffset = 6;
    static constexpr UINT SubOwnerDrawnPosition = 1;

    explicit FakeHandler(Offers offers) : offers_(offers) {}

    HMENU submenu = nullptr;
    UINT firstId = 0;
    int submenuItemsAtInit = -1;  // the submenu's item count when WM_INITMENUPOPUP announced it
    bool measuredOwnItem = false;
    std::atomic<bool> drewOwnItem{false};
    std::atomic<bool> drewSubItem{false};
    HRESULT menuCharResult = S_OK;  // when it takes the character
    std::vector<UINT_PTR> invokedVerbs;

    ULONG References() const { return references_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IContextMenu ||
            (offers_ >= Offers::ContextMenu2 && iid == IID_IContextMenu2) ||
            (offers_ == Offers::ContextMenu3 && iid == IID_IContextMenu3)) {
            *object = static_cast<IContextMenu3*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // the test owns it

    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT index, UINT first, UINT,
                                               UINT) override {
        firstId = first;
        submenu = CreatePopupMenu();
        InsertMenuA(menu, index, MF_BYPOSITION | MF_POPUP | MF_STRING,
                    reinterpret_cast<UINT_PTR>(submenu), "&More");
        InsertMenuA(menu, index + 1, MF_BYPOSITION | MF_OWNERDRAW, first + OwnerDrawnOffset,
                    nullptr);
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, SubOwnerDrawnOffset + 1);
    }
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override {
        invokedVerbs.push_back(reinterpret_cast<UINT_PTR>(info->lpVerb));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE HandleMenuMsg(UINT message, WPARAM wParam, LPARAM lParam) override {
        events.push_back({Who::Handler, message, wParam, lParam});
        Handle(message, wParam, lParam);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HandleMenuMsg2(UINT message, WPARAM wParam, LPARAM lParam,
                                             LRESULT* result) override {
        events.push_back({Who::Handler3, message, wParam, lParam});
        if (message != WM_MENUCHAR) {
            Handle(message, wParam, lParam);
            return S_OK;
        }
        if (reinterpret_cast<HMENU>(lParam) != submenu || LOWORD(wParam) != 'k') return S_FALSE;
        if (result) *result = MAKELRESULT(SubOwnerDrawnPosition, MNC_EXECUTE);
        return menuCharResult;
    }

  private:
    bool IsOwnDrawnItem(UINT type, UINT id) const {
        return type == ODT_MENU &&
               (id == firstId + OwnerDrawnOffset || id == firstId + SubOwnerDrawnOffset);
    }

    void Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITMENUPOPUP && reinterpret_cast<HMENU>(wParam) == submenu) {
            submenuItemsAtInit = GetMenuItemCount(submenu);
            if (submenuItemsAtInit == 0) {
                AppendMenuA(submenu, MF_STRING, firstId + SubCommandOffset, "&Sub command");
                AppendMenuA(submenu, MF_OWNERDRAW, firstId + SubOwnerDrawnOffset, nullptr);
            }
        } else if (message == WM_MEASUREITEM) {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (IsOwnDrawnItem(measure->CtlType, measure->itemID)) {
                measure->itemWidth = 120;
                measure->itemHeight = 20;
                measuredOwnItem = true;
            }
        } else if (message == WM_DRAWITEM) {
            auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (IsOwnDrawnItem(draw->CtlType, draw->itemID)) {
                FillRect(draw->hDC, &draw->rcItem, GetSysColorBrush(COLOR_HIGHLIGHT));
                (draw->itemID == firstId + OwnerDrawnOffset ? drewOwnItem : drewSubItem) = true;
            }
        }
    }

    Offers offers_;
    ULONG references_ = 1;
};

// A folder that forwards to a real one, hands out folders like itself from BindToObject, and the
// test's handler from GetUIObjectOf.
class ProxyFolder final : public kelvo::testing::ForwardingFolder {
  public:
    ProxyFolder(ComPtr<IShellFolder> inner, IContextMenu* handler)
        : ForwardingFolder(std::move(inner)), handler_(handler) {}

    HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE list, IBindCtx* context, REFIID iid,
                                           void** object) override {
        // Bound straight into the owner: MinGW's ComPtr::Attach adds a reference of its own.
        ComPtr<IUnknown> bound;
        const HRESULT result = inner_->BindToObject(list, context, iid,
                                                    reinterpret_cast<void**>(bound.GetAddressOf()));
        if (result == S_OK && iid == IID_IShellFolder) {
            ComPtr<IShellFolder> folder;
            *folder.GetAddressOf() = static_cast<IShellFolder*>(bound.Detach());
            *object = static_cast<IShellFolder*>(new ProxyFolder(std::move(folder), handler_));
        } else {
            *object = bound.Detach();
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY lists,
                                            REFIID iid, UINT* reserved, void** object) override {
        if (iid == IID_IContextMenu) return handler_->QueryInterface(iid, object);
        return inner_->GetUIObjectOf(owner, count, lists, iid, reserved, object);
    }

  private:
    IContextMenu* handler_;  // borrowed: the test owns the handler
};

// The real platform, but with the test's handler behind every folder when one is given, and a
// count of the window procedures installed.
class RequestPlatform : public Platform {
  public:
    IContextMenu* handler = nullptr;
    int procedureChanges = 0;
    int messageBoxes = 0;
    HWND refusesSubclass = nullptr;  // its procedure cannot be replaced
    int propertyCalls = 0;           // GetPropA, SetPropA, RemovePropA

    HRESULT SHGetDesktopFolder(IShellFolder** folder) override {
        if (!handler) return Platform::SHGetDesktopFolder(folder);
        ComPtr<IShellFolder> desktop;
        const HRESULT result = Platform::SHGetDesktopFolder(&desktop);
        if (result != S_OK) return result;
        *folder = new ProxyFolder(std::move(desktop), handler);
        return S_OK;
    }
    LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) override {
        if (index == GWLP_WNDPROC) ++procedureChanges;
        if (index == GWLP_WNDPROC && window == refusesSubclass) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        return Platform::SetWindowLongPtrA(window, index, value);
    }
    HANDLE GetPropA(HWND window, LPCSTR name) override {
        ++propertyCalls;
        return Platform::GetPropA(window, name);
    }
    BOOL SetPropA(HWND window, LPCSTR name, HANDLE value) override {
        ++propertyCalls;
        return Platform::SetPropA(window, name, value);
    }
    HANDLE RemovePropA(HWND window, LPCSTR name) override {
        ++propertyCalls;
        return Platform::RemovePropA(window, name);
    }
    int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT style) override {
        ++messageBoxes;
        return Platform::MessageBoxA(owner, text, title, style);
    }
};

// One request for one path over `window`, as the host makes it, with neither added item.
HRESULT Request(HWND window, const std::wstring& path) {
    SAFEARRAY* paths = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG index = 0;
    BSTR text = SysAllocString(path.c_str());
    SafeArrayPutElement(paths, &index, text);
    SysFreeString(text);
    float x = 600.0f, y = 600.0f;  // twips: a few pixels into the client area
    LONG handle = static_cast<LONG>(reinterpret_cast<LONG_PTR>(window));
    VARIANT_BOOL no = VARIANT_FALSE;
    VARIANT_BOOL noBurn = VARIANT_FALSE;
    ShellContext context;
    const HRESULT result = context.ShellContextMenu(&paths, &x, &y, &handle, &no, &noBurn);
    SafeArrayDestroy(paths);
    return result;
}

// One ShowMenu request for one path, as a 1.1 host makes it; `window` may be null.
HRESULT ShowMenuRequest(HWND window, const std::wstring& path) {
    VARIANT paths, handle, missing;
    paths.vt = VT_BSTR;
    paths.bstrVal = SysAllocString(path.c_str());
    handle.vt = VT_I8;
    handle.llVal = reinterpret_cast<LONG_PTR>(window);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    ShellContext context;
    const HRESULT result = context.ShowMenu(paths, 40, 30, handle, 8 /* pixels */, missing);
    VariantClear(&paths);
    return result;
}

// The host's window: a child control of a frame that stays for the whole program, as a list
// box of a form would be. A child goes without the two seconds that Wine waits, under Xvfb
// without a window manager, for a shown top-level window to be withdrawn.
HWND frame = nullptr;

HWND MakeHostWindow() {
    return CreateWindowExA(0, "KelvoRequestHost", "host", WS_CHILD | WS_VISIBLE, 10, 10, 300, 300,
                           frame, nullptr, GetModuleHandleA(nullptr), nullptr);
}

class RequestTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = HostProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "KelvoRequestHost";
        RegisterClassA(&windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "KelvoRequestFrame";
        RegisterClassA(&windowClass);
        // Shown, so that its menus get the keyboard; it goes when the program ends.
        if (!frame) {
            frame = CreateWindowExA(0, "KelvoRequestFrame", "frame",
                                    WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 400, nullptr,
                                    nullptr, GetModuleHandleA(nullptr), nullptr);
        }
        folder_ = new TempFolder;
        item_ = new std::wstring(folder_->AddFile(L"item.txt", "text"));
        // The shell's first menu for the folder makes one-time allocations of its own.
        WarmUpShell();
        HWND window = MakeHostWindow();
        MenuDriver driver(MenuDriver::Dismiss());
        Request(window, *item_);
        driver.Finish();
        DestroyWindow(window);
    }
    static void TearDownTestSuite() {
        delete item_;
        delete folder_;
        OleUninitialize();
    }

    void SetUp() override {
        window_ = MakeHostWindow();
        ASSERT_NE(window_, nullptr) << "no display?";
        events.clear();
        host.atDestroy = host.atNcDestroy = Snapshot{};
        host.nestedRequest = nullptr;
        host.drawItems = 0;
    }
    void TearDown() override {
        if (IsWindow(window_)) DestroyWindow(window_);
        DiscardLateKeys();
    }

    // A key that arrived after its menu had closed would close the next menu or dialog.
    static void DiscardLateKeys() {
        MSG message;
        while (PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        }
    }

    ::testing::AssertionResult IsPlainWithOwnProcedure() const {
        if (ProcedureA(window_) != &HostProc) {
            return ::testing::AssertionFailure() << "the host's own procedure is not back";
        }
        if (GetPropA(window_, OldWndProc) || GetPropA(window_, ObjectPtr)) {
            return ::testing::AssertionFailure() << "a property is left on the window";
        }
        return ::testing::AssertionSuccess();
    }

    static TempFolder* folder_;
    static std::wstring* item_;
    HWND window_ = nullptr;
};

TempFolder* RequestTest::folder_ = nullptr;
std::wstring* RequestTest::item_ = nullptr;

TEST_F(RequestTest, TheShellMenuRunsOverTheReplacementAndTheHostGetsItsOwnProcedureBack) {
    SetPropA(window_, ObjectPtr, reinterpret_cast<HANDLE>(0x1234));
    std::atomic<WNDPROC> procedureDuring{nullptr};
    std::atomic<HANDLE> markDuring{nullptr};
    MallocSpy spy;
    MenuDriver driver([&](const OpenMenu& menu) {
        // Read from the helper thread while the test thread sits in the menu's loop.
        procedureDuring = ProcedureA(window_);
        markDuring = GetPropA(window_, OldWndProc);
        return MenuDriver::Dismiss()(menu);
    });

    EXPECT_EQ(Request(window_, *item_), S_OK);
    driver.Finish();
    ASSERT_TRUE(driver.Seen());
    EXPECT_EQ(procedureDuring.load(), &MenuOwnerWndProc);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(markDuring.load()), &HostProc);
    EXPECT_TRUE(IsPlainWithOwnProcedure());
    EXPECT_EQ(spy.Outstanding(), 0);
    bool hostSawInit = false;
    for (const Event& e : events)
        hostSawInit |= e.who == Who::Host && e.message == WM_INITMENUPOPUP;
    EXPECT_TRUE(hostSawInit) << "the menu's messages still reach the host";
}

// A procedure of other code that marked the window before the request.
LRESULT CALLBACK OtherCodeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(RequestTest, AWindowAlreadyMarkedKeepsItsProcedureAndGetsWhatTheMarkNamesAfterwards) {
    RequestPlatform platform;
    ScopedPlatform scoped(platform);
    SetPropA(window_, OldWndProc, reinterpret_cast<HANDLE>(&OtherCodeProc));
    std::atomic<WNDPROC> procedureDuring{nullptr};
    MenuDriver driver([&](const OpenMenu& menu) {
        procedureDuring = ProcedureA(window_);
        return MenuDriver::Dismiss()(menu);
    });

    EXPECT_EQ(Request(window_, *item_), S_OK);
    driver.Finish();
    ASSERT_TRUE(driver.Seen());
    EXPECT_EQ(procedureDuring.load(), &HostProc) << "the marked window is not subclassed again";
    EXPECT_EQ(platform.messageBoxes, 0);
    EXPECT_EQ(ProcedureA(window_), &OtherCodeProc);
    EXPECT_EQ(GetPropA(window_, OldWndProc), nullptr);
}

// The handler's messages (through HandleMenuMsg, or HandleMenuMsg2 for Who::Handler3), in order
// of arrival; each must have reached the host right after.
::testing::AssertionResult EachHandlerMessageThenReachedTheHost(UINT message,
                                                                Who through = Who::Handler) {
    int pairs = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].who != through || events[i].message != message) continue;
        const Event passedOn{Who::Host, message, events[i].wParam, events[i].lParam};
        if (i + 1 == events.size() || !(events[i + 1] == passedOn)) {
            return ::testing::AssertionFailure()
                   << "message " << message << " did not go on to the host unchanged";
        }
        ++pairs;
    }
    if (pairs == 0) return ::testing::AssertionFailure() << "message " << message << " never came";
    return ::testing::AssertionSuccess();
}

TEST_F(RequestTest, SubmenuFilledOnDemandAndOwnerDrawnItemWorkThroughTheHostWindow) {
    FakeHandler handler(FakeHandler::Offers::ContextMenu2);
    RequestPlatform platform;
    platform.handler = &handler;
    ScopedPlatform scoped(platform);
    MallocSpy spy;
    MenuDriver driver([&](const OpenMenu& menu) -> std::wstring {
        if (!WaitFor([&] { return handler.drewOwnItem.load(); })) {
            return L"the owner-drawn item was never drawn";
        }
        return MenuDriver::ChooseInSubmenu(L"&More", L"&Sub command")(menu);
    });

    EXPECT_EQ(Request(window_, *item_), S_OK);
    driver.Finish();

    EXPECT_EQ(handler.submenuItemsAtInit, 0) << "the submenu was announced before it was filled";
    EXPECT_TRUE(handler.measuredOwnItem);
    EXPECT_TRUE(handler.drewOwnItem);
    EXPECT_TRUE(EachHandlerMessageThenReachedTheHost(WM_INITMENUPOPUP));
    EXPECT_TRUE(EachHandlerMessageThenReachedTheHost(WM_MEASUREITEM));
    EXPECT_TRUE(EachHandlerMessageThenReachedTheHost(WM_DRAWITEM));
    EXPECT_EQ(handler.invokedVerbs, std::vector<UINT_PTR>{FakeHandler::SubCommandOffset});
    EXPECT_TRUE(IsPlainWithOwnProcedure());
    EXPECT_EQ(handler.References(), 1u) << "every reference to the handler was released";
    EXPECT_EQ(spy.Outstanding(), 0);
}

size_t Count(Who who, UINT message) {
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
        return e.who == who && e.message == message;
    }));
}

TEST_F(RequestTest, ACharacterTypedInASubmenuGoesToContextMenu3WhoseAnswerChoosesTheItem) {
    using Offers = FakeHandler::Offers;
    struct Case {
        const char* name;
        Offers offers;
        HRESULT menuCharResult;
        std::vector<UINT_PTR> invoked;
        bool hostGetsTheCharacter;
    };
    const std::vector<UINT_PTR> drawnItem{FakeHandler::SubOwnerDrawnOffset};
    const Case cases[] = {
        {"IContextMenu3 chooses its drawn item", Offers::ContextMenu3, S_OK, drawnItem, false},
        {"IContextMenu3 fails the message", Offers::ContextMenu3, E_FAIL, {}, true},
        {"IContextMenu2 alone", Offers::ContextMenu2, S_OK, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        host.menuChars = 0;
        FakeHandler handler(c.offers);
        handler.menuCharResult = c.menuCharResult;
        RequestPlatform platform;
        platform.handler = &handler;
        ScopedPlatform scoped(platform);
        MallocSpy spy;
        MenuDriver driver(MenuDriver::InSubmenu(L"&More", [&](const OpenMenu&) -> std::wstring {
            if (!WaitFor([&] { return handler.drewSubItem.load(); })) {
                return L"the submenu's drawn item was never drawn";
            }
            if (!c.hostGetsTheCharacter) {
                // The item is chosen: the menu closes.
                if (!TypeKeyUntil('K', [] { return WaitForNoMenu(0); })) {
                    return L"the character chose nothing";
                }
                return {};
            }
            if (!TypeKeyUntil('K', [] { return host.menuChars.load() > 0; })) {
                return L"the character never reached the host";
            }
            // Nothing was chosen: the user leaves the submenu and the menu.
            TypeKeyUntil(VK_ESCAPE, [] { return WaitForNoMenu(0); });
            return {};
        }));

        EXPECT_EQ(Request(window_, *item_), S_OK);
        driver.Finish();
        DiscardLateKeys();

        EXPECT_EQ(handler.invokedVerbs, c.invoked);
        const bool third = c.offers == Offers::ContextMenu3;
        const Who through = third ? Who::Handler3 : Who::Handler;
        for (UINT message : {WM_INITMENUPOPUP, WM_MEASUREITEM, WM_DRAWITEM}) {
            EXPECT_TRUE(EachHandlerMessageThenReachedTheHost(message, through));
        }
        EXPECT_EQ(Count(third ? Who::Handler : Who::Handler3, WM_INITMENUPOPUP), 0u)
            << "one way to the handler only";
        EXPECT_EQ(Count(Who::Handler, WM_MENUCHAR), 0u);
        EXPECT_EQ(Count(Who::Handler3, WM_MENUCHAR) > 0, third);
        EXPECT_EQ(Count(Who::Host, WM_MENUCHAR) > 0, c.hostGetsTheCharacter);
        if (third && c.hostGetsTheCharacter) {
            EXPECT_TRUE(EachHandlerMessageThenReachedTheHost(WM_MENUCHAR, Who::Handler3));
        }
        EXPECT_TRUE(IsPlainWithOwnProcedure());
        EXPECT_EQ(handler.References(), 1u) << "every reference to the handler was released";
        EXPECT_EQ(spy.Outstanding(), 0);
    }
}

TEST_F(RequestTest, AHandlerWithoutContextMenu2GetsNoMessages) {
    FakeHandler handler(FakeHandler::Offers::ContextMenu);
    RequestPlatform platform;
    platform.handler = &handler;
    ScopedPlatform scoped(platform);
    MenuDriver driver([&](const OpenMenu& menu) -> std::wstring {
        if (!WaitFor([&] { return host.drawItems.load() > 0; })) {
            return L"the owner-drawn item was never drawn";
        }
        return MenuDriver::Dismiss()(menu);
    });

    EXPECT_EQ(Request(window_, *item_), S_OK);
    driver.Finish();

    int handlerMessages = 0, hostInits = 0, hostMeasures = 0;
    for (const Event& e : events) {
        handlerMessages += e.who == Who::Handler;
        hostInits += e.who == Who::Host && e.message == WM_INITMENUPOPUP;
        hostMeasures += e.who == Who::Host && e.message == WM_MEASUREITEM;
    }
    EXPECT_EQ(handlerMessages, 0);
    EXPECT_GT(hostInits, 0);
    EXPECT_GT(hostMeasures, 0);
    EXPECT_TRUE(handler.invokedVerbs.empty());
    EXPECT_TRUE(IsPlainWithOwnProcedure());
    EXPECT_EQ(handler.References(), 1u);
}

TEST_F(RequestTest, AWindowThatCannotBeSubclassedIsReportedAndTheMenuStillRuns) {
    FakeHandler handler(FakeHandler::Offers::ContextMenu2);
    RequestPlatform platform;
    platform.handler = &handler;
    ScopedPlatform scoped(platform);
    ForeignWindow foreign;
    ASSERT_NE(foreign.Window(), nullptr);

    const HWND windows[] = {nullptr, foreign.Window()};
    for (HWND window : windows) {
        SCOPED_TRACE(Hex(window));
        platform.messageBoxes = 0;
        platform.procedureChanges = 0;
        handler.submenu = nullptr;
        DialogDriver dialog;
        // Should a menu come up over the foreign window, it is dismissed.
        MenuDriver menu(MenuDriver::Dismiss());
        MallocSpy spy;

        EXPECT_EQ(Request(window, *item_), S_OK);
        menu.Finish();
        const SeenDialog seen = dialog.Finish();
        EXPECT_EQ(platform.messageBoxes, 1);
        EXPECT_EQ(seen.title, "KelvoShellContext");
        EXPECT_EQ(seen.texts, std::vector<std::string>{ExpectedFailureText(Hex(window))});
        EXPECT_NE(handler.submenu, nullptr) << "the handler was still asked to fill the menu";
        EXPECT_EQ(platform.procedureChanges, 1) << "only the refused install was tried";
        if (window) EXPECT_EQ(GetPropA(window, OldWndProc), nullptr);
        EXPECT_EQ(handler.References(), 1u);
        EXPECT_EQ(spy.Outstanding(), 0);
    }
}

TEST_F(RequestTest, TheHostDestroyedDuringTheMenuIsRestoredAfterItsOwnProcedureSawIt) {
    // The 1.0 call's subclass marks the window, a 1.1 call's does not; both give the window its
    // own procedure back on the way out of its WM_DESTROY.
    struct CallCase {
        const char* name;
        HRESULT (*request)(HWND window, const std::wstring& path);
        bool marked;
    };
    const CallCase cases[] = {{"ShellContextMenu", Request, true},
                              {"ShowMenu", ShowMenuRequest, false}};
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!IsWindow(window_)) window_ = MakeHostWindow();
        host.atDestroy = host.atNcDestroy = Snapshot{};
        if (c.marked) SetPropA(window_, ObjectPtr, reinterpret_cast<HANDLE>(0x1234));
        SetTimer(window_, DestroyTimer, 20, nullptr);
        MallocSpy spy;
        MenuDriver driver([&](const OpenMenu& menu) -> std::wstring {
            if (!WaitFor([&] { return !IsWindow(window_); })) return L"the host was not destroyed";
            // The menu may have ended with its owner; otherwise the user dismisses it.
            if (MenuIsUp()) return MenuDriver::Dismiss()(menu);
            return {};
        });

        EXPECT_EQ(c.request(window_, *item_), S_OK);
        driver.Finish();

        EXPECT_FALSE(IsWindow(window_));
        ASSERT_TRUE(host.atDestroy.seen);
        EXPECT_EQ(host.atDestroy.marked, c.marked)
            << "the host's procedure sees WM_DESTROY while subclassed";
        ASSERT_TRUE(host.atNcDestroy.seen);
        EXPECT_FALSE(host.atNcDestroy.marked);
        EXPECT_FALSE(host.atNcDestroy.objectPtr);
        EXPECT_EQ(host.atNcDestroy.procedureA, &HostProc);
        EXPECT_EQ(spy.Outstanding(), 0);
    }
}

TEST_F(RequestTest, ARequestFromInsideTheMenuRestoresTheWindowWhileTheFirstMenuIsUp) {
    RequestPlatform platform;
    ScopedPlatform scoped(platform);
    HRESULT nestedResult = E_UNEXPECTED;
    bool firstMenuUpAfterNested = false;
    Snapshot afterNested;
    std::atomic<bool> nestedDone{false};
    host.nestedRequest = [&](HWND window) {
        nestedResult = Request(window, *item_);
        afterNested = TakeSnapshot(window);
        firstMenuUpAfterNested = MenuIsUp();
        nestedDone = true;
    };
    MallocSpy spy;
    MenuDriver driver([&](const OpenMenu& menu) -> std::wstring {
        PostMessageA(window_, NestedRequestMessage, 0, 0);
        const bool ended = WaitFor([&] {
            // Should the nested request get a menu of its own up, the user dismisses it.
            if (VisibleMenuCount() > 1) {
                TapKey(VK_ESCAPE);
                WaitFor([] { return VisibleMenuCount() <= 1; }, 1000);
            }
            return nestedDone.load();
        });
        if (!ended) return L"the nested request did not end";
        // Wine ends the first menu's loop together with the nested one; a menu still up after
        // a moment is dismissed.
        if (WaitFor([] { return !MenuIsUp(); }, 500)) return std::wstring();
        return MenuDriver::Dismiss()(menu);
    });

    EXPECT_EQ(Request(window_, *item_), S_OK);
    driver.Finish();

    EXPECT_EQ(nestedResult, S_OK);
    ASSERT_TRUE(afterNested.seen);
    EXPECT_FALSE(afterNested.marked) << "the nested request's restore ends the subclass";
    EXPECT_EQ(afterNested.procedureA, &HostProc);
    EXPECT_TRUE(firstMenuUpAfterNested);
    EXPECT_EQ(platform.procedureChanges, 2) << "one install, one restore: the nested request "
                                               "installs nothing and the first restores nothing";
    EXPECT_TRUE(IsPlainWithOwnProcedure());
    EXPECT_EQ(spy.Outstanding(), 0);
}

TEST_F(RequestTest, AOneOneRequestServesTheHandlerWithoutAWindowPropertyOrAMessageBox) {
    // The host's window subclassed without a mark; a window that refuses the subclass, and none
    // at all: then a window of the component's own answers the handler's messages.
    struct OwnerCase {
        const char* name;
        bool hostWindow;
        bool refuses;
    };
    const OwnerCase cases[] = {
        {"the host's window", true, false},
        {"a window that refuses the subclass", true, true},
        {"no window", false, false},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHandler handler(FakeHandler::Offers::ContextMenu2);
        RequestPlatform platform;
        platform.handler = &handler;
        if (c.refuses) platform.refusesSubclass = window_;
        ScopedPlatform scoped(platform);
        events.clear();
        // Closes a message box, should one come, so that the test reports it instead of hanging.
        DialogDriver dialog(std::chrono::milliseconds(1500));
        MallocSpy spy;
        bool markedDuring = true;
        MenuDriver driver([&](const OpenMenu& menu) -> std::wstring {
            markedDuring = GetPropA(window_, OldWndProc) != nullptr;
            return MenuDriver::ChooseInSubmenu(L"&More", L"&Sub command")(menu);
        });

        EXPECT_EQ(ShowMenuRequest(c.hostWindow ? window_ : nullptr, *item_), S_OK);
        driver.Finish();
        const SeenDialog seen = dialog.Finish();

        EXPECT_EQ(platform.messageBoxes, 0);
        EXPECT_FALSE(seen.found) << "a dialog was shown: " << seen.title;
        EXPECT_EQ(platform.propertyCalls, 0) << "no window property was read or written";
        EXPECT_FALSE(markedDuring);
        EXPECT_EQ(handler.submenuItemsAtInit, 0) << "the submenu was filled on demand";
        EXPECT_EQ(handler.invokedVerbs, std::vector<UINT_PTR>{FakeHandler::SubCommandOffset});
        if (c.hostWindow && !c.refuses) {
            EXPECT_TRUE(EachHandlerMessageThenReachedTheHost(WM_INITMENUPOPUP));
        } else {
            EXPECT_EQ(Count(Who::Host, WM_INITMENUPOPUP), 0u) << "the host's window saw no menu";
        }
        EXPECT_TRUE(IsPlainWithOwnProcedure());
        EXPECT_EQ(handler.References(), 1u);
        EXPECT_EQ(spy.Outstanding(), 0);
    }
}

}  // namespace
}  // namespace kelvo::testing
