// SPDX-License-Identifier: MIT
// The subclass of the host's window on windows the test makes: installing and restoring, the
// failure report in a real message box, handing the menu messages to the handler of the thread's
// shown menu, and the window destroyed while it is subclassed.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wrl/client.h>

#include "DialogDriver.h"
#include "ForwardingFolder.h"
#include "MenuTracking.h"
#include "ModuleState.h"
#include "Platform.h"
#include "WndProcTestSupport.h"
#include "mMenuDefs.h"
#include "mWndProc.h"

namespace {

using kelvo::MenuOwnerWndProc;
using kelvo::SubclassWindow;
using kelvo::UnsubclassWindow;
using kelvo::testing::Event;
using kelvo::testing::ExpectedFailureText;
using kelvo::testing::ForeignWindow;
using kelvo::testing::Hex;
using kelvo::testing::ObjectPtr;
using kelvo::testing::OldWndProc;
using kelvo::testing::ProcedureA;
using kelvo::testing::Snapshot;
using kelvo::testing::TakeSnapshot;
using kelvo::testing::Who;

// WM_APP starts the range an application may use for its own messages, so the system does not send
// this one by itself. It is 0x8000 + 7 = 0x8007, and nothing in the menu handling is meant for it:
// it stands for every message that is simply passed on.
constexpr UINT ProbeMessage = WM_APP + 7;

// One log shared by the host's procedures and FakeMenuHandler, in order of arrival, so comparing
// it with an exact list checks who got a message, how often and in which order. It outlives a
// test, so SetUp clears it, and tests that send several messages clear it before each.
std::vector<Event> events;

// Filled by HostCommon from inside the destruction, because the window's properties and procedure
// can no longer be read once DestroyWindow has returned.
Snapshot atDestroy, atNcDestroy;

// A different nonzero answer for each message, so that a lost answer or one taken from elsewhere
// shows. ProbeMessage gives 0x5000 + 0x8007 = 0xD007, WM_DESTROY gives 0x5000 + 2 = 0x5002.
LRESULT HostResultFor(UINT message) { return 0x5000 + message; }

// Limits the log to the messages the tests reason about. Windows sends others while a window is
// made and destroyed, and those would break the comparisons with exact event lists.
bool IsRecorded(UINT message) {
    switch (message) {
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_INITMENUPOPUP:
        case WM_MENUCHAR:
        case WM_COMMAND:
        case ProbeMessage:
        case WM_DESTROY:
            return true;
        default:
            return false;
    }
}

// The host's own procedure: records what it is given and answers with a value of its own.
LRESULT HostCommon(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = true;
    // Taken before the message is answered, so it shows the window as the replacement left it when
    // it passed the message on.
    if (message == WM_DESTROY) atDestroy = TakeSnapshot(window);
    // WM_NCDESTROY is looked at but not recorded, so it still goes on to the default procedure.
    if (message == WM_NCDESTROY) atNcDestroy = TakeSnapshot(window);
    if (IsRecorded(message)) {
        events.push_back({Who::Host, message, wParam, lParam});
        return HostResultFor(message);
    }
    *handled = false;
    // The value means nothing here: with handled false the caller takes the default procedure's
    // answer instead.
    return 0;
}

// The two host procedures differ in their default procedure alone. It has to match the character
// set of the class, or text such as the window's title would be read in the wrong encoding.
LRESULT CALLBACK HostProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled;
    const LRESULT result = HostCommon(window, message, wParam, lParam, &handled);
    return handled ? result : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK HostProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled;
    const LRESULT result = HostCommon(window, message, wParam, lParam, &handled);
    return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

// A procedure of "other code", never the host's own.
LRESULT CALLBACK OtherProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Leaves no event, and the default answer to ProbeMessage is 0, so a message that ends here
    // can be told from one that reached the host.
    return DefWindowProcA(window, message, wParam, lParam);
}

// Forwards to the real platform; records message boxes (showing them only when asked) and can
// refuse chosen operations.
class FaultPlatform : public kelvo::Platform {
  public:
    // Holds copies of the texts, since the caller's buffers need not outlive the MessageBoxA call.
    struct Box {
        HWND owner;
        std::string text, title;
        UINT style;
    };
    bool refuseRestore = false;  // SetWindowLongPtrA installs MenuOwnerWndProc only
    // Makes every SetPropA through the platform fail, whatever the property's name.
    bool refuseSetProp = false;
    // Left false, a failure report is recorded and answered at once, so a test does not wait for
    // somebody to close a box.
    bool showBoxes = false;
    std::vector<Box> boxes;
    int pins = 0;
    int markReads = 0;  // GetPropA of "OldWndProc"

    // Counts without calling the base class, so the test's module is not really pinned and the
    // tests can see whether a pin was asked for.
    void PinComponentModule() override { ++pins; }

