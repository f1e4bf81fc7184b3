// SPDX-License-Identifier: MIT
// The connection to the ShellContext of the system's surrogate. A surrogate that stays unknown
// (SurrogateProcesses.h) leaves ServerProcessId 0, the foreground right given to any process and
// no time limit.
#include "SurrogateConnection.h"

#include "Edition.h"
#include "ErrorInfo.h"
#include "SurrogateProcesses.h"

namespace kelvo::server {
namespace {

constexpr DWORD PollMilliseconds = 50;
constexpr int ActivationAttempts = 3;
// How long the end of an object waits for the surrogate it ended.
constexpr DWORD EndWaitMilliseconds = 2000;

}  // namespace

bool SaysConnectionLost(HRESULT result) {
    const unsigned long code = static_cast<unsigned long>(result);
    // An exception's own status, as a stub may hand it on.
    if ((code & 0xF0000000ul) == 0xC0000000ul) return true;
    switch (code) {
        case 0x80010108:  // RPC_E_DISCONNECTED
        case 0x80010105:  // RPC_E_SERVERFAULT: Windows' stub caught an exception
        case 0x800401FD:  // CO_E_OBJNOTCONNECTED
        case 0x800706BA:  // RPC_S_SERVER_UNAVAILABLE
        case 0x800706BE:  // RPC_S_CALL_FAILED
        case 0x800706BF:  // RPC_S_CALL_FAILED_DNE
        // Wine's stub hands on the Win32 error of the exception it caught: an access violation
        // as ERROR_NOACCESS, a stack overflow as ERROR_STACK_OVERFLOW.
        case 0x800703E6:
        case 0x800703E9:
            return true;
        default:
            return false;
    }
}

SurrogateConnection::SurrogateConnection(IDispatch* events)
    : events_(events), creatorThread_(GetCurrentThreadId()) {}

SurrogateConnection::~SurrogateConnection() {
    if (remoteEvents_) remoteEvents_->Unadvise(eventsCookie_);
    remoteEvents_.Reset();
    remote_.Reset();
    // Windows ends a surrogate once its last object is gone; Wine 8 leaves it running until the
    // prefix's server ends, one more for every object. One that this process started served
    // this connection alone (its menus keep this object, so none is left): it is ended here.
    if (process_ && startedHere_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        if (TerminateProcess(process_, 0)) WaitForSingleObject(process_, EndWaitMilliseconds);
    }
    if (process_) CloseHandle(process_);
}

HRESULT SurrogateConnection::CheckThread() const {
    if (GetCurrentThreadId() == creatorThread_) return S_OK;
    return RaiseDescribedError(
        RPC_E_WRONG_THREAD, IsolatedSource,
        L"Call an IsolatedShellContext only from the thread that created it.");
}

DWORD SurrogateConnection::ServerProcessId() {
    if (!process_ || WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) return 0;
    return processId_;
}

HRESULT SurrogateConnection::Connect(bool wantsEvents) {
    if (!remote_) {
        Microsoft::WRL::ComPtr<_ShellContext3> remote;
        HRESULT result;
        DWORD found = 0;
        bool startedHere = false;
        {
            Activation activation;
            // A surrogate that has just gone may still be known as the class's server for a
            // moment: the activation then fails as a lost connection, and the next one starts
            // a new surrogate.
            for (int attempt = 0; attempt < ActivationAttempts; ++attempt) {
                if (attempt > 0) Sleep(PollMilliseconds);
                result = CoCreateInstance(
                    CLSID_ShellContext, nullptr, CLSCTX_LOCAL_SERVER | edition::SurrogateBitness,
                    IID__ShellContext3, reinterpret_cast<void**>(remote.GetAddressOf()));
                if (!SaysConnectionLost(result)) break;
            }
            if (SUCCEEDED(result)) {
                SurrogateProcesses after;
                after.Take();
                found = NewSurrogate(activation.before, after, &startedHere);
                activation.Claim(found);
            }
        }
        if (FAILED(result)) {
            return RaiseDescribedError(
                result, IsolatedSource,
                L"The shell's handlers could not start in a process of their own: "
                L"IsolatedShellContext needs KelvoShellContext registered, not registration-free, "
                L"in the edition that the system's surrogate runs.");
        }
        remote_ = remote;
        ++generation_;
        processId_ = found;
        startedHere_ = startedHere;
        process_ =
            processId_
                ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                              FALSE, processId_)
                : nullptr;
        if (!process_) processId_ = 0;
    }
    if (wantsEvents && !remoteEvents_) {
        Microsoft::WRL::ComPtr<IConnectionPointContainer> container;
        Microsoft::WRL::ComPtr<IConnectionPoint> point;
        HRESULT result = remote_.As(&container);
        if (SUCCEEDED(result)) result = container->FindConnectionPoint(DIID___ShellContext, &point);
        DWORD cookie = 0;
        if (SUCCEEDED(result)) result = point->Advise(events_, &cookie);
        if (FAILED(result)) return Lost(result, false, generation_);
        remoteEvents_ = point;
        eventsCookie_ = cookie;
    }
    return S_OK;
}

void SurrogateConnection::StartRequest(TimeLimit limit) {
    // The menu's window takes the foreground from the surrogate's process, so that the keyboard
    // goes to the menu.
    AllowSetForegroundWindow(processId_ ? processId_ : ASFW_ANY);
    if (requestDepth_++ == 0 && limit != TimeLimit::None) {
        watch_.Start(process_, processId_, timeoutSeconds, limit);
    }
}

