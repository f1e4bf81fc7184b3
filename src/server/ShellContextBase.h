// SPDX-License-Identifier: MIT
// What both classes' objects are made of, once: the COM plumbing of an object of the class
// `Derived` whose dual interface `Interface` (with the id `InterfaceId`) derives from
// _ShellContext3, and so answers _ShellContext2 and _ShellContext with the same v-table, and whose
// coclass is `ClassId`: IUnknown, IDispatch from the type library, ISupportErrorInfo, the
// connection point of
// __ShellContext and IProvideClassInfo2. A class declares the members of the shared interfaces
// with KELVO_SHELL_CONTEXT_MEMBERS, so that a new interface version is added here alone.
#pragma once

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <new>

#include "CountedObject.h"
#include "EventConnectionPoint.h"
#include "KeepAlive.h"
#include "KelvoShellContext.h"
#include "ReferenceEnumerator.h"
#include "ServerModule.h"
#include "TypeLibrary.h"

namespace kelvo::server {

// A call of a member starts with no error information left over from an earlier call, so a
// caller that finds a failure never reads a stale description, and holds its object.
class MemberCall : public KeepAlive {
  public:
    explicit MemberCall(IUnknown* object) : KeepAlive(object) { SetErrorInfo(0, nullptr); }
};

// The six flags of _ShellContext, each given to `Each` by name (get_ and put_ Name).
#define KELVO_SHELL_CONTEXT_FLAGS(Each)                                                   \
    Each(NewTabClick) Each(BurnCDClick) Each(PasteClick) Each(DeleteClick) Each(CutClick) \
        Each(CopyClick)

// The members of _ShellContext, _ShellContext2 and _ShellContext3, as a class declares them.
#define KELVO_SHELL_CONTEXT_MEMBERS()                                                             \
    /* _ShellContext. */                                                                          \
    STDMETHODIMP get_NewTabClick(VARIANT_BOOL* value) override;                                   \
    STDMETHODIMP put_NewTabClick(VARIANT_BOOL value) override;                                    \
    STDMETHODIMP get_BurnCDClick(VARIANT_BOOL* value) override;                                   \
    STDMETHODIMP put_BurnCDClick(VARIANT_BOOL value) override;                                    \
    STDMETHODIMP get_PasteClick(VARIANT_BOOL* value) override;                                    \
    STDMETHODIMP put_PasteClick(VARIANT_BOOL value) override;                                     \
    STDMETHODIMP get_DeleteClick(VARIANT_BOOL* value) override;                                   \
    STDMETHODIMP put_DeleteClick(VARIANT_BOOL value) override;                                    \
    STDMETHODIMP get_CutClick(VARIANT_BOOL* value) override;                                      \
    STDMETHODIMP put_CutClick(VARIANT_BOOL value) override;                                       \
    STDMETHODIMP get_CopyClick(VARIANT_BOOL* value) override;                                     \
    STDMETHODIMP put_CopyClick(VARIANT_BOOL value) override;                                      \
    STDMETHODIMP ShellContextMenu(SAFEARRAY** objlb, float* x, float* y, LONG* hWnd,              \
                                  VARIANT_BOOL* intFileFolder, VARIANT_BOOL* ShowBurnCDDVD)       \
        override;                                                                                 \
    /* _ShellContext2. */                                                                         \
    STDMETHODIMP ShowMenu(VARIANT Paths, double x, double y, VARIANT hWnd,                        \
                          ShellMenuOptions Options, VARIANT HostItems) override;                  \
    STDMETHODIMP ShowFolderMenu(BSTR Folder, double x, double y, VARIANT hWnd,                    \
                                ShellMenuOptions Options, VARIANT HostItems) override;            \
    STDMETHODIMP get_ChosenVerb(BSTR* value) override;                                            \
    STDMETHODIMP get_ChosenText(BSTR* value) override;                                            \
    STDMETHODIMP get_ChosenHostItem(LONG* value) override;                                        \
    /* _ShellContext3. */                                                                         \
    STDMETHODIMP GetMenu(VARIANT Paths, ShellMenuOptions Options, VARIANT HostItems,              \
                         _ShellMenu** Menu) override;                                             \
    STDMETHODIMP GetFolderMenu(BSTR Folder, ShellMenuOptions Options, VARIANT HostItems,          \
                               _ShellMenu** Menu) override;                                       \
    STDMETHODIMP InvokeVerb(VARIANT Paths, BSTR Verb, VARIANT hWnd, ShellMenuOptions Options)     \
        override;                                                                                 \
    STDMETHODIMP InvokeFolderVerb(BSTR Folder, BSTR Verb, VARIANT hWnd, ShellMenuOptions Options) \
        override;

// What an object of either class holds besides its interfaces and its count: its connection
// point, IDispatch over the type library, and its place in the module's count of objects. The
// class holds it as its member `parts_`, so that the base below needs neither a destructor nor
// v-tables of its own (which the server's size cannot afford).
struct ShellContextParts {
    ShellContextParts(IConnectionPointContainer* container, REFIID iid)
        : events(container), dispatch(iid) {
        ObjectCreated();
    }
    ~ShellContextParts() { ObjectDestroyed(); }
    ShellContextParts(const ShellContextParts&) = delete;
    ShellContextParts& operator=(const ShellContextParts&) = delete;