    // Sees the reads made through the platform. The test bodies call the Win32 function directly,
    // so their own checks do not add to the count. The name must be a real string, not an atom,
    // because it is copied into a std::string.
    HANDLE GetPropA(HWND window, LPCSTR name) override {
        if (std::string(name) == OldWndProc) ++markReads;
        return Platform::GetPropA(window, name);
    }

    LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) override {
        // Tells a restore from an install by the value: writing any procedure other than
        // MenuOwnerWndProc counts as a restore. Installing therefore still works while the flag is
        // set.
        if (refuseRestore && index == GWLP_WNDPROC &&
            value != reinterpret_cast<LONG_PTR>(&MenuOwnerWndProc)) {
            // Zero is how the Win32 function reports failure, and the window is left untouched.
            return 0;
        }
        return Platform::SetWindowLongPtrA(window, index, value);
    }
    BOOL SetPropA(HWND window, LPCSTR name, HANDLE value) override {
        return refuseSetProp ? FALSE : Platform::SetPropA(window, name, value);
    }
    int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT style) override {
        // Recorded before the box is shown, so the entry is there whether or not a real box
        // follows. Both texts must be non-null to be copied into the strings.
        boxes.push_back({owner, text, title, style});
        return showBoxes ? Platform::MessageBoxA(owner, text, title, style) : IDOK;
    }
};

// A fake shell handler that records HandleMenuMsg and HandleMenuMsg2 and counts its references.
class FakeMenuHandler : public IContextMenu3 {
  public:
    // The results below are read at each call, so a test can change them while the menu is up.
    HRESULT handleResult = S_OK;  // of HandleMenuMsg, and of HandleMenuMsg2 but for WM_MENUCHAR
    HRESULT menuCharResult = S_OK;
    LRESULT menuCharAnswer = 0;  // written whatever the result, as a careless handler may
    // Set when HandleMenuMsg2 is called without a result pointer. It is remembered rather than
    // reported on the spot, and the test looks at it after its whole series of messages.
    bool resultPointerAlwaysGiven = true;
    // Looked up on each QueryInterface. False makes the object refuse IContextMenu3, so its user
    // has to fall back on HandleMenuMsg.
    bool offersContextMenu3 = true;
    // The first reference belongs to the test. Release does not delete at zero, because the
    // handler lives on the test's stack; a count of 1 at the end shows that every reference taken
    // was given back.
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // The three context menu interfaces extend one another, so one IContextMenu3 pointer
        // serves for each of them and for IUnknown.
        if (iid == IID_IUnknown || iid == IID_IContextMenu || iid == IID_IContextMenu2 ||
            (iid == IID_IContextMenu3 && offersContextMenu3)) {
            *object = static_cast<IContextMenu3*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU, UINT, UINT, UINT, UINT) override {
        return S_OK;  // adds nothing
    }
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE HandleMenuMsg(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Who::Handler marks this path and Who::Handler3 the one through HandleMenuMsg2, so the
        // log tells which method was used and would show a message delivered through both.
        events.push_back({Who::Handler, message, wParam, lParam});
        return handleResult;
    }
    HRESULT STDMETHODCALLTYPE HandleMenuMsg2(UINT message, WPARAM wParam, LPARAM lParam,
                                             LRESULT* result) override {
        events.push_back({Who::Handler3, message, wParam, lParam});
        // For messages other than WM_MENUCHAR the handler offers 0x77, which no host answer in
        // these tests equals. If it came back as the window's answer, the comparison with
        // HostResultFor would fail.
        if (!result) {
            resultPointerAlwaysGiven = false;
        } else {
            *result = message == WM_MENUCHAR ? menuCharAnswer : 0x77;
        }
        return message == WM_MENUCHAR ? menuCharResult : handleResult;
    }
};

// A folder whose own menu is `handler`'s.
class HandlerFolder final : public kelvo::testing::ForwardingFolder {
  public:
    HandlerFolder(Microsoft::WRL::ComPtr<IShellFolder> inner, IContextMenu* handler)
        : ForwardingFolder(std::move(inner)), handler_(handler) {}
    // Hands out the handler itself for whichever interface is asked for, with the reference that
    // QueryInterface adds. A refused interface comes back as E_NOINTERFACE.
    STDMETHODIMP CreateViewObject(HWND, REFIID iid, void** object) override {
        return handler_->QueryInterface(iid, object);
    }

  private:
    // Not owned and not counted, so the handler must outlive the folder; the tests declare it
    // before the menu.
    IContextMenu* handler_;
};

// The handler's menu, built, as the thread's shown menu for the object's life, as while a
// request's menu is up: the subclass hands the menu's messages to it.
class ShownHandlerMenu {
  public:
    explicit ShownHandlerMenu(IContextMenu* handler) {
        Microsoft::WRL::ComPtr<IShellFolder> desktop;
        SHGetDesktopFolder(&desktop);
        // The object starts with one reference and the assignment to folder_ adds a second. The
        // Release below drops the first, which leaves folder_ as the owner.
        auto* folder = new HandlerFolder(desktop, handler);
        folder_ = folder;
        folder->Release();  // folder_ holds its one reference
        request_.folder = folder_.Get();
        // scope_ already exists when the constructor's body runs, so Build fills in the menu
        // through the scope's own slot. A constructor cannot return the result, hence Built(),
        // which each test asserts before it sends messages.
        built_ = kelvo::BuiltMenu::Build(nullptr, request_, &scope_.Shown(), &menu_);
    }
    HRESULT Built() const { return built_; }

