// SPDX-License-Identifier: MIT
// The events go out while the menu's modal loop runs, so a handler may do anything a host does:
// unadvise itself or another sink, advise a new one, drop the last reference to the object. The
// sinks are therefore taken as they stand (each with a reference of its own) before the first is
// called, and the object is held until the last has returned.
#include "EventConnectionPoint.h"

#include <wrl/client.h>

#include <new>

#include "Dispids.h"
#include "KeepAlive.h"
#include "KelvoShellContext.h"
#include "ReferenceEnumerator.h"

namespace kelvo::server {
namespace {

using Microsoft::WRL::ComPtr;

// The members of __ShellContext.
constexpr DISPID MenuSelectEvent = KELVO_DISPID_MENUSELECT;
constexpr DISPID MenuClosedEvent = KELVO_DISPID_MENUCLOSED;

// An event's arguments, by value and last first as Invoke takes them; cleared with the object.
template <UINT Count>
class EventArguments {
  public:
    EventArguments() {
        for (VARIANT& argument : arguments_) VariantInit(&argument);
    }
    ~EventArguments() {
        for (VARIANT& argument : arguments_) VariantClear(&argument);
    }
    EventArguments(const EventArguments&) = delete;
    EventArguments& operator=(const EventArguments&) = delete;

    // Argument `position` (0 for the first in the IDL) as a string of its own; false when it
    // cannot be allocated.
    bool SetText(UINT position, std::u16string_view text) {
        VARIANT& argument = arguments_[Count - 1 - position];
        argument.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                             static_cast<UINT>(text.size()));
        if (argument.bstrVal == nullptr) return false;
        argument.vt = VT_BSTR;
        return true;
    }
    void SetLong(UINT position, LONG value) {
        VARIANT& argument = arguments_[Count - 1 - position];
        argument.vt = VT_I4;
        argument.lVal = value;
    }
    void SetBool(UINT position, bool value) {
        VARIANT& argument = arguments_[Count - 1 - position];
        argument.vt = VT_BOOL;
        argument.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }

    DISPPARAMS* Parameters() {
        parameters_ = {arguments_, nullptr, Count, 0};
        return &parameters_;
    }

  private:
    VARIANT arguments_[Count];
    DISPPARAMS parameters_{};
};

// The sinks as they stood when an event began, each with a reference of its own.
class SinkSnapshot {
  public:
    struct Entry {
        DWORD cookie;
        IDispatch* dispatch;
    };

    template <class Sink>
    SinkSnapshot(const Sink* sinks, UINT count) : entries_(new (std::nothrow) Entry[count]) {
        if (entries_ == nullptr) return;
        for (UINT i = 0; i < count; ++i) {
            entries_[i] = {sinks[i].cookie, sinks[i].dispatch};
            entries_[i].dispatch->AddRef();
        }
        count_ = count;
    }
    ~SinkSnapshot() {
        for (UINT i = 0; i < count_; ++i) entries_[i].dispatch->Release();
        delete[] entries_;
    }
    SinkSnapshot(const SinkSnapshot&) = delete;
    SinkSnapshot& operator=(const SinkSnapshot&) = delete;

    const Entry* begin() const { return entries_; }
    const Entry* end() const { return entries_ + count_; }

  private:
    Entry* entries_;
    UINT count_ = 0;
};

}  // namespace

EventConnectionPoint::EventConnectionPoint(IConnectionPointContainer* container)
    : container_(container) {}

EventConnectionPoint::~EventConnectionPoint() {
    for (UINT i = 0; i < count_; ++i) sinks_[i].dispatch->Release();
    delete[] sinks_;
}

STDMETHODIMP EventConnectionPoint::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IConnectionPoint)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) EventConnectionPoint::AddRef() { return container_->AddRef(); }

STDMETHODIMP_(ULONG) EventConnectionPoint::Release() { return container_->Release(); }

