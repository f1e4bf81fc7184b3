// SPDX-License-Identifier: MIT
// IsolatedShellContext under Wine: its own members, the faults of the tests' shell folder (a
// handler that crashes or ends its process at each moment of a request, or hangs) against the
// same requests through ShellContext in a child process, which they end or freeze, and the real
// shell's menu shown from the system's surrogate: its window in another process, Copy readable
// by the host after the call, Delete, the fixed and host items, the events, the 1.0 call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ocidl.h>
#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Clipboard.h"
#include "EventSink.h"
#include "ForeignMenuDriver.h"
#include "KelvoShellContext.h"
#include "MenuDriver.h"
#include "NoCrashDialog.h"
#include "ServerTestSupport.h"
#include "ShellMenuSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"
#include "TestFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;
using ::testing::HasSubstr;

constexpr HRESULT HandlerEnded = static_cast<HRESULT>(0x80040201);
constexpr HRESULT TimeLimitPassed = static_cast<HRESULT>(0x80040202);

// Before any surrogate or child starts.
const auto* const noCrashDialog = ::testing::AddGlobalTestEnvironment(new NoCrashDialog);

std::wstring ItemPath(const std::wstring& name) { return TestFolderItemPrefix + name; }

ComPtr<_IsolatedShellContext> CreateIsolated() {
    ComPtr<_IsolatedShellContext> object;
    EXPECT_EQ(CoCreateInstance(CLSID_IsolatedShellContext, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&object)),
              S_OK);
    return object;
}

// Sends WM_NULL to the host's window from another thread while a request runs: the window
// answers when the host's thread goes on handling its messages.
class WindowPinger {
  public:
    explicit WindowPinger(HWND window) : window_(window), thread_([this] { Run(); }) {}
    ~WindowPinger() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Answered() const { return answered_; }
    int Unanswered() const { return unanswered_; }

  private:
    void Run() {
        while (!stop_) {
            DWORD_PTR ignored = 0;
            const bool answered =
                SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &ignored) != 0;
            // A message still on its way when the test stopped counts for nothing: the host's
            // thread is waiting for this thread to end then, not handling messages.
            if (stop_) break;
            ++(answered ? answered_ : unanswered_);
            Sleep(100);
        }
    }
    HWND window_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::atomic<int> unanswered_{0};
    std::thread thread_;
};

constexpr wchar_t IsolatedProgId[] = L"KelvoShellContext.IsolatedShellContext";

// The thread's error information, taken: its source and its description.
struct ErrorText {
    std::wstring source;
    std::wstring description;
};
ErrorText TakeError() {
    ComPtr<IErrorInfo> error;
    if (GetErrorInfo(0, &error) != S_OK || !error) return {L"<none>", L"<none>"};
    OwnedBstr source;
    OwnedBstr description;
    EXPECT_EQ(error->GetSource(source.Receive()), S_OK);
    EXPECT_EQ(error->GetDescription(description.Receive()), S_OK);
    return {source.Text(), description.Text()};
}

LONG ServerProcessOf(_IsolatedShellContext* object) {
    LONG process = -1;
    EXPECT_EQ(object->get_ServerProcessId(&process), S_OK);
    return process;
}

// ShowMenu of paths at a point of the host's window, early bound; the description of its error
// in `description`.
HRESULT ShowAt(_ShellContext2* object, const std::vector<std::wstring>& paths, LONG options = 0,
               std::wstring* description = nullptr, const Variant& hostItems = Variant::Missing()) {
    Variant list = Variant::StringArray(paths, 0);
    Variant window =
        Variant::Int32(static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow())));
    const HRESULT result =
        object->ShowMenu(list.Value(), 10, 10, window.Value(),
                         static_cast<ShellMenuOptions>(options | smoPixels), hostItems.Value());
    const std::wstring text = TakeErrorDescription();
    if (description) *description = text;
    PumpThreadMessages();
    return result;
}

// ShowMenu of a test folder's item, its menu closed with Escape once it is up; the menu's process.
DWORD ShowAndEscape(_IsolatedShellContext* object, const wchar_t* item) {
    ForeignMenuDriver driver({VK_ESCAPE});
    EXPECT_EQ(ShowAt(object, {ItemPath(item)}), S_OK);
    driver.Finish();
    EXPECT_EQ(driver.Failure(), L"");
    return driver.MenuProcess();
}

class IsolatedShellContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ole_.Result(), S_OK);
        ASSERT_NE(TestOwnerWindow(), nullptr);
    }
    OleApartment ole_;
};

// --- The class's own members. ---

TEST_F(IsolatedShellContextTest, AnswersEveryInterfaceOfShellContextAndItsOwn) {
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    const IID* interfaces[] = {&IID_IDispatch,         &IID__ShellContext,
                               &IID__ShellContext2,    &IID__ShellContext3,
                               &IID_ISupportErrorInfo, &IID_IConnectionPointContainer,
                               &IID_IProvideClassInfo2};
    for (const IID* iid : interfaces) {
        ComPtr<IUnknown> answered;
        EXPECT_EQ(object->QueryInterface(*iid, reinterpret_cast<void**>(answered.GetAddressOf())),
                  S_OK);
    }
    ComPtr<IProvideClassInfo2> classInfo;
    ASSERT_EQ(object.As(&classInfo), S_OK);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(classInfo->GetClassInfo(&coclass), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, CLSID_IsolatedShellContext));
    coclass->ReleaseTypeAttr(attributes);
    GUID source = GUID_NULL;
    EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_TRUE(IsEqualGUID(source, DIID___ShellContext));
    // The ProgID names the class; the object is served by this tree's DLL, in this process.
    EXPECT_TRUE(IsEqualCLSID(ClassIdOf(L"KelvoShellContext.IsolatedShellContext"),
                             CLSID_IsolatedShellContext));
    EXPECT_EQ(Upper(ModuleFileOf(VtableOf(object.Get()))), Upper(ServerDllPath()));
}

TEST_F(IsolatedShellContextTest, TimeoutIsThirtySecondsUntilSetAndTakesNoNegativeValue) {
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    LONG timeout = 0;
    ASSERT_EQ(object->get_Timeout(&timeout), S_OK);
    EXPECT_EQ(timeout, 30);
    struct Case {
        LONG value;
        HRESULT expected;
        LONG readBack;
    };
    const Case cases[] = {{5, S_OK, 5},
                          {0, S_OK, 0},
                          {2147483, S_OK, 2147483},
                          {-1, static_cast<HRESULT>(0x800A0005), 2147483},
                          {2147484, static_cast<HRESULT>(0x800A0005), 2147483}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(object->put_Timeout(c.value), c.expected);
        if (FAILED(c.expected)) EXPECT_THAT(TakeErrorDescription(), HasSubstr(L"Timeout"));
        ASSERT_EQ(object->get_Timeout(&timeout), S_OK);
        EXPECT_EQ(timeout, c.readBack);
    }
}

