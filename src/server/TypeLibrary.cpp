// SPDX-License-Identifier: MIT
// The server's type library, read from the server's own module.
#include "TypeLibrary.h"

#include "DispatchKinds.h"
#include "KelvoShellContext.h"
#include "ServerModule.h"

namespace kelvo::server {

using Microsoft::WRL::ComPtr;

// REGKIND_NONE loads the library without registering it, so reading it leaves the registry as it
// was. When ServerModulePath gives no path the caller gets a failure code and `library` is not
// written.
HRESULT LoadServerTypeLib(ITypeLib** library) {
    wchar_t path[MAX_PATH];
    if (!ServerModulePath(path, MAX_PATH)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    return LoadTypeLibEx(path, REGKIND_NONE, library);
}

HRESULT LoadDualTypeInfo(REFIID iid, ComPtr<ITypeInfo>* dispatchInfo,
                         ComPtr<ITypeInfo>* interfaceInfo) {
    ComPtr<ITypeLib> library;
    HRESULT result = LoadServerTypeLib(&library);
    if (FAILED(result)) return result;
    ComPtr<ITypeInfo> dispatchView;
    result = library->GetTypeInfoOfGuid(iid, &dispatchView);
    if (FAILED(result)) return result;
    // A dual interface's GUID names its dispatch view; calls go through its v-table view, which
    // is the dispatch view's implemented type -1.
    ComPtr<ITypeInfo> vtableView;
    HREFTYPE vtableType = 0;
    result = dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableType);
    if (SUCCEEDED(result)) result = dispatchView->GetRefTypeInfo(vtableType, &vtableView);
    // An interface without a v-table view is no failure: the dispatch view then stands for both,
    // so that S_OK comes with a usable `interfaceInfo`.
    if (FAILED(result)) vtableView = dispatchView;
    // The outputs are written only here, past the last failure, so a failed call leaves the
    // caller's pointers as they were.
    if (dispatchInfo) *dispatchInfo = dispatchView;
    *interfaceInfo = vtableView;
    return S_OK;
}

HRESULT MenuTypeInfo::Load() {
    const IID* const ids[] = {&IID__ShellMenu, &IID__ShellMenuItems, &IID__ShellMenuItem};
    for (int slot = 0; slot < 3; ++slot) {
        // A filled slot is kept. If slot 1 fails, a later call passes over slot 0 and tries again
        // from slot 1.
        if (infos[slot]) continue;
        const HRESULT result = LoadDualTypeInfo(*ids[slot], nullptr, &infos[slot]);
        if (FAILED(result)) return result;
    }
    return S_OK;
}

HRESULT DualDispatch::Load() {
    // Both views are set together on success, so testing this one is enough. A failed load leaves
    // it null, and the next call tries again.
    if (interfaceInfo_) return S_OK;
    return LoadDualTypeInfo(iid_, &dispatchInfo_, &interfaceInfo_);
}

HRESULT DualDispatch::GetTypeInfo(UINT index, ITypeInfo** typeInfo) {
    if (typeInfo == nullptr) return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    const HRESULT result = Load();
    if (FAILED(result)) return result;
    // CopyTo adds the reference that the caller must release; the object keeps its own for later
    // calls.
    dispatchInfo_.CopyTo(typeInfo);
    return S_OK;
}

HRESULT DualDispatch::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, DISPID* dispIds) {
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
    // `object` must point to the v-table that `interfaceInfo_` describes, since DispInvoke calls
    // straight through it.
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
    // A kind other than the default source still has its output cleared, so that no stale GUID is
    // read after the error.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = DIID___ShellContext;
    return S_OK;
}

}  // namespace kelvo::server
