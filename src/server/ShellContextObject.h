// SPDX-License-Identifier: MIT
// The COM object of the ShellContext class: the dual interface _ShellContext3, which derives from
// _ShellContext2 and that from the 1.0 interface _ShellContext, so that one v-table answers all
// three, ISupportErrorInfo, and for
// the events of __ShellContext IConnectionPointContainer and IProvideClassInfo2. It keeps nothing
// of its own but its reference count, its type information and its connection point; every
// member is forwarded to kelvo::ShellContext.
#pragma once

#include <wrl/client.h>

#include "EventConnectionPoint.h"
#include "KelvoShellContext.h"
#include "ShellContext.h"
#include "ShellMenuObjects.h"

namespace kelvo::server {

// IDispatch of an object of the server over its dual interface `iid`, answered from the type
// library, whose two views are loaded on first use: the dispatch view that GetTypeInfo hands
// out, and the v-table view that names and calls resolve against. Both classes' objects answer
// through one.
class DualDispatch {
  public:
    explicit DualDispatch(REFIID iid) : iid_(iid) {}
    HRESULT GetTypeInfo(UINT index, ITypeInfo** typeInfo);
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, DISPID* dispIds);
    // Calls `object`, the interface's v-table.
    HRESULT Invoke(void* object, DISPID dispId, REFIID iid, WORD flags, DISPPARAMS* parameters,
                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError);

  private:
    HRESULT Load();
    const IID& iid_;
    Microsoft::WRL::ComPtr<ITypeInfo> dispatchInfo_;
    Microsoft::WRL::ComPtr<ITypeInfo> interfaceInfo_;
};

// IProvideClassInfo2 of both classes: the coclass `classId` from the type library, and the
// default source, __ShellContext.
HRESULT CoclassInfo(REFCLSID classId, ITypeInfo** classInfo);
HRESULT DefaultSourceGuid(DWORD kind, GUID* guid);

class ShellContextObject final : public _ShellContext3,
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

    // ISupportErrorInfo.
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

    // IConnectionPointContainer: the one connection point, for __ShellContext.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // IProvideClassInfo2: the coclass from the type library, and its default source.
    STDMETHODIMP GetClassInfo(ITypeInfo** classInfo) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

    // What a request of this object carries: the connection point while a sink is advised,
    // null otherwise.
    MenuObserver* ObserverForRequest() { return events_.ObserverForRequest(); }

  private:
    ShellContextObject();
    ~ShellContextObject();
    ShellContextObject(const ShellContextObject&) = delete;
    ShellContextObject& operator=(const ShellContextObject&) = delete;

    volatile LONG references_ = 1;
    DualDispatch dispatch_{IID__ShellContext3};
    kelvo::ShellContext behaviour_;
    // The menu objects' type information, loaded on the first GetMenu or GetFolderMenu.
    MenuTypeInfo menuTypes_;
    EventConnectionPoint events_{this};
};

// The type library built into the server's own module.
HRESULT LoadServerTypeLib(ITypeLib** library);



}  // namespace kelvo::server