TEST_F(IsolatedShellContextTest, ServerProcessIdIsZeroUntilARequestAndTheSurrogateAfter) {
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    EXPECT_EQ(ServerProcessOf(object.Get()), 0);
    // The properties read as after a dismissed menu without starting anything.
    VARIANT_BOOL copy = VARIANT_TRUE;
    EXPECT_EQ(object->get_CopyClick(&copy), S_OK);
    EXPECT_EQ(copy, VARIANT_FALSE);
    EXPECT_EQ(ChosenVerb(object.Get()), L"");
    EXPECT_EQ(ServerProcessOf(object.Get()), 0);

    const DWORD menuProcess = ShowAndEscape(object.Get(), L"plain");
    const LONG server = ServerProcessOf(object.Get());
    EXPECT_NE(server, 0);
    EXPECT_NE(static_cast<DWORD>(server), GetCurrentProcessId());
    EXPECT_EQ(static_cast<DWORD>(server), menuProcess) << "the menu's own process";
}

// The surrogate goes with the object, and a kept menu keeps both.
TEST_F(IsolatedShellContextTest, TheSurrogateEndsWithTheObjectAndItsMenus) {
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    ComPtr<_ShellMenu> menu;
    ASSERT_EQ(GetMenu(object.Get(), Variant::String(ItemPath(L"plain")), smoNone,
                      Variant::Missing(), &menu),
              S_OK);
    HANDLE server =
        OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(ServerProcessOf(object.Get())));
    ASSERT_NE(server, nullptr);
    object.Reset();
    EXPECT_EQ(WaitForSingleObject(server, 1000), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the menu still needs it";
    ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
    ASSERT_TRUE(items);
    EXPECT_EQ(TextsOf(ReadItems(items.Get())), std::vector<std::wstring>{L"&Plain"});
    items.Reset();
    menu.Reset();
    EXPECT_EQ(WaitForSingleObject(server, 5000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the surrogate ended with the last of them";
    CloseHandle(server);
}

TEST_F(IsolatedShellContextTest, RefusesACallFromAnotherThreadThanItsCreators) {
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    HRESULT shown = S_OK;
    std::wstring description;
    std::thread other([&] {
        Apartment apartment;
        Variant paths = Variant::String(ItemPath(L"plain"));
        Variant none = Variant::Int32(0);
        // The raw pointer, as a host that passes it between threads without marshalling does.
        shown = object->ShowMenu(paths.Value(), 0, 0, none.Value(), smoAtCursor,
                                 Variant::Missing().Value());
        description = TakeErrorDescription();
    });
    other.join();
    EXPECT_EQ(shown, RPC_E_WRONG_THREAD);
    EXPECT_THAT(description, HasSubstr(L"thread that created it"));
    EXPECT_EQ(ServerProcessOf(object.Get()), 0) << "nothing was started for it";
}

// What a window of the test's runs for a message: the test's code, held in the window.
LRESULT CALLBACK RunOnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        auto* run = reinterpret_cast<std::function<void()>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (run) (*run)();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

struct ActivationOutcome {
    HRESULT outer = E_FAIL, inner = E_FAIL;
    bool innerRan = false, innerDuringOuter = false;
    LONG outerServer = 0, innerServer = 0;
    std::vector<std::wstring> outerTexts, innerTexts;
};

DWORD WINAPI RunActivationRequests(void* context) {
    ActivationOutcome& o = *static_cast<ActivationOutcome*>(context);
    OleApartment ole;
    ComPtr<_IsolatedShellContext> outer = CreateIsolated();
    ComPtr<_IsolatedShellContext> inner = CreateIsolated();
    if (!outer || !inner) return 1;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = RunOnMessage;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KelvoActivationMessageTest";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
    bool outerRunning = false;
    ComPtr<_ShellMenu> innerMenu;
    std::function<void()> run = [&] {
        o.innerRan = true;
        o.innerDuringOuter = outerRunning;
        o.inner = GetMenu(inner.Get(), Variant::String(ItemPath(L"plain")), smoNone,
                          Variant::Missing(), &innerMenu);
    };
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&run));
    // Sent from another thread as soon as the outer request has begun: the apartment's wait
    // for the surrogate to start takes it.
    std::atomic<bool> begun{false};
    std::thread sender([&] {
        while (!begun) Sleep(1);
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(window, WM_APP, 0, 0, SMTO_NORMAL, 60000, &ignored);
    });
    ComPtr<_ShellMenu> outerMenu;
    outerRunning = true;
    begun = true;
    o.outer = GetMenu(outer.Get(), Variant::String(ItemPath(L"plain")), smoNone,
                      Variant::Missing(), &outerMenu);
    outerRunning = false;
    PumpThreadMessages();
    sender.join();
    if (outerMenu) o.outerTexts = TextsOf(ReadItems(ItemsOf(outerMenu.Get()).Get()));
    if (innerMenu) o.innerTexts = TextsOf(ReadItems(ItemsOf(innerMenu.Get()).Get()));
    o.outerServer = ServerProcessOf(outer.Get());
    o.innerServer = ServerProcessOf(inner.Get());
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    return 0;
}