STDMETHODIMP EventConnectionPoint::GetConnectionInterface(IID* iid) {
    if (iid == nullptr) return E_POINTER;
    *iid = DIID___ShellContext;
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::GetConnectionPointContainer(
    IConnectionPointContainer** container) {
    if (container == nullptr) return E_POINTER;
    container_->AddRef();
    *container = container_;
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (sink == nullptr) return E_POINTER;
    // The events' own interface first; a sink that binds events by name or DISPID (a script
    // host's) may answer IDispatch alone.
    ComPtr<IDispatch> dispatch;
    if (FAILED(sink->QueryInterface(DIID___ShellContext,
                                    reinterpret_cast<void**>(dispatch.GetAddressOf()))) &&
        FAILED(sink->QueryInterface(IID_PPV_ARGS(&dispatch)))) {
        return CONNECT_E_CANNOTCONNECT;
    }
    if (!dispatch) return CONNECT_E_CANNOTCONNECT;
    if (count_ == capacity_) {
        const UINT capacity = capacity_ == 0 ? 2 : capacity_ * 2;
        Sink* grown = new (std::nothrow) Sink[capacity];
        if (grown == nullptr) return E_OUTOFMEMORY;
        for (UINT i = 0; i < count_; ++i) grown[i] = sinks_[i];
        delete[] sinks_;
        sinks_ = grown;
        capacity_ = capacity;
    }
    // Cookies are never 0, and never reused while the count has not gone round.
    if (nextCookie_ == 0) nextCookie_ = 1;
    sinks_[count_++] = {nextCookie_, dispatch.Detach()};
    *cookie = nextCookie_++;
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::Unadvise(DWORD cookie) {
    for (UINT i = 0; i < count_; ++i) {
        if (sinks_[i].cookie != cookie) continue;
        IDispatch* const gone = sinks_[i].dispatch;
        for (UINT j = i + 1; j < count_; ++j) sinks_[j - 1] = sinks_[j];
        --count_;
        // Released once the list is whole again: the sink's destructor may call back.
        gone->Release();
        return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP EventConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections == nullptr) return E_POINTER;
    *connections = nullptr;
    CONNECTDATA* const items = new (std::nothrow) CONNECTDATA[count_ != 0 ? count_ : 1];
    if (items == nullptr) return E_OUTOFMEMORY;
    for (UINT i = 0; i < count_; ++i) items[i] = {sinks_[i].dispatch, sinks_[i].cookie};
    const HRESULT result = ConnectionEnumerator::Create(items, count_, 0, connections);
    delete[] items;
    return result;
}

bool EventConnectionPoint::IsAdvised(DWORD cookie) const {
    for (UINT i = 0; i < count_; ++i) {
        if (sinks_[i].cookie == cookie) return true;
    }
    return false;
}

void EventConnectionPoint::Fire(DISPID event, DISPPARAMS* arguments) {
    // Destroyed in reverse: the sinks' references go first, then the object's, which may be the
    // last one; nothing of this object is touched after that.
    KeepAlive object(container_);
    const SinkSnapshot sinks(sinks_, count_);
    for (const SinkSnapshot::Entry& sink : sinks) {
        // One unadvised by an earlier handler of this event hears no more. A failing sink is
        // skipped: the others and the menu go on.
        if (!IsAdvised(sink.cookie)) continue;
        sink.dispatch->Invoke(event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, arguments,
                              nullptr, nullptr, nullptr);
    }
}

void EventConnectionPoint::ItemHighlighted(const HighlightedItem& item) {
    EventArguments<4> arguments;
    if (!arguments.SetText(0, item.verb) || !arguments.SetText(1, item.text) ||
        !arguments.SetText(2, item.helpText)) {
        return;
    }
    arguments.SetLong(3, item.hostItem);
    Fire(MenuSelectEvent, arguments.Parameters());
}

void EventConnectionPoint::MenuClosed(bool chosen) {
    EventArguments<1> arguments;
    arguments.SetBool(0, chosen);
    Fire(MenuClosedEvent, arguments.Parameters());
}

}  // namespace kelvo::server
