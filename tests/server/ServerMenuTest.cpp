// SPDX-License-Identifier: MIT
// Calls of the registered server that reach the shell's real menu: a late-bound call with the
// by-reference arguments of a VB6 caller, and a host that drops its last reference from inside
// the menu's modal loop.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "KelvoShellContext.h"
#include "MenuDriver.h"
#include "ServerTestSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// Puts the real shell menu on screen through an object created by ProgID from the registered
// in-process server. SetUp enters a COM apartment, creates the object and fills one call for a
// single temporary file. Each test builds its MenuDriver before making the call, because the call
// does not return until the menu is closed, and then calls Finish before reading what the driver
// saw. The second test also shares a global with its timer callback, since a timer procedure gets
// no context pointer.
class ServerMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(apartment_.Result(), S_OK);
        CLSID classId{};
        ASSERT_EQ(CLSIDFromProgID(L"KelvoShellContext.ShellContext", &classId), S_OK);
        ASSERT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object_)),
                  S_OK);
        file_ = folder_.AddFile(L"report.txt", "text");
        paths_ = std::make_unique<PathArray>(std::vector<std::wstring>{file_});
        call_.objlb = paths_->Get();
        call_.x = 300;  // twips
        call_.y = 300;
        call_.hWnd = static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow()));
        call_.intFileFolder = VARIANT_TRUE;
        call_.showBurnCDDVD = VARIANT_TRUE;
    }

    // Declared first so that it is destroyed last: the object and the array are released before
    // COM is uninitialized.
    Apartment apartment_{COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE};
    TempFolder folder_;
    std::wstring file_;
    std::unique_ptr<PathArray> paths_;
    MenuCall call_;
    ComPtr<_ShellContext> object_;
};

TEST_F(ServerMenuTest, LateBoundCallWithVb6ArgumentsShowsTheMenu) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object_.As(&dispatch), S_OK);
    // All flags start as true, so finding them false after the dismissal proves that the call
    // reset them.
    PutAllFlags(object_.Get(), VARIANT_TRUE);

    MenuDriver driver(MenuDriver::Dismiss());
    EXCEPINFO exception{};
    UINT argumentError = 99;
    EXPECT_EQ(call_.LateBound(dispatch.Get(), &exception, &argumentError), S_OK);
    ClearException(&exception);
    driver.Finish();

    ASSERT_TRUE(driver.Seen()) << "no menu appeared";
    const OpenMenu& menu = *driver.Seen();
    EXPECT_NE(menu.IndexOf(L"Open in New &Tab"), -1);
    EXPECT_NE(menu.IndexOf(L"&Burn to CD/DVD"), -1);
    EXPECT_NE(menu.IndexOf(L"&Copy"), -1) << "the shell's own items";
    for (const FlagProperty& flag : FlagProperties) {
        EXPECT_EQ(GetFlag(object_.Get(), flag), VARIANT_FALSE) << "dismissed, " << flag.name;
    }
}

// The host's timer fires inside the menu's modal loop and releases the host's only reference.
struct ReleaseInLoop {
    // A raw pointer that carries one reference; while released is false, that reference still has
    // to be given back.
    _ShellContext* object = nullptr;
    bool released = false;
    // Starts as a value that is neither S_OK nor S_FALSE, so a callback that never ran cannot pass
    // the check.
    HRESULT canUnloadWhileMenuUp = E_UNEXPECTED;
};
ReleaseInLoop releaseInLoop;

void CALLBACK ReleaseWhenMenuIsUp(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND menu = FindWindowW(L"#32768", nullptr);
    // Ticks before the menu is visible do nothing and leave the timer running for the next try.
    if (releaseInLoop.released || menu == nullptr || !IsWindowVisible(menu)) return;
    // Stopped before the release, so that no later tick gives the same reference back twice.
    KillTimer(nullptr, timer);
    releaseInLoop.object->Release();
    releaseInLoop.released = true;
    releaseInLoop.canUnloadWhileMenuUp = ServerCanUnloadNow();
}

TEST_F(ServerMenuTest, ObjectSurvivesItsLastReleaseDuringTheMenu) {
    // This test's object is the only one of the process, so the counts below are its own.
    ASSERT_EQ(ServerCanUnloadNow(), S_FALSE);
    releaseInLoop = ReleaseInLoop{};
    // Detach hands over the reference without releasing it, so the fixture's destructor has
    // nothing left to release.
    releaseInLoop.object = object_.Detach();

    // Without a window, the timer belongs to this thread, and the menu's own message loop
    // dispatches its callback here.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, ReleaseWhenMenuIsUp);
    ASSERT_NE(timer, 0u);
    MenuDriver driver([](const OpenMenu& menu) -> std::wstring {
        for (int waited = 0; !releaseInLoop.released && waited < 5000; waited += 10) Sleep(10);
        TypeKeyUntil(VK_ESCAPE, [&] { return !IsWindowVisible(menu.window); });
        return releaseInLoop.released ? L"" : L"the timer never ran inside the menu loop";
    });
    EXPECT_EQ(call_.EarlyBound(releaseInLoop.object), S_OK);
    driver.Finish();
    // The reference is still held if the timer never acted. It is released before the assertions,
    // since a failing ASSERT leaves the test at once.
    if (!releaseInLoop.released) {
        KillTimer(nullptr, timer);
        releaseInLoop.object->Release();
    }

    ASSERT_TRUE(driver.Seen()) << "no menu appeared";
    EXPECT_TRUE(releaseInLoop.released);
    EXPECT_EQ(releaseInLoop.canUnloadWhileMenuUp, S_FALSE) << "the running call holds the object";
    EXPECT_EQ(ServerCanUnloadNow(), S_OK) << "the object went when the call returned";
}

}  // namespace
}  // namespace kelvo::testing
