// SPDX-License-Identifier: MIT
// The COM face of ShellContext. Each member holds a reference to its own object while it runs, so
// a host that drops its last reference from inside the menu's modal loop does not pull the object
// (and with it the DLL) away under the running call.
#include "ShellContextObject.h"

#include <new>

#include "DispatchKinds.h"
#include "KeepAlive.h"
#include "ReferenceEnumerator.h"
#include "ServerModule.h"
#include "ShellMenuObjects.h"

namespace kelvo::server {
namespace {

using Microsoft::WRL::ComPtr;

// A call of a member of either interface also starts with no error information left over from an
// earlier call, so a caller that finds a failure never reads a stale description.
class MemberCall : public KeepAlive {
  public:
    explicit MemberCall(IUnknown* object) : KeepAlive(object) { SetErrorInfo(0, nullptr); }
};

}  // namespace

HRESULT LoadServerTypeLib(ITypeLib** library) {
    wchar_t path[MAX_PATH];
    if (!ServerModulePath(path, MAX_PATH)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    return LoadTypeLibEx(path, REGKIND_NONE, library);
}

HRESULT ShellContextObject::Create(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    ShellContextObject* created = new (std::nothrow) ShellContextObject();
    if (created == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

ShellContextObject::ShellContextObject() { ObjectCreated(); }

ShellContextObject::~ShellContextObject() { ObjectDestroyed(); }

STDMETHODIMP ShellContextObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, IID__ShellContext) || IsEqualIID(iid, IID__ShellContext2) ||
        IsEqualIID(iid, IID__ShellContext3)) {
        *object = static_cast<_ShellContext3*>(this);
    } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        *object = static_cast<ISupportErrorInfo*>(this);
    } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
        *object = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualIID(iid, IID_IProvideClassInfo) || IsEqualIID(iid, IID_IProvideClassInfo2)) {
        *object = static_cast<IProvideClassInfo2*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ShellContextObject::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

STDMETHODIMP_(ULONG) ShellContextObject::Release() {
    const LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0) delete this;
    return static_cast<ULONG>(remaining);
}

HRESULT DualDispatch::Load() {
    if (interfaceInfo_) return S_OK;
    return LoadDualTypeInfo(iid_, &dispatchInfo_, &interfaceInfo_);
}

HRESULT DualDispatch::GetTypeInfo(UINT index, ITypeInfo** typeInfo) {
    if (typeInfo == nullptr) return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    const HRESULT result = Load();
    if (FAILED(result)) return result;
    dispatchInfo_.CopyTo(typeInfo);
    return S_OK;
}

HRESULT DualDispatch::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount,
                                    DISPID* dispIds) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const HRESULT result = Load();
    if (FAILED(result)) return result;
    return DispGetIDsOfNames(interfaceInfo_.Get(), names, nameCount, dispIds);
}

HRESULT DualDispatch::Invoke(void* object, DISPID dispId, REFIID iid, WORD flags,
                             DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                             UINT* argumentError) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const HRESULT loaded = Load();
    if (FAILED(loaded)) return loaded;
    return DispInvoke(object, interfaceInfo_.Get(), dispId, WidenedKinds(flags, parameters),
                      parameters, result, exception, argumentError);
}

HRESULT CoclassInfo(REFCLSID classId, ITypeInfo** classInfo) {
    if (classInfo == nullptr) return E_POINTER;
    *classInfo = nullptr;
    ComPtr<ITypeLib> library;
    const HRESULT result = LoadServerTypeLib(&library);
    if (FAILED(result)) return result;
    return library->GetTypeInfoOfGuid(classId, classInfo);
}

HRESULT DefaultSourceGuid(DWORD kind, GUID* guid) {
    if (guid == nullptr) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = DIID___ShellContext;
    return S_OK;
}

STDMETHODIMP ShellContextObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP ShellContextObject::GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo) {
    KeepAlive call(static_cast<_ShellContext3*>(this));
    return dispatch_.GetTypeInfo(index, typeInfo);
}

STDMETHODIMP ShellContextObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID,
                                               DISPID* dispIds) {
    KeepAlive call(static_cast<_ShellContext3*>(this));
    return dispatch_.GetIDsOfNames(iid, names, nameCount, dispIds);
}

STDMETHODIMP ShellContextObject::Invoke(DISPID dispId, REFIID iid, LCID, WORD flags,
                                        DISPPARAMS* parameters, VARIANT* result,
                                        EXCEPINFO* exception, UINT* argumentError) {
    KeepAlive call(static_cast<_ShellContext3*>(this));
    return dispatch_.Invoke(static_cast<_ShellContext3*>(this), dispId, iid, flags, parameters,
                            result, exception, argumentError);
}

// Each flag member forwards to the behaviour class under a held reference.
#define KELVO_FORWARD_FLAG(Name)                                       \
    STDMETHODIMP ShellContextObject::get_##Name(VARIANT_BOOL* value) { \
        MemberCall call(static_cast<_ShellContext3*>(this));           \
        return behaviour_.get_##Name(value);                           \
    }                                                                  \
    STDMETHODIMP ShellContextObject::put_##Name(VARIANT_BOOL value) {  \
        MemberCall call(static_cast<_ShellContext3*>(this));           \
        return behaviour_.put_##Name(value);                           \
    }

