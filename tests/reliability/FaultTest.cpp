// SPDX-License-Identifier: MIT
// Faults a host can throw at the component while its menu is up, or around it, through the
// registered DLL: the host window destroyed, a second request from inside the menu, the last
// reference released, threads that used the component ending, and two threads with a menu each
// at the same time. Each must end in S_OK with the window's own procedure back, no menu and no
// task-allocator block left, and the component still working afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ole2.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "Suite.h"
#include "TempFolder.h"

namespace kelvo::reliability {
namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

constexpr DWORD MeetingTimeoutMs = 5000;

// Ends the menu of the calling thread even when its owner has gone: the loop sleeps until a
// message arrives, and EndMenu's own wake-up went to the destroyed menu window.
void EndMenuNow() {
    EndMenu();
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

// What a thread of its own needs for a request: a window of that thread, an object of its
// apartment, and the request for one file.
struct ThreadHost {
    explicit ThreadHost(const std::wstring& file)
        : object(CreateShellContext()),
          client(object, Binding::Early),
          paths(std::vector<std::wstring>{file}),
          arguments(RequestFor(host, paths.Get())) {}
    HostWindow host;
    ComPtr<_ShellContext> object;
    ShellContextClient client;
    PathArray paths;
    MenuArguments arguments;
};

// Runs `body` on a new thread in its own single-threaded apartment, OLE initialised as a GUI
// host has it, and waits for the thread to end.
void RunOnHostThread(const std::wstring& file, const std::function<void(ThreadHost&)>& body) {
    std::thread thread([&] {
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
        {
            ThreadHost host(file);
            if (host.object) body(host);
        }
        OleUninitialize();
    });
    thread.join();
}

class FaultTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<testing::TempFolder>();
        a_ = folder_->AddFile(L"a.txt", "a");
        b_ = folder_->AddFile(L"b.txt", "b");
        HostWindow host;
        ComPtr<_ShellContext> object = CreateShellContext();
        ASSERT_TRUE(object);
        ShellContextClient client(object, Binding::Early);
        WarmUp(client, host, a_);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    // The component still serves a fresh window of this thread after the fault.
    static void ExpectStillWorking(ShellContextClient& client) {
        HostWindow fresh;
        PathArray paths(std::vector<std::wstring>{b_});
        MenuArguments arguments = RequestFor(fresh, paths.Get());
        const RequestRecord record =
            RunCountedRequest(client, fresh, arguments, MenuPlan::Choose(L"&Copy"));
        EXPECT_EQ(record.outcome.result, S_OK);
        EXPECT_EQ(record.flags, OnlyCopy) << FlagsText(record.flags);
        EXPECT_EQ(record.clipboard, std::vector<std::wstring>{b_});
        EXPECT_EQ(record.outstandingBlocks, 0);
        EXPECT_TRUE(fresh.IsPlain());
    }

    static void ExpectMenusDestroyed(const HostWindow& host) {
        EXPECT_FALSE(host.PopupsInitialised().empty()) << "no menu was shown";
        for (HMENU popup : host.PopupsInitialised()) EXPECT_FALSE(IsMenu(popup));
    }

    static std::unique_ptr<testing::TempFolder> folder_;
    static std::wstring a_, b_;
};

std::unique_ptr<testing::TempFolder> FaultTest::folder_;
std::wstring FaultTest::a_;
std::wstring FaultTest::b_;

TEST_F(FaultTest, HostWindowDestroyedDuringTheMenu) {
    ComPtr<_ShellContext> object = CreateShellContext();
    ASSERT_TRUE(object);
    ShellContextClient client(object, Binding::Early);
    HostWindow host;
    const HWND window = host.Handle();
    PathArray paths(std::vector<std::wstring>{a_});
    MenuArguments arguments = RequestFor(host, paths.Get());
    const RequestRecord record =
        RunCountedRequest(client, host, arguments, MenuPlan::Custom([window](HWND) {
                              DestroyWindow(window);
                              EndMenuNow();
                          }));

    EXPECT_EQ(record.outcome.result, S_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(host.ReceivedDestroy()) << "WM_DESTROY did not reach the window's own procedure";
    EXPECT_EQ(record.flags, AllFalse) << FlagsText(record.flags);
    EXPECT_EQ(record.outstandingBlocks, 0);
    ExpectMenusDestroyed(host);
    ExpectStillWorking(client);
}

TEST_F(FaultTest, SecondRequestFromInsideTheMenu) {
    ComPtr<_ShellContext> object = CreateShellContext();
    ASSERT_TRUE(object);
    ShellContextClient client(object, Binding::Early);
    HostWindow host;
    PathArray outerPaths(std::vector<std::wstring>{a_});
    PathArray innerPaths(std::vector<std::wstring>{b_});
    MenuArguments outer = RequestFor(host, outerPaths.Get());
    MenuArguments inner = RequestFor(host, innerPaths.Get());
    std::optional<CallOutcome> innerOutcome;
    bool plainWhileOuterUp = false;
    std::vector<std::wstring> innerMenuTexts;
    const RequestRecord record =
        RunCountedRequest(client, host, outer,
                          {MenuPlan::Custom([&](HWND) {
                               innerOutcome = client.ShellContextMenu(inner);
                               if (host.LastSeen()) innerMenuTexts = host.LastSeen()->Texts();
                               // The inner request's restore has put the window's own procedure
                               // back already.
                               plainWhileOuterUp = host.IsPlain();
                               EndMenuNow();
                           }),
                           MenuPlan::Choose(L"&Copy")});

    EXPECT_EQ(record.outcome.result, S_OK);
    ASSERT_TRUE(innerOutcome.has_value()) << "the outer menu never went idle";
    EXPECT_EQ(innerOutcome->result, S_OK);
    EXPECT_TRUE(plainWhileOuterUp);
    EXPECT_EQ(host.MenuLoopsEntered(), 2) << "both menus were shown";
    EXPECT_THAT(innerMenuTexts, ::testing::Contains(std::wstring(L"&Copy")));
    // The inner choice is what the flags and the clipboard report: the outer menu was dismissed.
    EXPECT_EQ(record.flags, OnlyCopy) << FlagsText(record.flags);
    EXPECT_EQ(record.clipboard, std::vector<std::wstring>{b_});
    EXPECT_EQ(record.outstandingBlocks, 0);
    EXPECT_TRUE(host.IsPlain());
    EXPECT_TRUE(host.Responds());
    ExpectMenusDestroyed(host);
    ExpectStillWorking(client);
}

TEST_F(FaultTest, LastReferenceReleasedDuringTheMenuThenTheLibraryUnloads) {
    HostWindow host;
    ComPtr<_ShellContext> object = CreateShellContext();
    ASSERT_TRUE(object);
    _ShellContext* const borrowed = object.Get();
    ASSERT_TRUE(ServerDllLoaded());
    HRESULT canUnloadDuringMenu = E_FAIL;
    host.SetPlan(MenuPlan::Custom([&](HWND) {
        object.Reset();  // the host's last reference
        canUnloadDuringMenu = ServerDllCanUnloadNow();
        EndMenu();
    }));
    PathArray paths(std::vector<std::wstring>{a_});
    MenuArguments arguments = RequestFor(host, paths.Get());
    HRESULT result = E_FAIL;
    {
        testing::MallocSpy spy;
        result = borrowed->ShellContextMenu(&arguments.paths, &arguments.x, &arguments.y,
                                            &arguments.hWnd, &arguments.intFileFolder,
                                            &arguments.showBurnCDDVD);
        EXPECT_EQ(spy.Outstanding(), 0);
    }
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(canUnloadDuringMenu, S_FALSE) << "the running call holds the object";
    EXPECT_EQ(ServerDllCanUnloadNow(), S_OK) << "the object is gone after the call";
    EXPECT_TRUE(host.IsPlain());

    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerDllLoaded()) << "COM did not unload the library";
    // A window still pointing into the unloaded code would crash here.
    EXPECT_TRUE(host.Responds());
    EXPECT_TRUE(host.IsPlain());
    ExpectMenusDestroyed(host);

    // The library loads again for the next object.
    ComPtr<_ShellContext> again = CreateShellContext();
    ASSERT_TRUE(again);
    ShellContextClient client(again, Binding::Early);
    ExpectStillWorking(client);
}

TEST_F(FaultTest, ThreadsThatUsedTheComponentEndWithoutLeavingTheirState) {
    // This thread keeps the library loaded, so the threads' states go on thread detach.
    ComPtr<_ShellContext> keepLoaded = CreateShellContext();
    ASSERT_TRUE(keepLoaded);
    ShellContextClient client(keepLoaded, Binding::Early);
    const Flags mainFlags{0, VARIANT_TRUE, 0, VARIANT_TRUE, 0, VARIANT_TRUE};
    client.WriteFlags(mainFlags);
    auto useOnOwnThread = [] {
        RunOnHostThread(a_, [](ThreadHost& t) {
            PostMessageA(t.host.Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
            EXPECT_EQ(t.client.ShellContextMenu(t.arguments).result, S_OK);
            EXPECT_EQ(t.host.MenuLoopsEntered(), 1);
            EXPECT_EQ(t.client.ReadFlags(), AllFalse);
            t.client.WriteFlags(AllTrue);  // left behind in the thread's state
        });
    };
    for (int i = 0; i < 3; ++i) useOnOwnThread();  // the first threads settle the process heap

    testing::MallocSpy spy;
    const size_t blocksBefore = ProcessHeapBusyBlocks();
    constexpr int Threads = 20;
    for (int i = 0; i < Threads; ++i) useOnOwnThread();
    const size_t blocksAfter = ProcessHeapBusyBlocks();
    EXPECT_EQ(blocksAfter, blocksBefore) << "process heap blocks left by " << Threads << " threads";
    EXPECT_EQ(spy.Outstanding(), 0);

    // The threads' requests and puts never reached this thread's flags.
    EXPECT_EQ(client.ReadFlags(), mainFlags);
}

TEST_F(FaultTest, TwoThreadsShowAMenuEachAtTheSameTime) {
    struct Side {
        HANDLE menuUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE requestDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        bool sawOtherMenu = false;
        HRESULT result = E_FAIL;
        Flags flags{};
        ~Side() {
            CloseHandle(menuUp);
            CloseHandle(requestDone);
        }
    };
    Side first, second;
    // A thread that shows its menu, waits until the other thread's menu is up too, then chooses
    // `item` (once the other thread's request has returned, when `waitForOther`).
    auto side = [](Side& self, Side& other, const wchar_t* item, bool waitForOther) {
        RunOnHostThread(a_, [&](ThreadHost& t) {
            t.arguments.intFileFolder = VARIANT_TRUE;
            t.arguments.showBurnCDDVD = VARIANT_TRUE;
            t.client.WriteFlags(AllTrue);
            t.host.SetPlan(MenuPlan::Custom([&](HWND menuWindow) {
                SetEvent(self.menuUp);
                self.sawOtherMenu = WaitForSingleObject(other.menuUp, MeetingTimeoutMs) == 0;
                if (waitForOther) WaitForSingleObject(other.requestDone, MeetingTimeoutMs);
                t.host.ChooseByKeys(menuWindow, item);
            }));
            self.result = t.client.ShellContextMenu(t.arguments).result;
            SetEvent(self.requestDone);
            self.flags = t.client.ReadFlags();
        });
    };
    ComPtr<_ShellContext> mainObject = CreateShellContext();
    ASSERT_TRUE(mainObject);
    ShellContextClient mainClient(mainObject, Binding::Early);
    const Flags mainFlags{VARIANT_TRUE, 0, VARIANT_TRUE, 0, VARIANT_TRUE, 0};
    mainClient.WriteFlags(mainFlags);

    {
        testing::MallocSpy spy;
        std::thread firstThread(side, std::ref(first), std::ref(second), L"&Burn to CD/DVD", true);
        std::thread secondThread(side, std::ref(second), std::ref(first), L"Open in New &Tab",
                                 false);
        firstThread.join();
        secondThread.join();
        EXPECT_EQ(spy.Outstanding(), 0);
    }

    EXPECT_TRUE(first.sawOtherMenu && second.sawOtherMenu) << "the menus were not up at once";
    EXPECT_EQ(first.result, S_OK);
    EXPECT_EQ(second.result, S_OK);
    EXPECT_EQ(second.flags, OnlyNewTab) << FlagsText(second.flags);
    // Windows keeps each thread's menu loop apart, so the first thread's choice is carried out
    // once the second's menu has gone. Wine ends every menu loop of the process when one of them
    // ends, so there the first menu closes without a choice; either way its flags are its own.
    if (RunningUnderWine()) {
        EXPECT_EQ(first.flags, AllFalse) << FlagsText(first.flags);
    } else {
        EXPECT_EQ(first.flags, OnlyBurnCD) << FlagsText(first.flags);
    }
    EXPECT_EQ(mainClient.ReadFlags(), mainFlags) << "another thread's request changed this one's";
}

}  // namespace
}  // namespace kelvo::reliability