HRESULT SurrogateConnection::Begin(TimeLimit limit, bool wantsEvents) {
    HRESULT result = CheckThread();
    if (SUCCEEDED(result)) result = Connect(wantsEvents);
    if (FAILED(result)) return result;
    StartRequest(limit);
    return S_OK;
}

HRESULT SurrogateConnection::BeginOn(unsigned generation, TimeLimit limit) {
    const HRESULT result = CheckThread();
    if (FAILED(result)) return result;
    if (!remote_ || generation != generation_) {
        return RaiseDescribedError(
            HandlerEndedError, IsolatedSource,
            L"The shell's handler for these items ended unexpectedly, and this menu with it; "
            L"get the menu again.");
    }
    StartRequest(limit);
    return S_OK;
}

HRESULT SurrogateConnection::End(unsigned generation, HWND hostWindow, HRESULT result) {
    const bool outermost = --requestDepth_ == 0;
    const bool expired = outermost && watch_.Stop();
    // The keyboard back to the host's window, which the menu took it from; a request made from
    // inside another (from an event's handler) leaves it to the outer one's menu.
    if (hostWindow && outermost) {
        const HWND root = GetAncestor(hostWindow, GA_ROOT);
        SetForegroundWindow(root ? root : hostWindow);
    }
    return Lost(result, expired, generation);
}

HRESULT SurrogateConnection::Invoke(DISPID member, VARIANT* arguments, UINT count,
                                    VARIANT* result) {
    return InvokeOn(remote_.Get(), member, DISPATCH_METHOD, arguments, count, result);
}

HRESULT SurrogateConnection::InvokeOn(IDispatch* target, DISPID member, WORD flags,
                                      VARIANT* arguments, UINT count, VARIANT* result) {
    DISPPARAMS parameters = {arguments, nullptr, count, 0};
    EXCEPINFO exception = {};
    UINT argumentError = 0;
    HRESULT outcome = target->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                     result, &exception, &argumentError);
    if (outcome != DISP_E_EXCEPTION) return outcome;
    if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
    outcome = FAILED(exception.scode) ? exception.scode : E_FAIL;
    // The surrogate's ShellContext names itself; to the host the error is the isolating class's.
    RaiseDescribedError(outcome, IsolatedSource,
                        exception.bstrDescription ? exception.bstrDescription : L"");
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return outcome;
}

HRESULT SurrogateConnection::Read(HRESULT result) {
    if (!SaysConnectionLost(result)) return result;
    Drop();
    return S_FALSE;
}

HRESULT SurrogateConnection::Lost(HRESULT result, bool expired, unsigned generation) {
    // A request made inside this one (from an event's handler) may have lost the surrogate
    // already and started the next, which is not this request's to drop.
    const bool current = generation == generation_;
    if (expired) {
        wchar_t description[96];
        wsprintfW(description,
                  L"The shell's menu did not come up within the time limit of %ld seconds.",
                  timeoutSeconds);
        if (current) Drop();
        return RaiseDescribedError(TimeLimitError, IsolatedSource, description);
    }
    if (!SaysConnectionLost(result)) return result;
    if (current) Drop();
    return RaiseDescribedError(
        HandlerEndedError, IsolatedSource,
        L"The shell's handler for these items ended unexpectedly; its command may not have been "
        L"carried out.");
}

void SurrogateConnection::Drop() {
    // The surrogate is gone or not to be trusted: nothing is asked of it any more.
    remoteEvents_.Reset();
    eventsCookie_ = 0;
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, static_cast<UINT>(HandlerEndedError));
    }
    remote_.Reset();
    if (process_) CloseHandle(process_);
    process_ = nullptr;
    processId_ = 0;
}

void SurrogateConnection::RequestWatch::Start(HANDLE process, DWORD processId, LONG seconds,
                                              TimeLimit limit) {
    if (seconds <= 0 || !process) return;
    // The watch's own handle: a request made inside this one may drop the connection, closing
    // the connection's handle (whose value a new surrogate's may take) while this watch runs.
    if (!DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &process_,
                         SYNCHRONIZE | PROCESS_TERMINATE, FALSE, 0)) {
        process_ = nullptr;
        return;
    }
    processId_ = processId;
    limitMilliseconds_ = static_cast<DWORD>(seconds) * 1000;
    untilWindow_ = limit == TimeLimit::UntilWindow;
    started_ = GetTickCount();
    expired_ = 0;
    over_ = 0;
    if (!CreateTimerQueueTimer(&timer_, nullptr, Look, this, PollMilliseconds, PollMilliseconds,
                               WT_EXECUTEDEFAULT)) {
        timer_ = nullptr;
        CloseHandle(process_);
        process_ = nullptr;
    }
}

bool SurrogateConnection::RequestWatch::Stop() {
    if (!timer_) return false;
    // INVALID_HANDLE_VALUE: returns once a look that runs now has ended, so that none touches
    // the process after the request (whose handle the connection may close next).
    DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    timer_ = nullptr;
    CloseHandle(process_);
    process_ = nullptr;
    return expired_ != 0;
}

VOID CALLBACK SurrogateConnection::RequestWatch::Look(void* self, BOOLEAN) {
    RequestWatch* const watch = static_cast<RequestWatch*>(self);
    if (watch->over_) return;
    if (watch->untilWindow_ && ShowsAWindow(watch->processId_)) {
        InterlockedExchange(&watch->over_, 1);
        return;
    }
    if (GetTickCount() - watch->started_ >= watch->limitMilliseconds_) {
        InterlockedExchange(&watch->over_, 1);
        InterlockedExchange(&watch->expired_, 1);
        TerminateProcess(watch->process_, static_cast<UINT>(TimeLimitError));
    }
}

}  // namespace kelvo::server