  private:
    // The order of the members matters: they are destroyed from the last to the first, so scope_
    // goes before menu_, then request_, and the folder the request points to goes last.
    Microsoft::WRL::ComPtr<IShellFolder> folder_;
    kelvo::MenuRequest request_;
    kelvo::BuiltMenuRef menu_;
    // Forgotten as the thread's shown menu before the menu goes.
    kelvo::ShownMenuScope scope_{*kelvo::CurrentModuleState(), request_};
    HRESULT built_ = E_FAIL;
};

// The parameter of the suite. Each test runs once on an ANSI window and once on a Unicode one,
// because the ANSI procedure functions treat the two differently.
struct WindowKind {
    const char* name;
    bool unicode;
};

class SubclassWindowTest : public ::testing::TestWithParam<WindowKind> {
  protected:
    // Classes belong to the process, so they are registered once for the suite and not for each
    // test.
    static void SetUpTestSuite() {
        WNDCLASSA classA = {};
        classA.lpfnWndProc = HostProcA;
        classA.hInstance = GetModuleHandleA(nullptr);
        classA.lpszClassName = "KelvoTestHostA";
        RegisterClassA(&classA);
        WNDCLASSW classW = {};
        classW.lpfnWndProc = HostProcW;
        classW.hInstance = GetModuleHandleW(nullptr);
        classW.lpszClassName = L"KelvoTestHostW";
        RegisterClassW(&classW);
    }

    // The window is made without WS_VISIBLE and stays hidden; the tests send it messages directly.
    void SetUp() override {
        window_ =
            GetParam().unicode
                ? CreateWindowExW(0, L"KelvoTestHostW", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)
                : CreateWindowExA(0, "KelvoTestHostA", "host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window_, nullptr) << "no display?";
        // For a Unicode window the ANSI functions may return a handle that stands for the
        // procedure instead of its address. The value is therefore read once before any
        // subclassing and later compared as it is, not with &HostProcW.
        ownProcedureA_ = ProcedureA(window_);
        events.clear();
        // Also global, so an earlier test's destruction must not pass for this one's.
        atDestroy = atNcDestroy = Snapshot{};
    }

    void TearDown() override {
        // A menu still registered for the thread would receive the menu messages of the next
        // test's window.
        EXPECT_EQ(kelvo::CurrentModuleState()->shownMenu, nullptr);
        // A test may have destroyed the window itself.
        if (IsWindow(window_)) DestroyWindow(window_);
    }

    // The window runs the procedure it was made with, in its own character set.
    ::testing::AssertionResult HasOwnProcedure() const {
        // Installing a procedure through the ANSI function turns a Unicode window into an ANSI
        // one. The right procedure is thus not enough: the restore must bring the character set
        // back too.
        if ((IsWindowUnicode(window_) != FALSE) != GetParam().unicode) {
            return ::testing::AssertionFailure() << "character set not restored";
        }
        // Read with the function of the window's own character set, which gives the real address
        // and not a handle that stands for it.
        const auto own =
            GetParam().unicode
                ? reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC)) == &HostProcW
                : ProcedureA(window_) == &HostProcA;
        return own ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "another procedure is installed";
    }

    HWND window_ = nullptr;
    WNDPROC ownProcedureA_ = nullptr;  // the procedure as the ANSI functions name it
};

