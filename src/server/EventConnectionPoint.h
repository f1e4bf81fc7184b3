// SPDX-License-Identifier: MIT
// The one connection point of a ShellContext object, for the events of __ShellContext, and the
// observer its requests carry: each highlighted item and each closed menu becomes an event fired
// through IDispatch::Invoke at the sinks advised on this object, and on no other.
#pragma once

#include <ocidl.h>
#include <olectl.h>

#include "MenuObserver.h"

namespace kelvo::server {

class EventConnectionPoint final : public IConnectionPoint, public MenuObserver {
  public:
    // The connection point lives inside `container` as a member: its references are the
    // container's, so that the object lives as long as anyone holds its connection point.
    explicit EventConnectionPoint(IConnectionPointContainer* container);
    // Releases the sinks that are still advised.
    ~EventConnectionPoint();
    EventConnectionPoint(const EventConnectionPoint&) = delete;
    EventConnectionPoint& operator=(const EventConnectionPoint&) = delete;

    // What a request of the object carries: this connection point while a sink is advised,
    // null otherwise, so that a request nobody listens to costs what it did without events.
    MenuObserver* ObserverForRequest() { return count_ != 0 ? this : nullptr; }

    // IUnknown.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IConnectionPoint. Advise takes any number of sinks, each answering the events'
    // dispinterface or IDispatch.
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

    // MenuObserver: MenuSelect and MenuClosed.
    void ItemHighlighted(const HighlightedItem& item) override;
    void MenuClosed(bool chosen) override;

    // An event as another object fired it (the isolated class's, from its surrogate): told to
    // this object's sinks with the same arguments.
    void Relay(DISPID event, DISPPARAMS* arguments) { Fire(event, arguments); }

  private:
    struct Sink {
        DWORD cookie;
        IDispatch* dispatch;  // one reference, held while advised
    };

    // Calls every sink advised when the event began and still advised when its turn comes.
    void Fire(DISPID event, DISPPARAMS* arguments);
    bool IsAdvised(DWORD cookie) const;

    IConnectionPointContainer* container_;
    Sink* sinks_ = nullptr;
    UINT count_ = 0;
    UINT capacity_ = 0;
    DWORD nextCookie_ = 1;
};

}  // namespace kelvo::server
