// SPDX-License-Identifier: MIT
// Load: many requests in one process, each menu dismissed at once by an Escape posted to the host
// window before the call. Afterwards no task-allocator block may be outstanding, no menu may be
// left undestroyed, and the private bytes may lie at most 1 MiB above where they were after the
// first 100 requests. KELVO_SOAK_REQUESTS sets the number (300 by default; `make soak` runs
// 10 000). Two runs: through the registered DLL, early- and late-bound in turn; and through the
// server's code linked into this program, where a counting platform sees every menu the
// component makes and destroys (under Wine GetGuiResources reports 0 for every process, so the
// USER object count shows nothing).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "ClassFactory.h"
#include "Platform.h"
#include "Suite.h"
#include "TempFolder.h"

namespace kelvo::reliability {
namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

constexpr int SettleRequests = 100;
constexpr size_t PrivateBytesAllowance = 1024 * 1024;

int SoakRequests() {
    const char* text = std::getenv("KELVO_SOAK_REQUESTS");
    const int requested = text ? std::atoi(text) : 0;
    return requested > SettleRequests ? requested : 300;
}

// Every popup menu made through the platform layer, until it is destroyed through it.
class CountingPlatform : public Platform {
  public:
    HMENU CreatePopupMenu() override {
        HMENU menu = Platform::CreatePopupMenu();
        if (menu) {
            ++created;
            live.insert(menu);
        }
        return menu;
    }
    BOOL DestroyMenu(HMENU menu) override {
        if (live.erase(menu)) ++destroyed;
        return Platform::DestroyMenu(menu);
    }

    long created = 0;
    long destroyed = 0;
    std::set<HMENU> live;
};

struct SoakFigures {
    int requests = 0;
    int failures = 0;    // requests that did not return S_OK or set a flag
    int menusShown = 0;  // menu loops the host window entered
    int menusLeft = 0;   // popups the host saw initialised that still exist
    long outstandingBlocks = 0;
    size_t privateBytesAfterSettling = 0;
    size_t privateBytesAtEnd = 0;
    double milliseconds = 0;
};

// Runs the soak through `object`; `alternate` switches binding on every request.
SoakFigures Soak(const ComPtr<_ShellContext>& object, bool alternate) {
    testing::TempFolder folder;
    const std::wstring file = folder.AddFile(L"soak.txt", "soak");
    HostWindow host;
    ShellContextClient early(object, Binding::Early);
    ShellContextClient late(object, Binding::Late);
    WarmUp(early, host, file);
    WarmUp(late, host, file);
    PathArray paths(std::vector<std::wstring>{file, file});

    SoakFigures figures;
    figures.requests = SoakRequests();
    host.SetPlan(MenuPlan::Dismiss());  // only if the posted Escape ever missed its menu
    host.ResetRecords();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    {
        testing::MallocSpy spy;
        for (int i = 0; i < figures.requests; ++i) {
            ShellContextClient& client = alternate && (i % 2) ? late : early;
            MenuArguments arguments = RequestFor(host, paths.Get());
            PostMessageA(host.Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
            const CallOutcome outcome = client.ShellContextMenu(arguments);
            VARIANT_BOOL copy = 0;
            client.Object()->get_CopyClick(&copy);
            if (outcome.result != S_OK || copy != 0) ++figures.failures;
            for (HMENU popup : host.PopupsInitialised()) {
                if (IsMenu(popup)) ++figures.menusLeft;
            }
            figures.menusShown += host.MenuLoopsEntered();
            host.ResetRecords();
            if (i + 1 == SettleRequests) figures.privateBytesAfterSettling = PrivateBytes();
        }
        figures.outstandingBlocks = spy.Outstanding();
    }
    QueryPerformanceCounter(&end);
    figures.privateBytesAtEnd = PrivateBytes();
    figures.milliseconds =
        1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    return figures;
}

void Report(const char* name, const SoakFigures& f) {
    const long long growth = static_cast<long long>(f.privateBytesAtEnd) -
                             static_cast<long long>(f.privateBytesAfterSettling);
    std::printf(
        "%s: %d requests in %.1f s (%.2f ms each); %d menus shown, %d left; %ld blocks "
        "outstanding; private bytes %zu after %d, %zu at the end (%+lld)\n",
        name, f.requests, f.milliseconds / 1000, f.milliseconds / f.requests, f.menusShown,
        f.menusLeft, f.outstandingBlocks, f.privateBytesAfterSettling, SettleRequests,
        f.privateBytesAtEnd, growth);
    std::fflush(stdout);
}

void ExpectSound(const SoakFigures& f) {
    EXPECT_EQ(f.failures, 0) << "requests that failed or reported a choice";
    EXPECT_EQ(f.menusShown, f.requests) << "every request must show its menu";
    EXPECT_EQ(f.menusLeft, 0) << "menus left undestroyed";
    EXPECT_EQ(f.outstandingBlocks, 0) << "task-allocator blocks left outstanding";
    EXPECT_LE(f.privateBytesAtEnd, f.privateBytesAfterSettling + PrivateBytesAllowance);
}

TEST(SoakTest, RequestsThroughTheRegisteredDll) {
    ComPtr<_ShellContext> object = CreateShellContext();
    ASSERT_TRUE(object);
    const SoakFigures figures = Soak(object, true);
    Report("registered DLL", figures);
    ExpectSound(figures);
}

TEST(SoakTest, EveryMenuMadeIsDestroyed) {
    CountingPlatform counting;
    ScopedPlatform installed(counting);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(server::GetClassObject(CLSID_ShellContext, IID_IClassFactory,
                                     reinterpret_cast<void**>(factory.GetAddressOf())),
              S_OK);
    ComPtr<_ShellContext> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID__ShellContext,
                                      reinterpret_cast<void**>(object.GetAddressOf())),
              S_OK);
    const long warmUpMenus = 4;  // WarmUp makes two requests per binding
    const SoakFigures figures = Soak(object, true);
    Report("linked server, counting platform", figures);
    std::printf("menus made %ld, destroyed %ld, alive %zu\n", counting.created, counting.destroyed,
                counting.live.size());
    ExpectSound(figures);
    EXPECT_EQ(counting.created, figures.requests + warmUpMenus);
    EXPECT_EQ(counting.destroyed, counting.created);
    EXPECT_TRUE(counting.live.empty());
}

}  // namespace
}  // namespace kelvo::reliability