// Puts the window's kind at the end of each test's name, so a failure says whether the ANSI or the
// Unicode window was at fault.
INSTANTIATE_TEST_SUITE_P(Kinds, SubclassWindowTest,
                         ::testing::Values(WindowKind{"Ansi", false}, WindowKind{"Unicode", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SubclassWindowTest, SubclassInstallsTheReplacementAndRestorePutsTheOwnProcedureBack) {
    FaultPlatform platform;
    kelvo::ScopedPlatform scoped(platform);
    // Any nonzero value does, since the test only looks at whether the property is there.
    // SubclassWindow does not set it, yet the restore must remove it along with the mark.
    SetPropA(window_, ObjectPtr, reinterpret_cast<HANDLE>(0x1234));

    ASSERT_TRUE(SubclassWindow(window_, MenuOwnerWndProc));
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(ProcedureA(window_), &MenuOwnerWndProc);
    // The mark is a window property whose value is the procedure that was replaced; this is where
    // the replacement and the restore find it.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetPropA(window_, OldWndProc)), ownProcedureA_);

    // Every other message is passed on unchanged, and the host's answer comes back.
    EXPECT_EQ(SendMessageA(window_, ProbeMessage, 11, 22), HostResultFor(ProbeMessage));
    EXPECT_EQ(events, (std::vector<Event>{{Who::Host, ProbeMessage, 11, 22}}));

    EXPECT_TRUE(UnsubclassWindow(window_));
    EXPECT_TRUE(HasOwnProcedure());
    EXPECT_EQ(GetPropA(window_, OldWndProc), nullptr);
    EXPECT_EQ(GetPropA(window_, ObjectPtr), nullptr);

    // The first restore removed the mark, so a second call has no procedure to put back. It
    // returns false and leaves the window as it is.
    EXPECT_FALSE(UnsubclassWindow(window_)) << "nothing is left to restore";
    EXPECT_TRUE(HasOwnProcedure());
}

TEST_P(SubclassWindowTest, FailedRestoreKeepsBothPropertiesForALaterTry) {
    ASSERT_TRUE(SubclassWindow(window_, MenuOwnerWndProc));
    SetPropA(window_, ObjectPtr, reinterpret_cast<HANDLE>(0x1234));
    {
        FaultPlatform platform;
        // The refusal lasts as long as this block; the restore after it runs without the faulty
        // platform.
        platform.refuseRestore = true;
        kelvo::ScopedPlatform scoped(platform);
        EXPECT_FALSE(UnsubclassWindow(window_));
    }
    EXPECT_EQ(ProcedureA(window_), &MenuOwnerWndProc);
    // The mark is the one record of the procedure to put back. If it were removed although the
    // restore had failed, the replacement would stay installed with nowhere to pass messages.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetPropA(window_, OldWndProc)), ownProcedureA_);
    EXPECT_NE(GetPropA(window_, ObjectPtr), nullptr);

    EXPECT_TRUE(UnsubclassWindow(window_));
    EXPECT_TRUE(HasOwnProcedure());
    EXPECT_EQ(GetPropA(window_, ObjectPtr), nullptr);
}

TEST_P(SubclassWindowTest, GuardKeepsTheCodeLoadedOnlyWhenTheRestoreIsRefused) {
    FaultPlatform platform;
    kelvo::ScopedPlatform scoped(platform);
    { kelvo::ScopedSubclass restored(*kelvo::CurrentModuleState(), window_); }
    EXPECT_EQ(platform.pins, 0);
    EXPECT_TRUE(HasOwnProcedure());

    {
        kelvo::ScopedSubclass refused(*kelvo::CurrentModuleState(), window_);
        // Set inside the block, so that it is in force when the guard's destructor tries to
        // restore.
        platform.refuseRestore = true;
    }
    EXPECT_EQ(platform.pins, 1) << "the replacement is still installed: its code must stay";
    EXPECT_EQ(ProcedureA(window_), &MenuOwnerWndProc);

    // The window still runs the replacement here, so the refusal is lifted and the window restored
    // before TearDown destroys it.
    platform.refuseRestore = false;
    EXPECT_TRUE(UnsubclassWindow(window_));
    EXPECT_TRUE(HasOwnProcedure());
}

TEST_P(SubclassWindowTest, FailureToStoreTheMarkPutsTheOwnProcedureBackAndIsReported) {
    FaultPlatform platform;
    platform.refuseSetProp = true;
    kelvo::ScopedPlatform scoped(platform);

    // Without the mark the replacement could not pass messages on, so a failed SetPropA has to
    // fail the whole call and leave the window as it was.
    EXPECT_FALSE(SubclassWindow(window_, MenuOwnerWndProc));
    EXPECT_TRUE(HasOwnProcedure());
    EXPECT_EQ(GetPropA(window_, OldWndProc), nullptr);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, ExpectedFailureText(Hex(window_)));
    EXPECT_EQ(platform.boxes[0].title, "KelvoShellContext");
    EXPECT_EQ(platform.boxes[0].style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    // No mark was stored, so there is nothing to restore.
    EXPECT_FALSE(UnsubclassWindow(window_));
}

TEST_P(SubclassWindowTest, AWindowAlreadyMarkedIsLeftAloneAndRestoredToWhatTheMarkNames) {
    FaultPlatform platform;
    kelvo::ScopedPlatform scoped(platform);
    // OtherProcA is named by the mark but not installed, so the checks can tell a window left
    // alone from one subclassed again.
    SetPropA(window_, OldWndProc, reinterpret_cast<HANDLE>(&OtherProcA));
    SetPropA(window_, ObjectPtr, reinterpret_cast<HANDLE>(0x1234));

    // An existing mark counts as success: nothing is installed, no box appears and the mark keeps
    // its value.
    EXPECT_TRUE(SubclassWindow(window_, MenuOwnerWndProc));
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_TRUE(HasOwnProcedure());
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetPropA(window_, OldWndProc)), &OtherProcA);

    // The restore trusts the mark over what the window runs, so it installs OtherProcA even though
    // the window never ran it before.
    EXPECT_TRUE(UnsubclassWindow(window_));
    EXPECT_EQ(ProcedureA(window_), &OtherProcA);
    EXPECT_EQ(GetPropA(window_, OldWndProc), nullptr);
    EXPECT_EQ(GetPropA(window_, ObjectPtr), nullptr);
}

