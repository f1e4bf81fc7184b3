// SPDX-License-Identifier: MIT
// The internal sink of an IsolatedShellContext that the remote object's events reach, in the
// host's apartment: each is told again to the sinks advised on the isolated object. It outlives
// the object when the surrogate still holds it; Detach cuts it off then.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include "CountedObject.h"
#include "Dispids.h"
#include "EventConnectionPoint.h"
#include "KelvoShellContext.h"

namespace kelvo::server {

class EventRelay final : public IDispatch {
  public:
    explicit EventRelay(EventConnectionPoint* events) : events_(events) {}
    void Detach() { events_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, DIID___ShellContext)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return references_.Add(); }
    STDMETHODIMP_(ULONG) Release() override {
        return references_.Drop([this] { delete this; });
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) override {
        if (typeInfo) *typeInfo = nullptr;
        return DISP_E_BADINDEX;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    // MenuSelect and MenuClosed, with the arguments as they came.
    STDMETHODIMP Invoke(DISPID dispId, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*,
                        EXCEPINFO*, UINT*) override {
        if (events_ && parameters &&
            (dispId == KELVO_DISPID_MENUSELECT || dispId == KELVO_DISPID_MENUCLOSED)) {
            events_->Relay(dispId, parameters);
        }
        return S_OK;
    }

  private:
    ReferenceCount references_;
    EventConnectionPoint* events_;
};

}  // namespace kelvo::server
