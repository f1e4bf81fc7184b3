// SPDX-License-Identifier: MIT
// The COM object of the IsolatedShellContext class: the dual interface _IsolatedShellContext,
// which derives from _ShellContext3 (and so answers _ShellContext2 and _ShellContext with the
// same v-table), ISupportErrorInfo, and for the events of __ShellContext
// IConnectionPointContainer and IProvideClassInfo2. Every member of the inherited interfaces is
// forwarded through its SurrogateConnection to a ShellContext in the system's surrogate; what is
// read here first is only what the host's process alone can read: its window and the menu's
// place on the screen. The remote object's events come back to an internal sink in the host's
// apartment and are fired again at the sinks advised on this object.
#pragma once

#include <wrl/client.h>

#include "EventConnectionPoint.h"
#include "KelvoShellContext.h"
#include "ShellContextObject.h"
#include "ShellMenuObjects.h"
#include "SurrogateConnection.h"

namespace kelvo::server {

class EventRelay;

class IsolatedShellContextObject final : public _IsolatedShellContext,
                                         public ISupportErrorInfo,
                                         public IConnectionPointContainer,
                                         public IProvideClassInfo2 {
  public:
    // Makes an object and hands out its interface `iid` in `object` (null on failure).
    static HRESULT Create(REFIID iid, void** object);

    // IUnknown.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch, answered from the type library.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale,
                               DISPID* dispIds) override;
    STDMETHODIMP Invoke(DISPID dispId, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                        VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

    // _ShellContext.
    STDMETHODIMP get_NewTabClick(VARIANT_BOOL* value) override;
    STDMETHODIMP put_NewTabClick(VARIANT_BOOL value) override;
    STDMETHODIMP get_BurnCDClick(VARIANT_BOOL* value) override;
    STDMETHODIMP put_BurnCDClick(VARIANT_BOOL value) override;
    STDMETHODIMP get_PasteClick(VARIANT_BOOL* value) override;
    STDMETHODIMP put_PasteClick(VARIANT_BOOL value) override;
    STDMETHODIMP get_DeleteClick(VARIANT_BOOL* value) override;
    STDMETHODIMP put_DeleteClick(VARIANT_BOOL value) override;
    STDMETHODIMP get_CutClick(VARIANT_BOOL* value) override;
    STDMETHODIMP put_CutClick(VARIANT_BOOL value) override;
    STDMETHODIMP get_CopyClick(VARIANT_BOOL* value) override;
    STDMETHODIMP put_CopyClick(VARIANT_BOOL value) override;
    STDMETHODIMP ShellContextMenu(SAFEARRAY** objlb, float* x, float* y, LONG* hWnd,
                                  VARIANT_BOOL* intFileFolder,
                                  VARIANT_BOOL* ShowBurnCDDVD) override;

    // _ShellContext2.
    STDMETHODIMP ShowMenu(VARIANT Paths, double x, double y, VARIANT hWnd, ShellMenuOptions Options,
                          VARIANT HostItems) override;
    STDMETHODIMP ShowFolderMenu(BSTR Folder, double x, double y, VARIANT hWnd,
                                ShellMenuOptions Options, VARIANT HostItems) override;
    STDMETHODIMP get_ChosenVerb(BSTR* value) override;
    STDMETHODIMP get_ChosenText(BSTR* value) override;
    STDMETHODIMP get_ChosenHostItem(LONG* value) override;

    // _ShellContext3.
    STDMETHODIMP GetMenu(VARIANT Paths, ShellMenuOptions Options, VARIANT HostItems,
                         _ShellMenu** Menu) override;
    STDMETHODIMP GetFolderMenu(BSTR Folder, ShellMenuOptions Options, VARIANT HostItems,
                               _ShellMenu** Menu) override;
    STDMETHODIMP InvokeVerb(VARIANT Paths, BSTR Verb, VARIANT hWnd,
                            ShellMenuOptions Options) override;
    STDMETHODIMP InvokeFolderVerb(BSTR Folder, BSTR Verb, VARIANT hWnd,
                                  ShellMenuOptions Options) override;

    // _IsolatedShellContext.
    STDMETHODIMP get_Timeout(LONG* value) override;
    STDMETHODIMP put_Timeout(LONG value) override;
    STDMETHODIMP get_ServerProcessId(LONG* value) override;

    // ISupportErrorInfo.
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

    // IConnectionPointContainer: the one connection point, for __ShellContext.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // IProvideClassInfo2: the coclass from the type library, and its default source.
    STDMETHODIMP GetClassInfo(ITypeInfo** classInfo) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

  private:
    IsolatedShellContextObject();
    ~IsolatedShellContextObject();
    IsolatedShellContextObject(const IsolatedShellContextObject&) = delete;
    IsolatedShellContextObject& operator=(const IsolatedShellContextObject&) = delete;

    // Whether the host listens: then the remote object's events are relayed.
    bool WantsEvents() { return events_.ObserverForRequest() != nullptr; }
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

    volatile LONG references_ = 1;
    DualDispatch dispatch_{IID__IsolatedShellContext};
    EventConnectionPoint events_{this};
    EventRelay* relay_;
    SurrogateConnection connection_;
    MenuTypeInfo menuTypes_;
};

}  // namespace kelvo::server