// The host's apartment handles the messages sent to its windows while an activation waits for the
// surrogate to start; a request made from such a message starts a surrogate of its own, and
// both requests are served, each by its own surrogate. The requests run on a thread of their
// own, which the test gives a minute.
TEST_F(IsolatedShellContextTest, ARequestFromAMessageHandledDuringAnActivationIsServed) {
    ActivationOutcome outcome;
    HANDLE thread = CreateThread(nullptr, 0, RunActivationRequests, &outcome, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (WaitForSingleObject(thread, 60000) != WAIT_OBJECT_0) {
        // It spins for ever: there is nothing to end it by but this.
        TerminateThread(thread, 1);
        CloseHandle(thread);
        FAIL() << "the requests did not end within a minute";
    }
    CloseHandle(thread);
    ASSERT_TRUE(outcome.innerRan);
    EXPECT_TRUE(outcome.innerDuringOuter) << "the message came during the outer activation";
    EXPECT_EQ(outcome.outer, S_OK);
    EXPECT_EQ(outcome.inner, S_OK);
    EXPECT_EQ(outcome.outerTexts, std::vector<std::wstring>{L"&Plain"});
    EXPECT_EQ(outcome.innerTexts, std::vector<std::wstring>{L"&Plain"});
    EXPECT_NE(outcome.outerServer, 0);
    EXPECT_NE(outcome.innerServer, 0);
    EXPECT_NE(outcome.outerServer, outcome.innerServer) << "each object knows its own surrogate";
}

// --- The faults. ---

// What a crash ends a process with once Wine's crash dialog is off.
constexpr DWORD AccessViolation = 0xC0000005;
// The control never exits: it is still running when the isolated request's limit has passed.
constexpr DWORD StillRunning = STILL_ACTIVE;

struct FaultCase {
    const wchar_t* item;
    std::vector<WORD> keys;  // typed into the surrogate's menu
    HRESULT error;
    const wchar_t* described;  // a part of the error's description
    LONG timeoutSeconds;
    DWORD childExit;  // how the request through ShellContext ends its process
};

const FaultCase kFaults[] = {
    {L"crash-query", {}, HandlerEnded, L"ended unexpectedly", 30, AccessViolation},
    {L"exit-on-submenu", {'M'}, HandlerEnded, L"ended unexpectedly", 30, TestFolderExitCode},
    {L"crash-invoke", {'C'}, HandlerEnded, L"may not have been carried out", 30, AccessViolation},
    {L"exit-invoke", {'E'}, HandlerEnded, L"may not have been carried out", 30, TestFolderExitCode},
    {L"sleep-query", {}, TimeLimitPassed, L"time limit of 3 seconds", 3, StillRunning},
};

// The child's exit code once it has ended, or STILL_ACTIVE when it runs after `waitMs` (then it
// is ended).
DWORD RunFaultChild(const std::wstring& item, DWORD waitMs) {
    std::wstring program = KELVO_FAULT_CHILD;
    for (wchar_t& c : program) {
        if (c == L'/') c = L'\\';
    }
    std::wstring line = L"\"" + program + L"\" " + item;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "the child did not start: " << GetLastError();
        return 0;
    }
    CloseHandle(process.hThread);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, waitMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    } else {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hProcess);
    return code;
}

class IsolatedFaultTest : public IsolatedShellContextTest,
                          public ::testing::WithParamInterface<FaultCase> {};

TEST_P(IsolatedFaultTest, FailsTheRequestLeavesTheHostAndServesTheNextRequest) {
    const FaultCase& fault = GetParam();
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    ASSERT_EQ(object->put_Timeout(fault.timeoutSeconds), S_OK);
    // A request that worked before, so that the properties have something to lose.
    {
        ForeignMenuDriver driver({'P'});
        ASSERT_EQ(ShowAt(object.Get(), {ItemPath(L"plain")}), S_OK);
        driver.Finish();
        ASSERT_EQ(ChosenVerb(object.Get()), L"plain");
    }
    const LONG firstServer = ServerProcessOf(object.Get());
    ASSERT_NE(firstServer, 0);

    std::wstring description;
    HRESULT result;
    int answered;
    int unanswered;
    {
        WindowPinger pinger(TestOwnerWindow());
        ForeignMenuDriver driver(fault.keys);
        result = ShowAt(object.Get(), {ItemPath(fault.item)}, 0, &description);
        driver.Finish();
        pinger.Stop();
        answered = pinger.Answered();
        unanswered = pinger.Unanswered();
    }
    EXPECT_EQ(result, fault.error);
    EXPECT_THAT(description, HasSubstr(fault.described));
    EXPECT_GT(answered, 0);
    EXPECT_EQ(unanswered, 0) << "the host's window answered throughout the request";
    DWORD_PTR ignored = 0;
    EXPECT_NE(SendMessageTimeoutW(TestOwnerWindow(), WM_NULL, 0, 0, SMTO_NORMAL, 2000, &ignored),
              0);
    // As after a dismissed menu, and no surrogate.
    EXPECT_EQ(ServerProcessOf(object.Get()), 0);
    EXPECT_EQ(ChosenVerb(object.Get()), L"");
    EXPECT_EQ(ChosenText(object.Get()), L"");
    EXPECT_EQ(ChosenHostItem(object.Get()), 0);
    for (const FlagProperty& flag : FlagProperties) {
        EXPECT_EQ(GetFlag(object.Get(), flag), VARIANT_FALSE) << flag.name;
    }
    HANDLE first = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(firstServer));
    if (first) {
        EXPECT_EQ(WaitForSingleObject(first, 5000), WAIT_OBJECT_0) << "the surrogate was ended";
        CloseHandle(first);
    }

    // The next request of the same object starts a new surrogate and works.
    ForeignMenuDriver driver({'P'});
    EXPECT_EQ(ShowAt(object.Get(), {ItemPath(L"plain")}), S_OK);
    driver.Finish();
    EXPECT_EQ(driver.Failure(), L"");
    EXPECT_EQ(ChosenVerb(object.Get()), L"plain");
    const LONG nextServer = ServerProcessOf(object.Get());
    EXPECT_NE(nextServer, 0);
    EXPECT_NE(nextServer, firstServer);
}

// Every request's time limit is watched afresh and stops with the request: requests that ended
// in time leave their surrogate running past the limit, and after them a handler that hangs is
// still ended when the limit passes.
TEST_F(IsolatedShellContextTest, EachRequestHasATimeLimitOfItsOwnThatEndsWithIt) {
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    constexpr LONG limitSeconds = 2;
    ASSERT_EQ(object->put_Timeout(limitSeconds), S_OK);
    for (int request = 0; request < 3; ++request) {
        SCOPED_TRACE(request);
        EXPECT_NE(ShowAndEscape(object.Get(), L"plain"), 0u);
    }
    const LONG server = ServerProcessOf(object.Get());
    ASSERT_NE(server, 0);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(server));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, (limitSeconds + 1) * 1000),
              static_cast<DWORD>(WAIT_TIMEOUT))
        << "no watch of an ended request ends the surrogate later";
    EXPECT_EQ(ServerProcessOf(object.Get()), server);

    std::wstring description;
    const DWORD start = GetTickCount();
    EXPECT_EQ(ShowAt(object.Get(), {ItemPath(L"sleep-query")}, 0, &description), TimeLimitPassed);
    const DWORD took = GetTickCount() - start;
    EXPECT_THAT(description, HasSubstr(L"time limit of 2 seconds"));
    EXPECT_GE(took, static_cast<DWORD>(limitSeconds * 1000));
    EXPECT_LT(took, static_cast<DWORD>((limitSeconds + 10) * 1000));
    EXPECT_EQ(WaitForSingleObject(process, 5000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the hanging request's surrogate was ended";
    CloseHandle(process);
    EXPECT_EQ(ServerProcessOf(object.Get()), 0);
}

// What isolation saves the host from: the same request in process ends the child's process, or
// freezes it past the isolated request's limit.
TEST_P(IsolatedFaultTest, TheSameRequestThroughShellContextEndsOrFreezesItsHost) {
    const FaultCase& fault = GetParam();
    const DWORD waitMs = fault.childExit == StillRunning
                             ? static_cast<DWORD>(fault.timeoutSeconds + 5) * 1000
                             : 30000;
    EXPECT_EQ(RunFaultChild(fault.item, waitMs), fault.childExit);
}

INSTANTIATE_TEST_SUITE_P(Handlers, IsolatedFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return TestFolderTestName(info.param.item);
                         });