TEST_P(SubclassWindowTest, RestoreDropsAProcedureInstalledAboveTheReplacement) {
    ASSERT_TRUE(SubclassWindow(window_, MenuOwnerWndProc));
    // Nothing keeps the value returned here, so OtherProcA does not pass messages down to the
    // replacement.
    SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OtherProcA));

    // The restore does not ask whether the replacement is still on top. It writes the marked
    // procedure over whatever is installed, and OtherProcA is lost.
    EXPECT_TRUE(UnsubclassWindow(window_));
    EXPECT_TRUE(HasOwnProcedure());
    EXPECT_EQ(GetPropA(window_, OldWndProc), nullptr);
}

TEST_P(SubclassWindowTest, DestroyedWindowIsRestoredAfterItsOwnProcedureSawWmDestroy) {
    ASSERT_TRUE(SubclassWindow(window_, MenuOwnerWndProc));
    SetPropA(window_, ObjectPtr, reinterpret_cast<HANDLE>(0x1234));

    // DestroyWindow sends WM_DESTROY and then WM_NCDESTROY. The replacement passes the first to
    // the host and then restores the window, so the second reaches the host's procedure with both
    // properties already gone.
    ASSERT_TRUE(DestroyWindow(window_));
    ASSERT_TRUE(atDestroy.seen);
    EXPECT_TRUE(atDestroy.marked) << "the host's procedure sees WM_DESTROY before the restore";
    ASSERT_TRUE(atNcDestroy.seen);
    EXPECT_FALSE(atNcDestroy.marked);
    EXPECT_FALSE(atNcDestroy.objectPtr);
    EXPECT_EQ(atNcDestroy.procedureA, ownProcedureA_) << "the window left with its own procedure";
}

TEST_P(SubclassWindowTest, WmDestroyAnswersZeroWhateverTheHostAnswers) {
    ASSERT_TRUE(SubclassWindow(window_, MenuOwnerWndProc));

    // The host answers 0x5002, but the replacement returns 0 of its own. The message alone sets
    // off the restore: the window was not destroyed and is still there for the checks below.
    EXPECT_EQ(SendMessageA(window_, WM_DESTROY, 5, 6), 0);
    EXPECT_EQ(events, (std::vector<Event>{{Who::Host, WM_DESTROY, 5, 6}}));
    EXPECT_TRUE(HasOwnProcedure());
    EXPECT_EQ(GetPropA(window_, OldWndProc), nullptr);
}

TEST_P(SubclassWindowTest, MenuMessagesReachTheHandlerFirstAndThenTheHost) {
    DRAWITEMSTRUCT draw = {};
    MEASUREITEMSTRUCT measure = {};
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // The menu handle 0x4321 and the empty structures are made up. Neither the fake handler nor
    // the host looks into them, so the test compares just the values passed along.
    const Case menuMessages[] = {
        {WM_INITMENUPOPUP, 0x4321, MAKELPARAM(2, FALSE)},
        {WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)},
        {WM_DRAWITEM, 7, reinterpret_cast<LPARAM>(&draw)},
    };
    FakeMenuHandler handler;
    ASSERT_TRUE(SubclassWindow(window_, MenuOwnerWndProc));

    // Through HandleMenuMsg, or through HandleMenuMsg2 alone when the handler offers
    // IContextMenu3; either way the host's answer is the window's.
    for (bool third : {false, true}) {
        // Set before the menu is built, so the menu meets a handler that either has IContextMenu3
        // or lacks it from the start.
        handler.offersContextMenu3 = third;
        ShownHandlerMenu shown(&handler);
        ASSERT_EQ(shown.Built(), S_OK);
        const Who through = third ? Who::Handler3 : Who::Handler;
        // The handler's result must make no difference: the host sees the message after a failure
        // just as after a success.
        for (HRESULT handleResult : {S_OK, E_FAIL}) {
            handler.handleResult = handleResult;
            for (const Case& c : menuMessages) {
                SCOPED_TRACE(::testing::Message() << "message " << c.message << ", handler answers "
                                                  << handleResult << ", third " << third);
                events.clear();
                EXPECT_EQ(SendMessageA(window_, c.message, c.wParam, c.lParam),
                          HostResultFor(c.message));
                // The list has exactly two entries, so a handler reached by both methods, or a
                // host reached first, fails the comparison.
                EXPECT_EQ(events, (std::vector<Event>{{through, c.message, c.wParam, c.lParam},
                                                      {Who::Host, c.message, c.wParam, c.lParam}}));
            }
        }
    }
    EXPECT_TRUE(handler.resultPointerAlwaysGiven);

    {
        // Other messages, menu-related ones included, are the host's alone: a handler without
        // IContextMenu3 has no way to take a character typed in the menu.
        handler.offersContextMenu3 = false;
        // Built anew, because the menu from the loop went with its last turn.
        ShownHandlerMenu shown(&handler);
        ASSERT_EQ(shown.Built(), S_OK);
        for (UINT message : {UINT{ProbeMessage}, UINT{WM_COMMAND}, UINT{WM_MENUCHAR}}) {
            events.clear();
            EXPECT_EQ(SendMessageA(window_, message, 3, 4), HostResultFor(message));
            EXPECT_EQ(events, (std::vector<Event>{{Who::Host, message, 3, 4}}));
        }
    }

    // Without a menu shown the menu messages are only passed on.
    EXPECT_EQ(handler.references, 1u) << "nothing keeps a reference once the menu is gone";
    // The replacement is still installed here, but the thread has no shown menu, so the handler
    // must not appear in the log.
    for (const Case& c : menuMessages) {
        events.clear();
        EXPECT_EQ(SendMessageA(window_, c.message, c.wParam, c.lParam), HostResultFor(c.message));
        EXPECT_EQ(events, (std::vector<Event>{{Who::Host, c.message, c.wParam, c.lParam}}));
    }
    EXPECT_TRUE(UnsubclassWindow(window_));
}

