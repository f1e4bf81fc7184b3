// SPDX-License-Identifier: MIT
// The IEnumXxx objects that connection points hand out (IEnumConnections, IEnumConnectionPoints):
// a copy of the items as they stood when it was made, each holding a reference of its own, so that
// an advise or an unadvise while a client enumerates changes nothing under it.
#pragma once

#include <ocidl.h>

#include <new>

#include "CountedObject.h"
#include "ServerModule.h"

namespace kelvo::server {

// The COM reference an item carries.
inline IUnknown* ReferenceOf(const CONNECTDATA& item) { return item.pUnk; }
inline IUnknown* ReferenceOf(IConnectionPoint* item) { return item; }

template <class Interface, class Item, const IID& InterfaceId>
class ReferenceEnumerator final : public CountedObject<Interface, InterfaceId> {
  public:
    // An enumerator of copies of `items`, standing at `position`; null in `result` on failure.
    static HRESULT Create(const Item* items, ULONG count, ULONG position, Interface** result) {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        auto* created = new (std::nothrow) ReferenceEnumerator();
        if (created == nullptr) return E_OUTOFMEMORY;
        if (count != 0) {
            created->items_ = new (std::nothrow) Item[count];
            if (created->items_ == nullptr) {
                created->Release();
                return E_OUTOFMEMORY;
            }
            for (ULONG i = 0; i < count; ++i) {
                created->items_[i] = items[i];
                ReferenceOf(items[i])->AddRef();
            }
        }
        created->count_ = count;
        created->position_ = position < count ? position : count;
        *result = created;
        return S_OK;
    }

    // The caller owns the references of the items it receives. Without a count to write, only
    // one item may be asked for.
    STDMETHODIMP Next(ULONG wanted, Item* items, ULONG* fetched) override {
        if (items == nullptr || (fetched == nullptr && wanted != 1)) return E_POINTER;
        ULONG given = 0;
        for (; given < wanted && position_ < count_; ++given, ++position_) {
            items[given] = items_[position_];
            ReferenceOf(items[given])->AddRef();
        }
        if (fetched != nullptr) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG skipped) override {
        const ULONG left = count_ - position_;
        position_ += skipped < left ? skipped : left;
        return skipped <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** copy) override {
        return Create(items_, count_, position_, copy);
    }

  private:
    ReferenceEnumerator() { ObjectCreated(); }
    ~ReferenceEnumerator() override {
        for (ULONG i = 0; i < count_; ++i) ReferenceOf(items_[i])->Release();
        delete[] items_;
        ObjectDestroyed();
    }
    ReferenceEnumerator(const ReferenceEnumerator&) = delete;
    ReferenceEnumerator& operator=(const ReferenceEnumerator&) = delete;

    Item* items_ = nullptr;
    ULONG count_ = 0;
    ULONG position_ = 0;
};

using ConnectionEnumerator =
    ReferenceEnumerator<IEnumConnections, CONNECTDATA, IID_IEnumConnections>;
using ConnectionPointEnumerator =
    ReferenceEnumerator<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints>;

}  // namespace kelvo::server