// --- The real shell's menu from the surrogate. ---

// The files of CF_HDROP as any program reads them, without OLE: GetClipboardData.
std::vector<std::wstring> PlainClipboardFiles() {
    std::vector<std::wstring> files;
    if (!OpenClipboard(nullptr)) return files;
    if (HANDLE data = GetClipboardData(CF_HDROP)) {
        const HDROP drop = static_cast<HDROP>(data);
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
            DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size() + 1));
            files.push_back(Upper(name));
        }
    }
    CloseClipboard();
    return files;
}

void EndProcess(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
    if (!process) return;
    if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
}

TEST_F(IsolatedShellContextTest, CopyInTheSurrogatesMenuLeavesTheFilesForTheHostAndEveryProgram) {
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"copied.txt", "text");
    OleSetClipboard(nullptr);
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    ForeignMenuDriver driver({'C'});
    EXPECT_EQ(ShowAt(object.Get(), {file}), S_OK);
    driver.Finish();
    EXPECT_EQ(driver.Failure(), L"");
    const LONG server = ServerProcessOf(object.Get());
    EXPECT_NE(driver.MenuProcess(), 0u);
    EXPECT_NE(driver.MenuProcess(), GetCurrentProcessId()) << "the menu is the surrogate's";
    EXPECT_EQ(driver.MenuProcess(), static_cast<DWORD>(server));
    EXPECT_EQ(GetFlag(object.Get(), FlagProperties[5]), VARIANT_TRUE) << "CopyClick";
    EXPECT_EQ(ChosenVerb(object.Get()), L"copy");

    const std::vector<std::wstring> expected{Upper(file)};
    EXPECT_EQ(UpperAll(ClipboardFiles()), expected) << "through OleGetClipboard";
    EXPECT_EQ(PlainClipboardFiles(), expected) << "through GetClipboardData";
    // Once the surrogate has gone too.
    object.Reset();
    EndProcess(static_cast<DWORD>(server));
    EXPECT_EQ(UpperAll(ClipboardFiles()), expected) << "after the surrogate, through OLE";
    EXPECT_EQ(PlainClipboardFiles(), expected) << "after the surrogate";
    OleSetClipboard(nullptr);
}

TEST_F(IsolatedShellContextTest, DeleteInTheSurrogatesMenuRemovesTheFile) {
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"deleted.txt", "text");
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    ForeignMenuDriver driver({'D'}, true);
    EXPECT_EQ(ShowAt(object.Get(), {file}), S_OK);
    driver.Finish();
    EXPECT_EQ(driver.Failure(), L"");
    EXPECT_EQ(GetFlag(object.Get(), FlagProperties[3]), VARIANT_TRUE) << "DeleteClick";
    EXPECT_TRUE(WaitUntil(5000, [&] {
        return GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES;
    })) << "the file is gone";
}

// Items of two folders in the surrogate's one menu: Copy leaves every item for the host, Delete
// removes every item after the one confirmation.
TEST_F(IsolatedShellContextTest, ItemsOfTwoFoldersAreCopiedAndDeletedInTheSurrogate) {
    TempFolder folder;
    const std::vector<std::wstring> items = {folder.AddFile(L"one\\copied.txt", "text"),
                                             folder.AddFile(L"two\\copied.txt", "text")};
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);

    OleSetClipboard(nullptr);
    ForeignMenuDriver copy({'C'});
    EXPECT_EQ(ShowAt(object.Get(), items), S_OK);
    copy.Finish();
    EXPECT_EQ(copy.Failure(), L"");
    EXPECT_EQ(ChosenVerb(object.Get()), L"copy");
    std::vector<std::wstring> copied = PlainClipboardFiles();
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, UpperAll(items));
    OleSetClipboard(nullptr);

    ForeignMenuDriver remove({'D'}, true);
    EXPECT_EQ(ShowAt(object.Get(), items), S_OK);
    remove.Finish();
    EXPECT_EQ(remove.Failure(), L"");
    EXPECT_EQ(GetFlag(object.Get(), FlagProperties[3]), VARIANT_TRUE) << "DeleteClick";
    for (const std::wstring& item : items) {
        EXPECT_TRUE(WaitUntil(5000, [&] {
            return GetFileAttributesW(item.c_str()) == INVALID_FILE_ATTRIBUTES;
        })) << "an item is left";
    }
}

// Cut in the surrogate leaves the file for every program, as Copy does; the folder's Paste,
// carried out there too, takes another program's files from the clipboard into the folder.
// (Wine 8's Cut offers no "Preferred DropEffect", and its Paste takes the files of CF_HDROP
// alone: with the shell's ID-list array beside them it does nothing, in process as well.)
TEST_F(IsolatedShellContextTest, CutLeavesTheFileAndTheFoldersPasteTakesFilesIn) {
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"moved.txt", "text");
    const std::wstring target = folder.AddFolder(L"target");
    OleSetClipboard(nullptr);
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    OwnedBstr cut;
    *cut.Receive() = SysAllocString(L"cut");
    Variant paths = Variant::String(file);
    ASSERT_EQ(
        object->InvokeVerb(paths.Value(), *cut.Receive(), Variant::Missing().Value(), smoNone),
        S_OK)
        << TakeErrorDescription();
    EXPECT_EQ(GetFlag(object.Get(), FlagProperties[4]), VARIANT_TRUE) << "CutClick";
    EXPECT_EQ(PlainClipboardFiles(), std::vector<std::wstring>{Upper(file)});
    EXPECT_EQ(UpperAll(ClipboardFiles()), std::vector<std::wstring>{Upper(file)});

    ASSERT_TRUE(PutFilesOnClipboard({file}));

    OwnedBstr paste;
    *paste.Receive() = SysAllocString(L"paste");
    OwnedBstr targetText;
    *targetText.Receive() = SysAllocString(target.c_str());
    ASSERT_EQ(object->InvokeFolderVerb(*targetText.Receive(), *paste.Receive(),
                                       Variant::Missing().Value(), smoNone),
              S_OK)
        << TakeErrorDescription();
    EXPECT_EQ(GetFlag(object.Get(), FlagProperties[2]), VARIANT_TRUE) << "PasteClick";
    EXPECT_TRUE(WaitUntil(5000, [&] {
        return GetFileAttributesW((target + L"\\moved.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
    })) << "the file is in the target folder";
    OleSetClipboard(nullptr);
}

// The folder's own menu comes up in the surrogate as well.
TEST_F(IsolatedShellContextTest, TheFoldersMenuComesUpInTheSurrogate) {
    TempFolder folder;
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    OwnedBstr path;
    *path.Receive() = SysAllocString(folder.Path().c_str());
    Variant window =
        Variant::Int32(static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow())));
    ForeignMenuDriver driver({VK_ESCAPE});
    EXPECT_EQ(object->ShowFolderMenu(*path.Receive(), 10, 10, window.Value(), smoPixels,
                                     Variant::Missing().Value()),
              S_OK)
        << TakeErrorDescription();
    driver.Finish();
    EXPECT_EQ(driver.Failure(), L"");
    EXPECT_NE(driver.MenuProcess(), 0u) << "a menu came up";
    EXPECT_EQ(driver.MenuProcess(), static_cast<DWORD>(ServerProcessOf(object.Get())));
}

