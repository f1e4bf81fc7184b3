// SPDX-License-Identifier: MIT
// A C++ sink for the events of __ShellContext, as a client advises one through
// IConnectionPoint: it records each event it receives as text, with the type of each argument,
// and can run a test's code inside the handler (unadvise, release the object, start a request).
//
//   EventSink sink;
//   AdvisedSink advised(object, &sink);        // FindConnectionPoint + Advise; Unadvise at the end
//   ... the menu ...
//   EXPECT_EQ(sink.Events(), (std::vector<std::wstring>{L"MenuSelect(\"open\", \"&Open\", \"\",
//   0)",
//                                                       L"MenuClosed(False)"}));
#pragma once

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvo::testing {

// The events' DISPIDs, as the type library gives them.
constexpr DISPID MenuSelectDispId = 1;
constexpr DISPID MenuClosedDispId = 2;

class EventSink final : public IDispatch {
  public:
    // What QueryInterface answers besides IUnknown.
    enum class Answers { EventInterfaceAndDispatch, DispatchOnly, Nothing };
    explicit EventSink(Answers answers = Answers::EventInterfaceAndDispatch) : answers_(answers) {}
    ~EventSink() = default;
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    // Runs inside Invoke after the event was recorded.
    std::function<void(EventSink&)> onEvent;
    // What Invoke returns once it has recorded the event.
    HRESULT invokeResult = S_OK;

    // Each event as `MenuSelect("verb", "text", "help", 2)` or `MenuClosed(True)`; an argument
    // of an unexpected type, a named argument, other flags or an unknown DISPID show as such.
    const std::vector<std::wstring>& Events() const { return events_; }
    void ClearEvents() { events_.clear(); }
    // References held by others than the test that owns the sink.
    LONG ForeignReferences() const { return references_ - (ownReference_ ? 1 : 0); }
    // Drops the test's own reference, as a client does once it has advised a sink it made: the
    // connection alone holds it then.
    void DropOwnReference() {
        ownReference_ = false;
        Release();
    }
    // Whether the last reference went while the sink's Invoke ran: a heap sink would have been
    // freed under its own handler.
    bool FreedInsideInvoke() const { return freedInsideInvoke_; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    // The test owns the sink: it is never deleted through Release.
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID dispId, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters,
                        VARIANT*, EXCEPINFO*, UINT*) override;

  private:
    Answers answers_;
    volatile LONG references_ = 1;
    bool ownReference_ = true;
    bool inInvoke_ = false;
    bool freedInsideInvoke_ = false;
    std::vector<std::wstring> events_;
};

// A sink advised on an object's connection point for __ShellContext for the lifetime of this
// guard (unless unadvised earlier); failures are reported as test failures.
class AdvisedSink {
  public:
    AdvisedSink(IUnknown* object, IUnknown* sink);
    ~AdvisedSink() { Unadvise(); }
    AdvisedSink(const AdvisedSink&) = delete;
    AdvisedSink& operator=(const AdvisedSink&) = delete;

    DWORD Cookie() const { return cookie_; }
    bool Advised() const { return cookie_ != 0; }
    // Unadvises now (from a handler, say); later calls do nothing. Returns Unadvise's result.
    HRESULT Unadvise();

  private:
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

}  // namespace kelvo::testing