TEST_P(SubclassWindowTest, ContextMenu3AnswersACharacterTypedInTheMenuOnceItHandlesIt) {
    FakeMenuHandler handler;
    ASSERT_TRUE(SubclassWindow(window_, MenuOwnerWndProc));
    // On the heap so that the test can end the menu while the handler is still alive, and then
    // check the handler's count of references.
    auto shown = std::make_unique<ShownHandlerMenu>(&handler);
    ASSERT_EQ(shown->Built(), S_OK);

    // The handler's answer is the window's once it has handled the message (S_OK alone);
    // otherwise the host has it. (No menu flags in the high word: Wine's mapping of WM_MENUCHAR
    // for a Unicode procedure drops them.)
    const WPARAM typed = MAKEWPARAM('k', 0);
    const LPARAM menu = 0x1234;
    // The low word is a position counted from zero and the high word the action. MNC_EXECUTE is 2,
    // so this is 0x00020001: run the item at position 1, the second one.
    const LRESULT chooseSecond = MAKELRESULT(1, MNC_EXECUTE);
    struct Case {
        const char* name;
        HRESULT result;
        bool handled;
    };
    // S_FALSE is a success code, so a check with SUCCEEDED would wrongly take it as handled. That
    // row holds the replacement to S_OK itself.
    const Case cases[] = {
        {"handled", S_OK, true},
        {"not its character", S_FALSE, false},
        {"failure", E_FAIL, false},
        {"not implemented, as Wine's", E_NOTIMPL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler.menuCharResult = c.result;
        // The handler writes this answer in every case, the failing ones included. The replacement
        // must go by the HRESULT and not by whether the result was written: with E_FAIL the window
        // answers the host's 0x5000 + 0x120 = 0x5120, not 0x00020001.
        handler.menuCharAnswer = chooseSecond;
        events.clear();
        const Event toHandler{Who::Handler3, WM_MENUCHAR, typed, menu};
        const Event toHost{Who::Host, WM_MENUCHAR, typed, menu};
        EXPECT_EQ(SendMessageA(window_, WM_MENUCHAR, typed, menu),
                  c.handled ? chooseSecond : HostResultFor(WM_MENUCHAR));
        EXPECT_EQ(events, (c.handled ? std::vector<Event>{toHandler}
                                     : std::vector<Event>{toHandler, toHost}));
    }

    shown.reset();
    EXPECT_EQ(handler.references, 1u) << "nothing keeps a reference once the menu is gone";
    EXPECT_TRUE(UnsubclassWindow(window_));
}

TEST_P(SubclassWindowTest, WithoutTheMarkMessagesGoNowhereAndAnswerZero) {
    ASSERT_TRUE(SubclassWindow(window_, MenuOwnerWndProc));
    RemovePropA(window_, OldWndProc);  // other code took the mark away

    // With no mark the replacement knows no procedure to call, and it does not fall back on the
    // default one: the answer is 0 and the host sees nothing.
    EXPECT_EQ(SendMessageA(window_, ProbeMessage, 1, 2), 0);
    EXPECT_TRUE(events.empty());
    // UnsubclassWindow needs the mark and could not do this. Without it TearDown would destroy a
    // window whose messages go nowhere.
    SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ownProcedureA_));
}

TEST_P(SubclassWindowTest, NestedGuardsOnOneWindowRestoreItAtTheInnerEnd) {
    {
        kelvo::ScopedSubclass outer(*kelvo::CurrentModuleState(), window_);
        EXPECT_EQ(ProcedureA(window_), &MenuOwnerWndProc);
        {
            // The window is already marked, so the inner guard installs nothing. It still restores
            // the window when it ends, and the outer guard then finds no mark and leaves the
            // window alone.
            kelvo::ScopedSubclass inner(*kelvo::CurrentModuleState(), window_);
            EXPECT_EQ(reinterpret_cast<WNDPROC>(GetPropA(window_, OldWndProc)), ownProcedureA_)
                << "the inner subclass changes nothing";
        }
        EXPECT_TRUE(HasOwnProcedure()) << "the inner restore ends the subclass";
        EXPECT_EQ(GetPropA(window_, OldWndProc), nullptr);
    }
    EXPECT_TRUE(HasOwnProcedure());
}

