// SPDX-License-Identifier: MIT
// What every COM object of a menu as data has in common, whether it reads the menu in this process
// (ShellMenuObjects) or forwards to the menu of the surrogate (IsolatedMenuObjects): IUnknown,
// IDispatch over the type information that the objects of one menu share, ISupportErrorInfo, and
// the member call that holds the object and starts with no error information left over.
#pragma once

#include <oleauto.h>
#include <windows.h>
#include <wrl/client.h>

#include "CountedObject.h"
#include "DispatchKinds.h"
#include "Dispids.h"
#include "KeepAlive.h"
#include "KelvoShellContext.h"
#include "ServerModule.h"
#include "ShellMenuObjects.h"
#include "TypeLibrary.h"

namespace kelvo::server {

enum InterfaceSlot { MenuSlot, ItemsSlot, ItemSlot };

// One dual interface of the menu. `Shared` is what the objects of one menu share, counted like a
// COM object; it holds their type information as `types`.
template <class Interface, InterfaceSlot Slot, class Shared>
class MenuDispatch : public Interface, public ISupportErrorInfo {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, InterfaceId())) {
            *object = static_cast<Interface*>(this);
        } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
            *object = static_cast<ISupportErrorInfo*>(this);
        } else if (!(*object = Self(iid))) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return references_.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return references_.Drop([this] { delete this; }); }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo) override {
        if (typeInfo == nullptr) return E_POINTER;
        *typeInfo = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        Microsoft::WRL::ComPtr<ITypeLib> library;
        HRESULT result = LoadServerTypeLib(&library);
        if (FAILED(result)) return result;
        return library->GetTypeInfoOfGuid(InterfaceId(), typeInfo);
    }
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID,
                               DISPID* dispIds) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        const HRESULT loaded = Info(&info);
        if (FAILED(loaded)) return loaded;
        return DispGetIDsOfNames(info, names, nameCount, dispIds);
    }
    STDMETHODIMP Invoke(DISPID dispId, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters,
                        VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        KeepAlive call(static_cast<Interface*>(this));
        flags = WidenedKinds(flags, parameters);
        // A host that draws a large menu reads many properties: the plain reads skip the
        // type information's generic call. Anything else, and a read that fails (whose error
        // information DispInvoke hands on), takes the generic road.
        if ((flags & DISPATCH_PROPERTYGET) && parameters && parameters->cNamedArgs == 0 && result &&
            ReadDirectly(dispId, *parameters, result)) {
            return S_OK;
        }
        ITypeInfo* info = nullptr;
        const HRESULT loaded = Info(&info);
        if (FAILED(loaded)) return loaded;
        // The enumerator is a property, which script engines may ask for as a method alone
        // (Wine's JScript Enumerator does): DispInvoke matches a member by its kind.
        if (dispId == KELVO_DISPID_ITEMS_NEWENUM && (flags & DISPATCH_METHOD)) flags |= DISPATCH_PROPERTYGET;
        return DispInvoke(static_cast<Interface*>(this), info, dispId, flags, parameters, result,
                          exception, argumentError);
    }

    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
        return IsEqualIID(iid, InterfaceId()) ? S_OK : S_FALSE;
    }

  protected:
    explicit MenuDispatch(Microsoft::WRL::ComPtr<Shared> shared) : shared_(std::move(shared)) {
        ObjectCreated();
    }
    virtual ~MenuDispatch() { ObjectDestroyed(); }
    MenuDispatch(const MenuDispatch&) = delete;
    MenuDispatch& operator=(const MenuDispatch&) = delete;

    static const IID& InterfaceId() {
        static const IID* const ids[] = {&IID__ShellMenu, &IID__ShellMenuItems,
                                         &IID__ShellMenuItem};
        return *ids[Slot];
    }
    // The object itself behind a private identifier, for the item objects; null otherwise.
    virtual void* Self(REFIID) { return nullptr; }
    // Answers a property read with its value in `result`; false when it is not one the object
    // answers so, or when the read failed.
    virtual bool ReadDirectly(DISPID, const DISPPARAMS&, VARIANT*) { return false; }

    Microsoft::WRL::ComPtr<Shared> shared_;

  private:
    HRESULT Info(ITypeInfo** info) {
        *info = shared_->types.infos[Slot].Get();
        return *info ? S_OK : E_UNEXPECTED;
    }

    ReferenceCount references_;
};

// A member call: the object held, no stale error information.
template <class Interface>
class MenuMemberCall : public KeepAlive {
  public:
    explicit MenuMemberCall(Interface* object) : KeepAlive(object) { SetErrorInfo(0, nullptr); }
};

// Hands out a new object as its interface; E_OUTOFMEMORY when it cannot be made.
template <class Object, class Interface>
HRESULT HandOut(Object* made, Interface** object) {
    if (!object) {
        if (made) made->Release();
        return E_POINTER;
    }
    *object = made;
    return made ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kelvo::server
