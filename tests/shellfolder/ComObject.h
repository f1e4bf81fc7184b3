// SPDX-License-Identifier: MIT
// The IUnknown of the test folder's objects: an interlocked count that deletes the object with
// its last reference, and QueryInterface over the interfaces that the object names itself.
#pragma once

#include <windows.h>

namespace kelvo::testfolder {

template <typename... Interfaces>
class ComObject : public Interfaces... {
  public:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = InterfaceFor(iid);
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }

  protected:
    // The object as the interface `iid` (IUnknown included); null when it has no such interface.
    virtual void* InterfaceFor(REFIID iid) = 0;

  private:
    LONG references_ = 1;
};

}  // namespace kelvo::testfolder