// What a procedure that other code installed above the replacement does with a message: it passes
// it down to the replacement, whatever has become of the window since.
LRESULT PassedDownToTheReplacement(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Calls the replacement by address, so it runs even when the window no longer has it
    // installed. SendMessageA would go to whichever procedure is on top.
    return CallWindowProcA(&MenuOwnerWndProc, window, message, wParam, lParam);
}

// While a request's guard lasts, its window's messages go on without a look at the mark; whatever
// other code does to the window meanwhile is still seen.
TEST_P(SubclassWindowTest, TheGuardsOwnWindowIsPassedOnAsTheWindowNowStands) {
    // otherCode gets the host's procedure as the ANSI functions name it, and markReads is how
    // often the replacement may read the mark for the one message. Zero means that it used the
    // guard's copy.
    struct Case {
        const char* name;
        void (*otherCode)(HWND window, WNDPROC own);
        LRESULT result;
        bool hostSeesIt;
        int markReads;
    };
    // The copy serves while the replacement is still the window's procedure. In the other rows it
    // is not, so the mark is read once and decides: gone, the answer is 0; naming OtherProcA, the
    // default answer 0 comes back unrecorded; still naming the host's procedure, the host answers
    // 0xD007.
    const Case cases[] = {
        {"nothing changed", [](HWND, WNDPROC) {}, HostResultFor(ProbeMessage), true, 0},
        {"restored elsewhere",
         [](HWND window, WNDPROC own) {
             SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
             RemovePropA(window, OldWndProc);
         },
         0, false, 1},
        {"subclassed above by code that marks the same way",
         [](HWND window, WNDPROC) {
             SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OtherProcA));
             SetPropA(window, OldWndProc, reinterpret_cast<HANDLE>(&OtherProcA));
         },
         0, false, 1},
        {"a procedure installed above, the mark left",
         [](HWND window, WNDPROC) {
             SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OtherProcA));
         },
         HostResultFor(ProbeMessage), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultPlatform platform;
        kelvo::ScopedPlatform scoped(platform);
        events.clear();
        {
            kelvo::ScopedSubclass guard(*kelvo::CurrentModuleState(), window_);
            ASSERT_EQ(ProcedureA(window_), &MenuOwnerWndProc);
            c.otherCode(window_, ownProcedureA_);
            // Drops the reads made while the guard was set up, so that the passed-down message
            // alone is counted.
            platform.markReads = 0;
            EXPECT_EQ(PassedDownToTheReplacement(window_, ProbeMessage, 11, 22), c.result);
            EXPECT_EQ(platform.markReads, c.markReads);
        }
        const std::vector<Event> passedOn{{Who::Host, ProbeMessage, 11, 22}};
        EXPECT_EQ(events, c.hostSeesIt ? passedOn : std::vector<Event>());
        // Holds even where the mark was gone before the guard ended: that restore had nothing to
        // do, but the replacement was no longer installed either, so its code need not stay.
        EXPECT_EQ(platform.pins, 0);
        EXPECT_EQ(GetPropA(window_, OldWndProc), nullptr);
        // Where the mark named OtherProcA, the guard's restore installed that one. Each case must
        // start from the host's own procedure, so it is written back by hand.
        SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ownProcedureA_));
    }
}

// Once the guard has gone, restored or not, the replacement reads the mark again: a later
// subclass of the same window by other means is not passed on through the guard's copy.
TEST_P(SubclassWindowTest, TheGuardsCopyEndsWithTheGuard) {
    for (bool refuseRestore : {false, true}) {
        SCOPED_TRACE(refuseRestore ? "restore refused" : "restored");
        FaultPlatform platform;
        kelvo::ScopedPlatform scoped(platform);
        {
            kelvo::ScopedSubclass guard(*kelvo::CurrentModuleState(), window_);
            platform.refuseRestore = refuseRestore;
        }
        platform.refuseRestore = false;
        // After a refused restore the replacement is still installed and marked. After a
        // successful one it must be installed again, this time without a guard.
        if (!refuseRestore) ASSERT_TRUE(SubclassWindow(window_, MenuOwnerWndProc));
        RemovePropA(window_, OldWndProc);  // other code took the mark away
        events.clear();

        // The missing mark makes the difference visible: a copy that outlived its guard would
        // still reach the host and answer 0xD007 instead of 0.
        EXPECT_EQ(SendMessageA(window_, ProbeMessage, 1, 2), 0);
        EXPECT_TRUE(events.empty());
        SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ownProcedureA_));
    }
}