    EventConnectionPoint events;
    DualDispatch dispatch;
};

template <class Derived, class Interface, const IID& InterfaceId, const CLSID& ClassId>
class ShellContextBase : public Interface,
                         public ISupportErrorInfo,
                         public IConnectionPointContainer,
                         public IProvideClassInfo2 {
  public:
    // IUnknown.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsOwn(iid)) {
            *object = Self();
        } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
            *object = static_cast<ISupportErrorInfo*>(this);
        } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
            *object = static_cast<IConnectionPointContainer*>(this);
        } else if (IsEqualIID(iid, IID_IProvideClassInfo) ||
                   IsEqualIID(iid, IID_IProvideClassInfo2)) {
            *object = static_cast<IProvideClassInfo2*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return references_.Add(); }
    STDMETHODIMP_(ULONG) Release() override {
        return references_.Drop([this] { delete static_cast<Derived*>(this); });
    }

    // IDispatch, answered from the type library.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo) override {
        KeepAlive call(Self());
        return Parts().dispatch.GetTypeInfo(index, typeInfo);
    }
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID,
                               DISPID* dispIds) override {
        KeepAlive call(Self());
        return Parts().dispatch.GetIDsOfNames(iid, names, nameCount, dispIds);
    }
    STDMETHODIMP Invoke(DISPID dispId, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters,
                        VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override {
        KeepAlive call(Self());
        return Parts().dispatch.Invoke(Self(), dispId, iid, flags, parameters, result, exception,
                                       argumentError);
    }

    // ISupportErrorInfo: every interface of the class's own.
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
        return IsOwn(iid) ? S_OK : S_FALSE;
    }

    // IConnectionPointContainer: the one connection point, for __ShellContext.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override {
        IConnectionPoint* const only = &Parts().events;
        return ConnectionPointEnumerator::Create(&only, 1, 0, points);
    }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (point == nullptr) return E_POINTER;
        if (!IsEqualIID(iid, DIID___ShellContext)) {
            *point = nullptr;
            return CONNECT_E_NOCONNECTION;
        }
        Parts().events.AddRef();
        *point = &Parts().events;
        return S_OK;
    }

    // IProvideClassInfo2: the coclass from the type library, and its default source.
    STDMETHODIMP GetClassInfo(ITypeInfo** classInfo) override {
        KeepAlive call(Self());
        return CoclassInfo(ClassId, classInfo);
    }
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override { return DefaultSourceGuid(kind, guid); }

    // What a request of this object carries: the connection point while a sink is advised,
    // null otherwise.
    MenuObserver* ObserverForRequest() { return Parts().events.ObserverForRequest(); }

  protected:
    ShellContextBase() = default;
    ~ShellContextBase() = default;
    ShellContextBase(const ShellContextBase&) = delete;
    ShellContextBase& operator=(const ShellContextBase&) = delete;

    // Hands out the new object `made` as `iid` in `object`: E_OUTOFMEMORY when it could not be
    // made, or `complete` says it lacks a part of its own.
    static HRESULT HandOutNew(ShellContextBase* made, bool complete, REFIID iid, void** object) {
        if (object == nullptr) {
            if (made) made->Release();
            return E_POINTER;
        }
        *object = nullptr;
        if (made == nullptr) return E_OUTOFMEMORY;
        const HRESULT result = complete ? made->QueryInterface(iid, object) : E_OUTOFMEMORY;
        made->Release();
        return result;
    }

    Interface* Self() { return static_cast<Interface*>(this); }
    ShellContextParts& Parts() { return static_cast<Derived*>(this)->parts_; }

  private:
    // The interfaces that the class's dual interface answers: the three shared ones, and its own.
    static bool IsOwn(REFIID iid) {
        return IsEqualIID(iid, IID__ShellContext) || IsEqualIID(iid, IID__ShellContext2) ||
               IsEqualIID(iid, IID__ShellContext3) || IsEqualIID(iid, InterfaceId);
    }

    ReferenceCount references_;
};

}  // namespace kelvo::server
