// SPDX-License-Identifier: MIT
// A folder that forwards every call to a real one: the base of the tests' stand-in folders, which
// override only the calls they watch or fault. Made with new and handed out with one reference;
// it deletes itself with its last one.
#pragma once

#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <utility>

namespace kelvo::testing {

// Wraps a real IShellFolder so that a derived class can override single calls while the others
// reach the inner folder with their arguments and results unchanged. Identity and lifetime are not
// forwarded: QueryInterface, AddRef and Release act on the wrapper itself, which holds its own
// reference to the inner folder until it is deleted.
class ForwardingFolder : public IShellFolder {
  public:
    // The inner folder must not be null, since the forwarding calls use it unchecked.
    explicit ForwardingFolder(Microsoft::WRL::ComPtr<IShellFolder> inner)
        : inner_(std::move(inner)) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        // Other interfaces, IShellFolder2 among them, are refused instead of being asked of the
        // inner folder; a pointer from there would let the caller go around the overrides.
        if (iid == IID_IUnknown || iid == IID_IShellFolder) {
            *object = static_cast<IShellFolder*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local because references_ is gone once the object has deleted
        // itself.
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }

    STDMETHODIMP ParseDisplayName(HWND owner, IBindCtx* context, LPWSTR name, ULONG* eaten,
                                  PIDLIST_RELATIVE* list, ULONG* attributes) override {
        return inner_->ParseDisplayName(owner, context, name, eaten, list, attributes);
    }
    STDMETHODIMP EnumObjects(HWND owner, SHCONTF flags, IEnumIDList** items) override {
        return inner_->EnumObjects(owner, flags, items);
    }
    // The object handed back is the inner folder's own, so a subfolder reached this way is not
    // wrapped unless a derived class overrides this call.
    STDMETHODIMP BindToObject(PCUIDLIST_RELATIVE list, IBindCtx* context, REFIID iid,
                              void** object) override {
        return inner_->BindToObject(list, context, iid, object);
    }
    STDMETHODIMP BindToStorage(PCUIDLIST_RELATIVE list, IBindCtx* context, REFIID iid,
                               void** object) override {
        return inner_->BindToStorage(list, context, iid, object);
    }
    // The order of the two items travels in the code part of the HRESULT, so the result must be
    // passed on whole.
    STDMETHODIMP CompareIDs(LPARAM column, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override {
        return inner_->CompareIDs(column, a, b);
    }
    STDMETHODIMP CreateViewObject(HWND owner, REFIID iid, void** object) override {
        return inner_->CreateViewObject(owner, iid, object);
    }
    STDMETHODIMP GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY items,
                                 SFGAOF* attributes) override {
        return inner_->GetAttributesOf(count, items, attributes);
    }
    STDMETHODIMP GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY items, REFIID iid,
                               UINT* reserved, void** object) override {
        return inner_->GetUIObjectOf(owner, count, items, iid, reserved, object);
    }
    STDMETHODIMP GetDisplayNameOf(PCUITEMID_CHILD item, SHGDNF flags, STRRET* name) override {
        return inner_->GetDisplayNameOf(item, flags, name);
    }
    STDMETHODIMP SetNameOf(HWND owner, PCUITEMID_CHILD item, LPCWSTR name, SHGDNF flags,
                           PITEMID_CHILD* out) override {
        return inner_->SetNameOf(owner, item, name, flags, out);
    }

  protected:
    // Virtual so that the delete in Release runs the derived destructor, and protected so that
    // outside code cannot delete a folder others still reference.
    virtual ~ForwardingFolder() = default;

    Microsoft::WRL::ComPtr<IShellFolder> inner_;

  private:
    // Starts at 1 for the creator's reference: a QueryInterface makes it 2, and two Releases bring
    // it to 0 and delete the object. A smart pointer must take over that first reference without
    // adding one.
    LONG references_ = 1;
};

}  // namespace kelvo::testing
