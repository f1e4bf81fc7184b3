// SPDX-License-Identifier: MIT
// The COM object of the IsolatedShellContext class: the dual interface _IsolatedShellContext,
// which derives from _ShellContext3, with the plumbing that both classes share
// (ShellContextBase). Every member of the inherited interfaces is forwarded through its
// SurrogateConnection to a ShellContext in the system's surrogate; what is read here first is
// only what the host's process alone can read: its window and the menu's place on the screen.
// The remote object's events come back to an internal sink in the host's apartment and are
// fired again at the sinks advised on this object.
#pragma once

#include "KelvoShellContext.h"
#include "ShellContextBase.h"
#include "SurrogateConnection.h"

namespace kelvo::server {

class EventRelay;

class IsolatedShellContextObject final
    : public ShellContextBase<IsolatedShellContextObject, _IsolatedShellContext,
                              IID__IsolatedShellContext, CLSID_IsolatedShellContext> {
  public:
    // Makes an object and hands out its interface `iid` in `object` (null on failure).
    static HRESULT Create(REFIID iid, void** object);

    KELVO_SHELL_CONTEXT_MEMBERS()

    // _IsolatedShellContext.
    STDMETHODIMP get_Timeout(LONG* value) override;
    STDMETHODIMP put_Timeout(LONG value) override;
    STDMETHODIMP get_ServerProcessId(LONG* value) override;

  private:
    friend ShellContextBase;
    IsolatedShellContextObject();
    ~IsolatedShellContextObject();

    // Whether the host listens: then the remote object's events are relayed.
    bool WantsEvents() { return ObserverForRequest() != nullptr; }
    // A flag read from the remote object (False while no surrogate runs for this object), and
    // written to it (starting one).
    using FlagGetter = HRESULT (STDMETHODCALLTYPE _ShellContext::*)(VARIANT_BOOL*);
    using FlagPutter = HRESULT (STDMETHODCALLTYPE _ShellContext::*)(VARIANT_BOOL);
    HRESULT ReadFlag(VARIANT_BOOL* value, FlagGetter get);
    HRESULT WriteFlag(VARIANT_BOOL value, FlagPutter put);
    // A text read from the remote object; "" while no surrogate runs for this object.
    using TextGetter = HRESULT (STDMETHODCALLTYPE _ShellContext2::*)(BSTR*);
    HRESULT ReadText(BSTR* value, TextGetter get);
    // The requests, each for the paths or the folder in `subject` as the surrogate's member
    // `member` takes it: a menu shown, a menu built (its face in this process handed out), a
    // command by its verb.
    HRESULT ShowAt(DISPID member, const VARIANT& subject, double x, double y, const VARIANT& hWnd,
                   ShellMenuOptions options, const VARIANT& hostItems);
    HRESULT BuildMenu(DISPID member, const VARIANT& subject, ShellMenuOptions options,
                      const VARIANT& hostItems, _ShellMenu** menu);
    HRESULT InvokeByVerb(DISPID member, const VARIANT& subject, BSTR verb, const VARIANT& hWnd,
                         ShellMenuOptions options);

    ShellContextParts parts_{this, IID__IsolatedShellContext};
    EventRelay* relay_;
    SurrogateConnection connection_;
    MenuTypeInfo menuTypes_;
};

}  // namespace kelvo::server
