// SPDX-License-Identifier: MIT
// The one place that knows the shell's handlers run in another process for IsolatedShellContext:
// the connection owns the proxy of a ShellContext activated in the system's COM surrogate
// (dllhost.exe, through this edition's AppID), knows that process, hands it the right to take
// the foreground before each request and gives the foreground back to the host's window after,
// ends it when no menu has come up within the time limit, and turns a lost connection into the
// class's two documented errors. After a failure it holds nothing: the next request starts a new
// surrogate. The isolated object forwards every member through it.
#pragma once

#include <ocidl.h>
#include <windows.h>
#include <wrl/client.h>

#include "KelvoShellContext.h"

namespace kelvo::server {

// The source of the class's own errors.
inline constexpr wchar_t IsolatedSource[] = L"KelvoShellContext.IsolatedShellContext";

// The errors of a request that its surrogate did not survive, vbObjectError + 513 and + 514.
inline constexpr HRESULT HandlerEndedError = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT TimeLimitError = static_cast<HRESULT>(0x80040202);

// How long a request's time limit watches: until a window of the surrogate is up (its menu, or a
// dialog of a command carried out without one), or the whole call (a menu built as data).
enum class TimeLimit { UntilWindow, WholeCall, None };

// An optional argument left out, for a call through IDispatch.
inline VARIANT MissingArgument() {
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    return missing;
}

// What a call through the proxy returns once the process behind it is gone, or once the handler
// faulted inside the call (the stub caught the exception; the process is not to be trusted).
bool SaysConnectionLost(HRESULT result);

class SurrogateConnection {
  public:
    // `events` hears the remote object's events (the isolated object's internal sink), advised
    // on each new remote object while `wantsEvents` says so.
    explicit SurrogateConnection(IDispatch* events);
    ~SurrogateConnection();
    SurrogateConnection(const SurrogateConnection&) = delete;
    SurrogateConnection& operator=(const SurrogateConnection&) = delete;

    // The time limit in seconds; 0 for none.
    LONG timeoutSeconds = 30;

    // The surrogate's process while one runs for this connection, else 0.
    DWORD ServerProcessId();

    // The remote object while connected, else null: what the properties read.
    _ShellContext3* Remote() const { return remote_.Get(); }

    // One request, in two steps around the call of the remote object, which the isolated object
    // makes with its own arguments:
    //
    //   HRESULT result = connection.Begin(TimeLimit::UntilWindow, wantsEvents);
    //   if (FAILED(result)) return result;
    //   const unsigned made = connection.Generation();
    //   return connection.End(made, hostWindow, connection.Remote()->...);
    //
    // Begin: the calling thread checked; the remote object, started now if there is none (its
    // events advised when the host listens); the foreground right for its process; the time
    // limit's watch started. End, given the surrogate that the request was made of: the watch
    // stopped, the foreground back on `hostWindow` (when given; for the outermost request), and
    // the outcome: the call's own, or one of the two errors (described) once the surrogate is
    // lost, which is then dropped unless a request made inside this one has started another. A
    // property put is a request with TimeLimit::None.
    HRESULT Begin(TimeLimit limit, bool wantsEvents);
    HRESULT End(unsigned generation, HWND hostWindow, HRESULT result);

    // Which surrogate the connection holds: a new number for each one started. An object that a
    // surrogate handed out (a menu as data) belongs to it, and dies with it.
    unsigned Generation() const { return generation_; }
    // Begin for a call of an object of the surrogate `generation`: never starts one. When that
    // surrogate has gone, the described error that its objects went with it.
    HRESULT BeginOn(unsigned generation, TimeLimit limit);

    // A request's call of the remote object by DISPID through its IDispatch, `arguments` in
    // DISPPARAMS order (the last first), as a method: its outcome, with the exception's code and
    // description made the calling thread's error. The request members go this way because an
    // EXCEPINFO is an out parameter that crosses to the host's process, where the error
    // information of a v-table call does not (Wine 8's channel drops it; probed).
    HRESULT Invoke(DISPID member, VARIANT* arguments, UINT count, VARIANT* result = nullptr);
    // The same for a member of another object of the surrogate, called as `flags` says.
    HRESULT InvokeOn(IDispatch* target, DISPID member, WORD flags, VARIANT* arguments, UINT count,
                     VARIANT* result);

    // The outcome of a property read of the connected remote object: its own, or S_FALSE when
    // the surrogate has gone (then dropped, so that the properties read as after a dismissed
    // menu).
    HRESULT Read(HRESULT result);

    // S_OK on the thread that made the object; otherwise the described error for a call from
    // another thread, which the connection cannot serve (its proxy belongs to that thread).
    HRESULT CheckThread() const;

  private:
    // The watch of a request: a timer of the process's timer queue that looks at the surrogate
    // every poll and ends it when the limit passes first. A timer, not a thread of the request's
    // own: starting and joining a thread for every request cost about 2 ms under Wine, a tenth
    // of an isolated one-path request (bench/wine/IsolatedRequests.cpp). A request made from
    // inside another (from an event's handler) runs under the outer watch.
    class RequestWatch {
      public:
        RequestWatch() = default;
        ~RequestWatch() { Stop(); }
        RequestWatch(const RequestWatch&) = delete;
        RequestWatch& operator=(const RequestWatch&) = delete;
        void Start(HANDLE process, DWORD processId, LONG seconds, TimeLimit limit);
        // Stops the watch, once no look of it runs any more; true when it ended the surrogate.
        bool Stop();

      private:
        static VOID CALLBACK Look(void* self, BOOLEAN);
        HANDLE process_ = nullptr;
        DWORD processId_ = 0;
        DWORD limitMilliseconds_ = 0;
        DWORD started_ = 0;
        bool untilWindow_ = false;
        HANDLE timer_ = nullptr;
        volatile LONG expired_ = 0;
        volatile LONG over_ = 0;  // the window came up, or the limit passed: nothing more to do
    };

    HRESULT Connect(bool wantsEvents);
    // The watch started for a request (the outermost), the foreground right handed on.
    void StartRequest(TimeLimit limit);
    // The result itself, or the documented error when it says the surrogate is gone (or
    // `expired`); the remote object dropped then, when it is still the surrogate `generation`.
    HRESULT Lost(HRESULT result, bool expired, unsigned generation);
    void Drop();

    IDispatch* events_;
    DWORD creatorThread_;
    Microsoft::WRL::ComPtr<_ShellContext3> remote_;
    Microsoft::WRL::ComPtr<IConnectionPoint> remoteEvents_;
    DWORD eventsCookie_ = 0;
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
    bool startedHere_ = false;  // the surrogate is this process's child, serving it alone
    RequestWatch watch_;
    int requestDepth_ = 0;
    unsigned generation_ = 0;
};

}  // namespace kelvo::server
