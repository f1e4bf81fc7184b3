// SPDX-License-Identifier: MIT
// IUnknown for an object of one interface: IUnknown and `InterfaceId` answered, the references
// counted, the object deleted by its last Release. And the count of what objects share.
#pragma once

#include <unknwn.h>

namespace kelvo::server {

template <class Interface, const IID& InterfaceId>
class CountedObject : public Interface {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, InterfaceId)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG remaining = InterlockedDecrement(&references_);
        if (remaining == 0) delete this;
        return static_cast<ULONG>(remaining);
    }

  protected:
    CountedObject() = default;
    virtual ~CountedObject() = default;
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

  private:
    volatile LONG references_ = 1;
};

// What several objects share, counted like a COM object (so that ComPtr holds it): the first
// owner takes the first reference, the last Release deletes it.
template <class Shared>
class CountedShare {
  public:
    ULONG AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG Release() {
        const LONG remaining = InterlockedDecrement(&references_);
        if (remaining == 0) delete static_cast<Shared*>(this);
        return static_cast<ULONG>(remaining);
    }

  private:
    volatile LONG references_ = 0;
};

}  // namespace kelvo::server