// Without ShellContext's registration for the surrogate (its AppID), the request says what the
// class needs, at once.
TEST_F(IsolatedShellContextTest, WithoutTheSurrogatesRegistrationTheRequestSaysWhatItNeeds) {
    wchar_t classText[39] = {};
    StringFromGUID2(CLSID_ShellContext, classText, 39);
    const std::wstring classKey = std::wstring(L"CLSID\\") + classText;
    struct Removed {
        REGSAM view;
        std::wstring appId;
    };
    std::vector<Removed> removed;
    for (REGSAM view : {REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ | KEY_WRITE | view,
                          &key) != ERROR_SUCCESS) {
            continue;
        }
        wchar_t value[64] = {};
        DWORD size = sizeof value;
        if (RegQueryValueExW(key, L"AppID", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                             &size) == ERROR_SUCCESS &&
            RegDeleteValueW(key, L"AppID") == ERROR_SUCCESS) {
            removed.push_back({view, value});
        }
        RegCloseKey(key);
    }
    ASSERT_FALSE(removed.empty()) << "the registration names the AppID";

    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    HRESULT result = E_UNEXPECTED;
    std::wstring description;
    if (object) {
        TempFolder folder;
        result = ShowAt(object.Get(), {folder.AddFile(L"any.txt")}, 0, &description);
    }
    for (const Removed& entry : removed) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_WRITE | entry.view, &key),
            ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, L"AppID", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(entry.appId.c_str()),
                                 static_cast<DWORD>((entry.appId.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    EXPECT_TRUE(FAILED(result));
    EXPECT_THAT(description, HasSubstr(L"needs KelvoShellContext registered"));
    EXPECT_TRUE(ForeignMenus().empty());
    EXPECT_EQ(ServerProcessOf(object.Get()), 0);
}

// The component's own items in the surrogate's menu report as in process.
struct OwnItemCase {
    const char* name;
    LONG options;
    WORD key;
    const wchar_t* chosenText;
    LONG hostItem;
    int flag;  // the FlagProperties entry set, or -1
};

const OwnItemCase kOwnItems[] = {
    {"NewTab", smoNewTab, 'T', L"Open in New &Tab", 0, 0},
    {"Burn", smoBurn, 'B', L"&Burn to CD/DVD", 0, 1},
    {"HostItem", smoNone, 'H', L"&Host item", 1, -1},
};

TEST_F(IsolatedShellContextTest, TheFixedAndHostItemsReportAsInProcess) {
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"item.txt", "text");
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    for (const OwnItemCase& item : kOwnItems) {
        SCOPED_TRACE(item.name);
        ForeignMenuDriver driver({item.key});
        EXPECT_EQ(ShowAt(object.Get(), {file}, item.options, nullptr,
                         Variant::StringArray({L"&Host item"}, 0)),
                  S_OK);
        driver.Finish();
        EXPECT_EQ(driver.Failure(), L"");
        EXPECT_EQ(ChosenText(object.Get()), item.chosenText);
        EXPECT_EQ(ChosenHostItem(object.Get()), item.hostItem);
        for (int f = 0; f < 6; ++f) {
            EXPECT_EQ(GetFlag(object.Get(), FlagProperties[f]),
                      f == item.flag ? VARIANT_TRUE : VARIANT_FALSE)
                << FlagProperties[f].name;
        }
    }
}

TEST_F(IsolatedShellContextTest, EventsReachTheHostsSinkOnTheHostsThread) {
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"events.txt", "text");
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    EventSink sink;
    std::vector<DWORD> threads;
    sink.onEvent = [&](EventSink&) { threads.push_back(GetCurrentThreadId()); };
    AdvisedSink advised(object.Get(), &sink);
    ForeignMenuDriver driver({VK_DOWN, VK_ESCAPE});
    EXPECT_EQ(
        ShowAt(object.Get(), {file}, smoNone, nullptr, Variant::StringArray({L"&Host item"}, 0)),
        S_OK);
    driver.Finish();
    ASSERT_GE(sink.Events().size(), 2u);
    EXPECT_THAT(sink.Events().front(), HasSubstr(L"MenuSelect("));
    EXPECT_EQ(sink.Events().back(), L"MenuClosed(False)");
    for (DWORD thread : threads) EXPECT_EQ(thread, GetCurrentThreadId());
}

// A 1.0 call from an event's handler while the object's menu is up is refused as in process
// (error 5, "A menu is already shown on this thread"), not taken for paths of several folders
// and passed over in silence.
TEST_F(IsolatedShellContextTest, TheOneZeroCallWhileTheMenuIsUpIsRefusedAsInProcess) {
    TempFolder folder;
    const std::vector<std::wstring> files = {folder.AddFile(L"first.txt", "text"),
                                             folder.AddFile(L"second.txt", "text")};
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    EventSink sink;
    std::vector<HRESULT> nested;
    std::vector<std::wstring> described;
    sink.onEvent = [&](EventSink&) {
        if (!nested.empty()) return;
        PathArray paths(files);
        MenuCall call;
        call.objlb = paths.Get();
        call.hWnd = static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow()));
        nested.push_back(call.EarlyBound(object.Get()));
        described.push_back(TakeErrorDescription());
    };
    AdvisedSink advised(object.Get(), &sink);
    ForeignMenuDriver driver({VK_DOWN, VK_ESCAPE});
    EXPECT_EQ(ShowAt(object.Get(), {files[0]}), S_OK);
    driver.Finish();
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0], static_cast<HRESULT>(0x800A0005));
    EXPECT_THAT(described[0], HasSubstr(L"A menu is already shown"));
}