// A second window's own answer, so that a message passed on to the wrong window shows.
LRESULT CALLBACK SecondHostProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // 0x7000 + 0x8007 = 0xF007, against 0xD007 from the first window's host.
    if (message == ProbeMessage) return 0x7000 + message;
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_P(SubclassWindowTest, NestedGuardsOnTwoWindowsPassEachWindowsMessagesToItsOwnProcedure) {
    WNDCLASSA secondClass = {};
    secondClass.lpfnWndProc = SecondHostProcA;
    secondClass.hInstance = GetModuleHandleA(nullptr);
    secondClass.lpszClassName = "KelvoTestSecondHost";
    RegisterClassA(&secondClass);  // fails harmlessly when the class is there already
    HWND second = CreateWindowExA(0, "KelvoTestSecondHost", "second", WS_OVERLAPPEDWINDOW, 0, 0,
                                  100, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(second, nullptr);
    const LRESULT firstAnswer = HostResultFor(ProbeMessage), secondAnswer = 0x7000 + ProbeMessage;
    {
        kelvo::ScopedSubclass outer(*kelvo::CurrentModuleState(), window_);
        {
            kelvo::ScopedSubclass inner(*kelvo::CurrentModuleState(), second);
            EXPECT_EQ(ProcedureA(second), &MenuOwnerWndProc);
            // The outer window gets its message while the inner guard is the newer one, so what
            // the inner guard remembers must not be used for another window.
            EXPECT_EQ(SendMessageA(window_, ProbeMessage, 1, 2), firstAnswer);
            EXPECT_EQ(SendMessageA(second, ProbeMessage, 1, 2), secondAnswer);
        }
        EXPECT_EQ(ProcedureA(second), &SecondHostProcA);
        EXPECT_EQ(GetPropA(second, OldWndProc), nullptr);
        EXPECT_EQ(ProcedureA(window_), &MenuOwnerWndProc);
        // The end of the inner guard must not disturb the outer one, whose window is still
        // subclassed and still passed on to its own host.
        EXPECT_EQ(SendMessageA(window_, ProbeMessage, 1, 2), firstAnswer);
    }
    EXPECT_TRUE(HasOwnProcedure());
    DestroyWindow(second);
}

// A handle that names no window of this process is refused by the platform; the user reads the
// report in a real message box, which the helper thread reads and closes.
TEST(SubclassFailureTest, RefusedWindowsAreReportedInAMessageBox) {
    // Made and destroyed at once to get a handle that was valid and no longer is.
    HWND destroyed = CreateWindowExA(0, "STATIC", "gone", 0, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(destroyed, nullptr);
    DestroyWindow(destroyed);
    ForeignWindow foreign;
    ASSERT_NE(foreign.Window(), nullptr) << "the helper process showed no window";
    DWORD foreignProcess = 0;
    GetWindowThreadProcessId(foreign.Window(), &foreignProcess);
    // Without this check the last case could pass on a window of this process and prove nothing
    // about foreign ones.
    ASSERT_NE(foreignProcess, GetCurrentProcessId());

    struct Case {
        const char* name;
        HWND window;
        // The handle as the report must print it: uppercase, without a prefix or leading zeros.
        // 0xDEAD0000 has the top bit of its 32-bit half set, so a sign-extending conversion would
        // put FFFFFFFF in front in a 64-bit build; the expected text has the eight digits alone.
        std::string hexHandle;
    };
    const Case cases[] = {
        {"null handle", nullptr, "0"},
        {"destroyed window", destroyed, Hex(destroyed)},
        {"no window, negative as a 32-bit value", reinterpret_cast<HWND>(0xDEAD0000), "DEAD0000"},
        {"window of another process", foreign.Window(), Hex(foreign.Window())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultPlatform platform;
        platform.showBoxes = true;
        kelvo::ScopedPlatform scoped(platform);
        // Must exist before SubclassWindow is called: the message box blocks this thread until it
        // is closed, and the driver's own thread is what closes it.
        kelvo::testing::DialogDriver driver;

        EXPECT_FALSE(SubclassWindow(c.window, MenuOwnerWndProc));
        // Gives back what the driver saw in the real box, which is checked apart from the
        // arguments that the platform recorded.
        const kelvo::testing::SeenDialog seen = driver.Finish();
        ASSERT_TRUE(seen.found);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.title, "KelvoShellContext");
        EXPECT_EQ(seen.texts, std::vector<std::string>{ExpectedFailureText(c.hexHandle)});
        EXPECT_EQ(seen.buttons.size(), 1u);
        ASSERT_EQ(platform.boxes.size(), 1u);
        EXPECT_EQ(platform.boxes[0].style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));

        // A refused window must be left without a mark, and so the restore finds nothing to do,
        // for the null and the stale handle as well.
        EXPECT_EQ(GetPropA(c.window, OldWndProc), nullptr);
        EXPECT_FALSE(UnsubclassWindow(c.window));
    }
}

}  // namespace
