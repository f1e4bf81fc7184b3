// SPDX-License-Identifier: MIT
// The class objects of ShellContext and IsolatedShellContext: one of each for the process, living
// as long as the module; the references they hand out and LockServer count as locks of the
// module.
#pragma once

#include <unknwn.h>

namespace kelvo::server {

class ClassFactory final : public IClassFactory {
  public:
    // What CreateInstance makes: an object of the class, its interface `iid` in `object`.
    using Creator = HRESULT (*)(REFIID iid, void** object);
    explicit constexpr ClassFactory(Creator create) : create_(create) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

  private:
    Creator create_;
};

// DllGetClassObject: the factory of ShellContext or of IsolatedShellContext, or
// CLASS_E_CLASSNOTAVAILABLE and a null `object` for any other class.
HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** object);

}  // namespace kelvo::server