TEST_F(IsolatedShellContextTest, TheOneZeroCallFromAnEarlyBoundClientCopies) {
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"legacy.txt", "text");
    OleSetClipboard(nullptr);
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    PathArray paths({file, L"", folder.PathOf(L"missing.txt")});
    MenuCall call;
    call.objlb = paths.Get();
    call.x = 300;
    call.y = 300;
    call.hWnd = static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow()));
    ForeignMenuDriver driver({'C'});
    EXPECT_EQ(call.EarlyBound(object.Get()), S_OK);
    driver.Finish();
    EXPECT_EQ(driver.Failure(), L"");
    EXPECT_NE(driver.MenuProcess(), GetCurrentProcessId());
    EXPECT_EQ(GetFlag(object.Get(), FlagProperties[5]), VARIANT_TRUE) << "CopyClick";
    EXPECT_EQ(PlainClipboardFiles(), std::vector<std::wstring>{Upper(file)});
    OleSetClipboard(nullptr);
}

// The argument errors come as in process, with their descriptions: those of the host's window
// and the options judged here, those of the paths in the surrogate and handed back; each names
// the isolating class as its source.
TEST_F(IsolatedShellContextTest, ArgumentErrorsComeWithTheirDescriptions) {
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"present.txt");
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    struct Case {
        const char* name;
        std::wstring path;
        LONG window;  // -1: the test's own window
        LONG options;
        HRESULT error;
        const wchar_t* described;
    };
    const Case cases[] = {
        {"missing path", folder.PathOf(L"gone.txt"), -1, smoPixels,
         static_cast<HRESULT>(0x800A0035), L"gone.txt"},
        {"no window of this process", file,
         static_cast<LONG>(reinterpret_cast<LONG_PTR>(GetDesktopWindow())), smoPixels,
         static_cast<HRESULT>(0x800A0005), L"not a window of this process"},
        {"unknown option", file, -1, 0x1000, static_cast<HRESULT>(0x800A0005), L"Options"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Variant paths = Variant::String(c.path);
        Variant window = Variant::Int32(
            c.window == -1 ? static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow()))
                           : c.window);
        EXPECT_EQ(
            object->ShowMenu(paths.Value(), 5, 5, window.Value(),
                             static_cast<ShellMenuOptions>(c.options), Variant::Missing().Value()),
            c.error);
        const ErrorText error = TakeError();
        EXPECT_THAT(error.description, HasSubstr(c.described));
        EXPECT_EQ(error.source, IsolatedProgId);
        EXPECT_TRUE(ForeignMenus().empty());
    }
}

// The commands by verb run in the surrogate too; a Copy made there is the host's to paste.
TEST_F(IsolatedShellContextTest, InvokeVerbCopyLeavesTheFilesForTheHost) {
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"verb.txt", "text");
    OleSetClipboard(nullptr);
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    Variant paths = Variant::String(file);
    OwnedBstr verb;
    *verb.Receive() = SysAllocString(L"copy");
    EXPECT_EQ(
        object->InvokeVerb(paths.Value(), *verb.Receive(), Variant::Missing().Value(), smoNone),
        S_OK);
    EXPECT_EQ(ChosenVerb(object.Get()), L"copy");
    EXPECT_EQ(PlainClipboardFiles(), std::vector<std::wstring>{Upper(file)});
    EXPECT_NE(ServerProcessOf(object.Get()), 0);
    OleSetClipboard(nullptr);
}

// --- The menu as data from the surrogate. ---

// The same menu as in process, item by item, and its Copy the host's to paste.
TEST_F(IsolatedShellContextTest, GetMenuGivesTheItemsOfTheMenuInProcessAndCarriesThemOut) {
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"data.txt", "text");
    OleSetClipboard(nullptr);
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    ComPtr<_ShellContext3> inProcess = CreateShellContext3();
    ASSERT_TRUE(inProcess);
    const Variant paths = Variant::String(file);
    const Variant hostItems = Variant::StringArray({L"&Host item"}, 0);
    ComPtr<_ShellMenu> isolatedMenu;
    ComPtr<_ShellMenu> localMenu;
    ASSERT_EQ(GetMenu(object.Get(), paths, smoNewTab, hostItems, &isolatedMenu), S_OK);
    ASSERT_EQ(GetMenu(inProcess.Get(), paths, smoNewTab, hostItems, &localMenu), S_OK);
    EXPECT_NE(ServerProcessOf(object.Get()), 0);

    ComPtr<_ShellMenuItems> items = ItemsOf(isolatedMenu.Get());
    ASSERT_TRUE(items);
    const std::vector<MenuItemRecord> isolated = ReadItems(items.Get());
    EXPECT_EQ(isolated, ReadItems(ItemsOf(localMenu.Get()).Get()));
    EXPECT_THAT(TextsOf(isolated), ::testing::Contains(L"&Copy"));

    // The surrogate's errors come with their descriptions, as in process.
    ComPtr<_ShellMenuItem> none;
    EXPECT_EQ(items->get_Item(Variant::Int32(0).Value(), &none), static_cast<HRESULT>(0x800A0009));
    const ErrorText isolatedError = TakeError();
    EXPECT_FALSE(none);
    EXPECT_EQ(ItemsOf(localMenu.Get())->get_Item(Variant::Int32(0).Value(), &none),
              static_cast<HRESULT>(0x800A0009));
    const ErrorText localError = TakeError();
    EXPECT_EQ(isolatedError.description, localError.description);
    EXPECT_NE(isolatedError.description, L"<none>");
    EXPECT_EQ(isolatedError.source, IsolatedProgId);
    EXPECT_EQ(localError.source, L"KelvoShellContext.ShellContext");

    // For Each walks the same items.
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(items->get__NewEnum(&unknown), S_OK);
    ComPtr<IEnumVARIANT> enumerator;
    ASSERT_EQ(unknown.As(&enumerator), S_OK);
    std::vector<MenuItemRecord> walked;
    for (;;) {
        VARIANT item;
        VariantInit(&item);
        ULONG fetched = 0;
        if (enumerator->Next(1, &item, &fetched) != S_OK) break;
        ComPtr<_ShellMenuItem> typed;
        if (V_VT(&item) == VT_DISPATCH) {
            V_DISPATCH(&item)->QueryInterface(IID_PPV_ARGS(&typed));
        }
        VariantClear(&item);
        if (!typed) break;
        walked.push_back(ReadItem(typed.Get()));
    }
    EXPECT_EQ(walked, isolated);

    // An item passed back to its menu is carried out there, as a verb is.
    ComPtr<_ShellMenuItem> copy = ItemWithText(items.Get(), L"&Copy");
    ASSERT_TRUE(copy);
    const Variant copyItem = DispatchVariant(copy.Get());
    EXPECT_EQ(isolatedMenu->Invoke(copyItem.Value(), Variant::Missing().Value()), S_OK);
    EXPECT_EQ(PlainClipboardFiles(), std::vector<std::wstring>{Upper(file)});
    EXPECT_EQ(ChosenVerb(object.Get()), L"copy");
    // An item of a menu in this process is another menu's.
    ComPtr<_ShellMenuItem> localCopy = ItemWithText(ItemsOf(localMenu.Get()).Get(), L"&Copy");
    ASSERT_TRUE(localCopy);
    const Variant localItem = DispatchVariant(localCopy.Get());
    EXPECT_EQ(isolatedMenu->Invoke(localItem.Value(), Variant::Missing().Value()),
              static_cast<HRESULT>(0x800A0005));
    EXPECT_THAT(TakeErrorDescription(), HasSubstr(L"another menu"));
    OleSetClipboard(nullptr);
}

