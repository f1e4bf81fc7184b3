// SPDX-License-Identifier: MIT
// IUnknown for an object of one interface: IUnknown and `InterfaceId` answered, the references
// counted, the object deleted by its last Release. And the count of what objects share.
#pragma once

#include <unknwn.h>

namespace kelvo::server {

// The reference count of a COM object, which its last Release deletes.
class ReferenceCount {
  public:
    ULONG Add() { return static_cast<ULONG>(InterlockedIncrement(&count_)); }
    // Drops a reference; the last one runs `destroy`, which deletes the object.
    template <class Destroy>
    ULONG Drop(Destroy destroy) {
        const LONG remaining = InterlockedDecrement(&count_);
        if (remaining == 0) destroy();
        return static_cast<ULONG>(remaining);
    }

  private:
    volatile LONG count_ = 1;
};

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
    STDMETHODIMP_(ULONG) AddRef() override { return references_.Add(); }
    STDMETHODIMP_(ULONG) Release() override {
        return references_.Drop([this] { delete this; });
    }

  protected:
    CountedObject() = default;
    virtual ~CountedObject() = default;
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

  private:
    ReferenceCount references_;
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
