// SPDX-License-Identifier: MIT
// The class objects of ShellContext and IsolatedShellContext.
#include "ClassFactory.h"

#include "IsolatedShellContextObject.h"
#include "KelvoShellContext.h"
#include "ServerModule.h"
#include "ShellContextObject.h"

namespace kelvo::server {
namespace {

// COM reaches a class through GetClassObject, which picks one of these two static factories by
// CLSID; CreateInstance then hands the request to the creator function that factory was built
// with. Both are constant-initialised, so they are ready before any dynamic initialiser runs.
ClassFactory shellContextFactory{&ShellContextObject::Create};
ClassFactory isolatedFactory{&IsolatedShellContextObject::Create};

}  // namespace

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The factory is static; a reference to it still keeps the module that holds it loaded.
STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
    LockModule();
    // A fixed nonzero value, since no count is kept per factory; COM callers may use the result
    // only for diagnostics.
    return 2;
}

STDMETHODIMP_(ULONG) ClassFactory::Release() {
    UnlockModule();
    return 1;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create_(iid, object);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
    if (lock) {
        LockModule();
    } else {
        // Drops the same kind of lock that Release drops, so an unmatched FALSE would cancel a
        // lock some other holder relies on.
        UnlockModule();
    }
    return S_OK;
}

HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualCLSID(classId, CLSID_ShellContext)) {
        // Success leaves the caller holding one module lock through AddRef; an interface other
        // than IUnknown or IClassFactory yields E_NOINTERFACE and takes none.
        return shellContextFactory.QueryInterface(iid, object);
    }
    if (IsEqualCLSID(classId, CLSID_IsolatedShellContext)) {
        return isolatedFactory.QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace kelvo::server
