// SPDX-License-Identifier: MIT
// The server's type library as its objects read it: the library built into the server's module,
// the two views of a dual interface, IDispatch answered from them, the menu objects' shared type
// information, and what IProvideClassInfo2 of both classes hands out.
#pragma once

#include <oaidl.h>
#include <windows.h>
#include <wrl/client.h>

namespace kelvo::server {

// The type library built into the server's own module.
HRESULT LoadServerTypeLib(ITypeLib** library);

// The two views of a dual interface of the server's type library: the dispatch view (when asked
// for) and the v-table view that names and calls resolve against.
HRESULT LoadDualTypeInfo(REFIID iid, Microsoft::WRL::ComPtr<ITypeInfo>* dispatchInfo,
                         Microsoft::WRL::ComPtr<ITypeInfo>* interfaceInfo);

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

// The type information of the menu objects' three interfaces (their v-table views), loaded once by
// the object that makes menus and shared by every menu it makes: loading it is most of what a
// small menu costs.
struct MenuTypeInfo {
    Microsoft::WRL::ComPtr<ITypeInfo> infos[3];  // _ShellMenu, _ShellMenuItems, _ShellMenuItem
    HRESULT Load();
};

// IProvideClassInfo2 of both classes: the coclass `classId` from the type library, and the
// default source, __ShellContext.
HRESULT CoclassInfo(REFCLSID classId, ITypeInfo** classInfo);
HRESULT DefaultSourceGuid(DWORD kind, GUID* guid);

}  // namespace kelvo::server