// A picture of the surrogate's menu is copied into the host, where its bitmap can be drawn: of
// the same size as in process, for a bitmap of the handler's and one it draws.
TEST_F(IsolatedShellContextTest, APictureIsTheHostsOwnCopyOfTheSameSize) {
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    ComPtr<_ShellContext3> inProcess = CreateShellContext3();
    ASSERT_TRUE(inProcess);
    const Variant paths = Variant::String(ItemPath(L"bitmaps"));
    ComPtr<_ShellMenu> isolatedMenu;
    ComPtr<_ShellMenu> localMenu;
    ASSERT_EQ(GetMenu(object.Get(), paths, smoNone, Variant::Missing(), &isolatedMenu), S_OK);
    ASSERT_EQ(GetMenu(inProcess.Get(), paths, smoNone, Variant::Missing(), &localMenu), S_OK);
    for (const wchar_t* text : {L"&Bitmap", L"&Drawn"}) {
        SCOPED_TRACE(::testing::Message() << text);
        ComPtr<_ShellMenuItem> isolatedItem = ItemWithText(ItemsOf(isolatedMenu.Get()).Get(), text);
        ComPtr<_ShellMenuItem> localItem = ItemWithText(ItemsOf(localMenu.Get()).Get(), text);
        ASSERT_TRUE(isolatedItem && localItem);
        ComPtr<IPictureDisp> isolatedPicture;
        ComPtr<IPictureDisp> localPicture;
        ASSERT_EQ(isolatedItem->get_Picture(&isolatedPicture), S_OK);
        ASSERT_EQ(localItem->get_Picture(&localPicture), S_OK);
        ASSERT_TRUE(isolatedPicture && localPicture);
        ComPtr<IPicture> isolated;
        ComPtr<IPicture> local;
        ASSERT_EQ(isolatedPicture.As(&isolated), S_OK);
        ASSERT_EQ(localPicture.As(&local), S_OK);
        EXPECT_TRUE(ModuleFileOf(VtableOf(isolated.Get())) == ModuleFileOf(VtableOf(local.Get())))
            << "a picture object of this process, not a proxy";
        SHORT type = PICTYPE_UNINITIALIZED;
        EXPECT_EQ(isolated->get_Type(&type), S_OK);
        EXPECT_EQ(type, PICTYPE_BITMAP);
        OLE_HANDLE handle = 0;
        ASSERT_EQ(isolated->get_Handle(&handle), S_OK);
        BITMAP bitmap = {};
        ASSERT_EQ(GetObjectW(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)),
                             sizeof bitmap, &bitmap),
                  static_cast<int>(sizeof bitmap))
            << "a bitmap of this process";
        OLE_XSIZE_HIMETRIC isolatedWidth = 0, localWidth = 0;
        OLE_YSIZE_HIMETRIC isolatedHeight = 0, localHeight = 0;
        EXPECT_EQ(isolated->get_Width(&isolatedWidth), S_OK);
        EXPECT_EQ(isolated->get_Height(&isolatedHeight), S_OK);
        EXPECT_EQ(local->get_Width(&localWidth), S_OK);
        EXPECT_EQ(local->get_Height(&localHeight), S_OK);
        EXPECT_GT(isolatedWidth, 0);
        EXPECT_EQ(isolatedWidth, localWidth);
        EXPECT_EQ(isolatedHeight, localHeight);
    }
}

// A fault while the menu as data is read or carried out: what the host does with the menu, by
// DISPID-free early-bound calls.
enum class MenuStep { Build, OpenSubmenu, InvokeFirst };

struct MenuFaultCase {
    const wchar_t* item;
    MenuStep failingStep;
    HRESULT error;
    const wchar_t* described;
    LONG timeoutSeconds;
};

const MenuFaultCase kMenuFaults[] = {
    {L"crash-query", MenuStep::Build, HandlerEnded, L"ended unexpectedly", 30},
    {L"sleep-query", MenuStep::Build, TimeLimitPassed, L"time limit of 3 seconds", 3},
    {L"exit-on-submenu", MenuStep::OpenSubmenu, HandlerEnded, L"ended unexpectedly", 30},
    {L"crash-invoke", MenuStep::InvokeFirst, HandlerEnded, L"may not have been carried out", 30},
    {L"exit-invoke", MenuStep::InvokeFirst, HandlerEnded, L"may not have been carried out", 30},
};

// The step that fails, from a built menu; its result.
HRESULT RunMenuStep(_ShellMenu* menu, MenuStep step) {
    ComPtr<_ShellMenuItems> items;
    HRESULT result = menu->get_Items(&items);
    if (FAILED(result)) return result;
    ComPtr<_ShellMenuItem> item;
    if (step == MenuStep::OpenSubmenu) {
        item = ItemWithText(items.Get(), L"&More");
        if (!item) return E_UNEXPECTED;
        ComPtr<_ShellMenuItems> submenu;
        return item->get_Items(&submenu);
    }
    result = items->get_Item(Variant::Int32(1).Value(), &item);
    if (FAILED(result)) return result;
    return item->Invoke(Variant::Missing().Value());
}

