// SPDX-License-Identifier: MIT
// The class object of ShellContext: one for the process, living as long as the module; the
// references it hands out and LockServer count as locks of the module.
#pragma once

#include <unknwn.h>

namespace kelvo::server {

class ClassFactory final : public IClassFactory {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;
};

// DllGetClassObject: the factory of ShellContext, or CLASS_E_CLASSNOTAVAILABLE and a null
// `object` for any other class.
HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** object);

}  // namespace kelvo::server