KELVO_FORWARD_FLAG(NewTabClick)
KELVO_FORWARD_FLAG(BurnCDClick)
KELVO_FORWARD_FLAG(PasteClick)
KELVO_FORWARD_FLAG(DeleteClick)
KELVO_FORWARD_FLAG(CutClick)
KELVO_FORWARD_FLAG(CopyClick)

#undef KELVO_FORWARD_FLAG

STDMETHODIMP ShellContextObject::ShellContextMenu(SAFEARRAY** objlb, float* x, float* y, LONG* hWnd,
                                                  VARIANT_BOOL* intFileFolder,
                                                  VARIANT_BOOL* ShowBurnCDDVD) {
    MemberCall call(static_cast<_ShellContext3*>(this));
    return behaviour_.ShellContextMenu(objlb, x, y, hWnd, intFileFolder, ShowBurnCDDVD,
                                       ObserverForRequest());
}

STDMETHODIMP ShellContextObject::ShowMenu(VARIANT Paths, double x, double y, VARIANT hWnd,
                                          ShellMenuOptions Options, VARIANT HostItems) {
    MemberCall call(static_cast<_ShellContext3*>(this));
    return behaviour_.ShowMenu(Paths, x, y, hWnd, Options, HostItems, ObserverForRequest());
}

STDMETHODIMP ShellContextObject::ShowFolderMenu(BSTR Folder, double x, double y, VARIANT hWnd,
                                                ShellMenuOptions Options, VARIANT HostItems) {
    MemberCall call(static_cast<_ShellContext3*>(this));
    return behaviour_.ShowFolderMenu(Folder, x, y, hWnd, Options, HostItems,
                                     ObserverForRequest());
}

STDMETHODIMP ShellContextObject::get_ChosenVerb(BSTR* value) {
    MemberCall call(static_cast<_ShellContext3*>(this));
    return behaviour_.get_ChosenVerb(value);
}

STDMETHODIMP ShellContextObject::get_ChosenText(BSTR* value) {
    MemberCall call(static_cast<_ShellContext3*>(this));
    return behaviour_.get_ChosenText(value);
}

STDMETHODIMP ShellContextObject::get_ChosenHostItem(LONG* value) {
    MemberCall call(static_cast<_ShellContext3*>(this));
    return behaviour_.get_ChosenHostItem(value);
}

STDMETHODIMP ShellContextObject::GetMenu(VARIANT Paths, ShellMenuOptions Options, VARIANT HostItems,
                                         _ShellMenu** Menu) {
    MemberCall call(static_cast<_ShellContext3*>(this));
    if (!Menu) return E_POINTER;
    *Menu = nullptr;
    BuiltMenuRef built;
    HRESULT result = behaviour_.GetMenu(Paths, Options, HostItems, &built);
    if (FAILED(result)) return result;
    result = menuTypes_.Load();
    if (FAILED(result)) return result;
    return CreateShellMenuObject(std::move(built), menuTypes_, Menu);
}

STDMETHODIMP ShellContextObject::GetFolderMenu(BSTR Folder, ShellMenuOptions Options,
                                               VARIANT HostItems, _ShellMenu** Menu) {
    MemberCall call(static_cast<_ShellContext3*>(this));
    if (!Menu) return E_POINTER;
    *Menu = nullptr;
    BuiltMenuRef built;
    HRESULT result = behaviour_.GetFolderMenu(Folder, Options, HostItems, &built);
    if (FAILED(result)) return result;
    result = menuTypes_.Load();
    if (FAILED(result)) return result;
    return CreateShellMenuObject(std::move(built), menuTypes_, Menu);
}

STDMETHODIMP ShellContextObject::InvokeVerb(VARIANT Paths, BSTR Verb, VARIANT hWnd,
                                            ShellMenuOptions Options) {
    MemberCall call(static_cast<_ShellContext3*>(this));
    return behaviour_.InvokeVerb(Paths, Verb, hWnd, Options);
}

STDMETHODIMP ShellContextObject::InvokeFolderVerb(BSTR Folder, BSTR Verb, VARIANT hWnd,
                                                  ShellMenuOptions Options) {
    MemberCall call(static_cast<_ShellContext3*>(this));
    return behaviour_.InvokeFolderVerb(Folder, Verb, hWnd, Options);
}

STDMETHODIMP ShellContextObject::InterfaceSupportsErrorInfo(REFIID iid) {
    return IsEqualIID(iid, IID__ShellContext) || IsEqualIID(iid, IID__ShellContext2) ||
                   IsEqualIID(iid, IID__ShellContext3)
               ? S_OK
               : S_FALSE;
}

STDMETHODIMP ShellContextObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    IConnectionPoint* const only = &events_;
    return ConnectionPointEnumerator::Create(&only, 1, 0, points);
}

STDMETHODIMP ShellContextObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (point == nullptr) return E_POINTER;
    if (!IsEqualIID(iid, DIID___ShellContext)) {
        *point = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    events_.AddRef();
    *point = &events_;
    return S_OK;
}

STDMETHODIMP ShellContextObject::GetClassInfo(ITypeInfo** classInfo) {
    KeepAlive call(static_cast<_ShellContext3*>(this));
    return CoclassInfo(CLSID_ShellContext, classInfo);
}

STDMETHODIMP ShellContextObject::GetGUID(DWORD kind, GUID* guid) { return DefaultSourceGuid(kind, guid); }

}  // namespace kelvo::server