// A request from an event's handler that loses the surrogate (a submenu of a menu built before,
// whose handler ends the surrogate), and one after it that starts a new surrogate, while the
// outer request's menu is up: the outer request ends with the lost surrogate's error and leaves
// the new surrogate, and the menu built there, to the object.
TEST_F(IsolatedShellContextTest, ARequestInsideAnotherThatLosesTheSurrogateLeavesTheNewOne) {
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    ComPtr<_ShellMenu> exiting;
    ASSERT_EQ(GetMenu(object.Get(), Variant::String(ItemPath(L"exit-on-submenu")), smoNone,
                      Variant::Missing(), &exiting),
              S_OK);
    EventSink sink;
    bool nestedRan = false;
    HRESULT lost = S_OK;
    HRESULT rebuilt = E_FAIL;
    LONG newServer = 0;
    ComPtr<_ShellMenu> menu;
    sink.onEvent = [&](EventSink&) {
        if (nestedRan) return;
        nestedRan = true;
        lost = RunMenuStep(exiting.Get(), MenuStep::OpenSubmenu);
        rebuilt = GetMenu(object.Get(), Variant::String(ItemPath(L"plain")), smoNone,
                          Variant::Missing(), &menu);
        newServer = ServerProcessOf(object.Get());
    };
    AdvisedSink advised(object.Get(), &sink);
    HRESULT outer;
    {
        ForeignMenuDriver driver({VK_DOWN});
        outer = ShowAt(object.Get(), {ItemPath(L"plain")});
        driver.Finish();
    }
    ASSERT_TRUE(nestedRan);
    EXPECT_EQ(lost, HandlerEnded);
    ASSERT_EQ(rebuilt, S_OK) << TakeErrorDescription();
    ASSERT_NE(newServer, 0);
    EXPECT_EQ(outer, HandlerEnded) << "the outer request's surrogate is gone";
    EXPECT_EQ(ServerProcessOf(object.Get()), newServer) << "the new surrogate is kept";
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(newServer));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(process);
    ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
    ASSERT_TRUE(items);
    EXPECT_EQ(TextsOf(ReadItems(items.Get())), std::vector<std::wstring>{L"&Plain"})
        << TakeErrorDescription();
}

class IsolatedMenuFaultTest : public IsolatedShellContextTest,
                              public ::testing::WithParamInterface<MenuFaultCase> {};

TEST_P(IsolatedMenuFaultTest, FailsTheStepAndTheMenuAndServesTheNextMenu) {
    const MenuFaultCase& fault = GetParam();
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    ASSERT_EQ(object->put_Timeout(fault.timeoutSeconds), S_OK);
    const Variant paths = Variant::String(ItemPath(fault.item));

    HRESULT result;
    std::wstring description;
    ComPtr<_ShellMenu> menu;
    {
        WindowPinger pinger(TestOwnerWindow());
        result = GetMenu(object.Get(), paths, smoNone, Variant::Missing(), &menu);
        if (SUCCEEDED(result)) {
            EXPECT_NE(fault.failingStep, MenuStep::Build) << "the menu was built";
            result = RunMenuStep(menu.Get(), fault.failingStep);
        }
        description = TakeErrorDescription();
        pinger.Stop();
        EXPECT_GT(pinger.Answered(), 0);
        EXPECT_EQ(pinger.Unanswered(), 0) << "the host's window answered throughout";
    }
    EXPECT_EQ(result, fault.error);
    EXPECT_THAT(description, HasSubstr(fault.described));
    EXPECT_EQ(ServerProcessOf(object.Get()), 0);

    // A menu of the surrogate that went says so, before and after the next surrogate started.
    const auto expectGone = [&](const char* when) {
        if (!menu) return;
        SCOPED_TRACE(when);
        ComPtr<_ShellMenuItems> items;
        EXPECT_EQ(menu->get_Items(&items), HandlerEnded);
        EXPECT_THAT(TakeErrorDescription(), HasSubstr(L"get the menu again"));
    };
    expectGone("at once");

    // The next menu of the same object comes from a new surrogate and works.
    ComPtr<_ShellMenu> next;
    ASSERT_EQ(GetMenu(object.Get(), Variant::String(ItemPath(L"plain")), smoNone,
                      Variant::Missing(), &next),
              S_OK);
    const LONG nextServer = ServerProcessOf(object.Get());
    EXPECT_NE(nextServer, 0);
    expectGone("with a new surrogate");
    EXPECT_EQ(ServerProcessOf(object.Get()), nextServer) << "the old menu left the new surrogate";
    ComPtr<_ShellMenuItems> items = ItemsOf(next.Get());
    ASSERT_TRUE(items);
    EXPECT_EQ(TextsOf(ReadItems(items.Get())), std::vector<std::wstring>{L"&Plain"});
    ComPtr<_ShellMenuItem> plain = ItemAt(items.Get(), 1);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Invoke(Variant::Missing().Value()), S_OK);
    EXPECT_EQ(ChosenVerb(object.Get()), L"plain");
}

INSTANTIATE_TEST_SUITE_P(Handlers, IsolatedMenuFaultTest, ::testing::ValuesIn(kMenuFaults),
                         [](const ::testing::TestParamInfo<MenuFaultCase>& info) {
                             return TestFolderTestName(info.param.item);
                         });

// With no time limit the host waits for a slow handler as long as it takes.
TEST_F(IsolatedShellContextTest, ATimeoutOfZeroWaitsForTheHandler) {
    ASSERT_TRUE(SetEnvironmentVariableA(TestFolderSleepVariable, "4000"));
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    ASSERT_EQ(object->put_Timeout(0), S_OK);
    // A limit shorter than the handler's sleep, which a request would meet if it were applied.
    ComPtr<_ShellMenu> menu;
    const DWORD start = GetTickCount();
    const HRESULT result = GetMenu(object.Get(), Variant::String(ItemPath(L"sleep-query")), smoNone,
                                   Variant::Missing(), &menu);
    const DWORD waited = GetTickCount() - start;
    SetEnvironmentVariableA(TestFolderSleepVariable, nullptr);
    EXPECT_EQ(result, S_OK) << TakeErrorDescription();
    EXPECT_GE(waited, 3500u) << "the handler slept in the surrogate";
    ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
    ASSERT_TRUE(items);
    EXPECT_EQ(TextsOf(ReadItems(items.Get())), std::vector<std::wstring>{L"&Slept"});
}

// The 1.0 call's silent ends: an empty first path and a first path that cannot be parsed show
// nothing and raise nothing, and clear what the last request reported.
TEST_F(IsolatedShellContextTest, TheOneZeroCallEndsSilentlyAsInProcess) {
    TempFolder folder;
    ComPtr<_IsolatedShellContext> object = CreateIsolated();
    ASSERT_TRUE(object);
    const std::vector<std::wstring> firsts[] = {{L"", folder.AddFile(L"second.txt")},
                                                {folder.PathOf(L"missing.txt")}};
    for (const std::vector<std::wstring>& list : firsts) {
        ASSERT_EQ(object->put_CopyClick(VARIANT_TRUE), S_OK);
        PathArray paths(list);
        MenuCall call;
        call.objlb = paths.Get();
        call.hWnd = static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow()));
        EXPECT_EQ(call.EarlyBound(object.Get()), S_OK);
        EXPECT_EQ(TakeErrorDescription(), L"<none>");
        EXPECT_TRUE(ForeignMenus().empty());
        EXPECT_EQ(GetFlag(object.Get(), FlagProperties[5]), VARIANT_FALSE) << "cleared";
    }
}

}  // namespace
}  // namespace kelvo::testing
