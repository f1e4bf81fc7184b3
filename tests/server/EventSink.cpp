// SPDX-License-Identifier: MIT
// The recording event sink of the server's tests.
#include "EventSink.h"

#include <gtest/gtest.h>

#include "KelvoShellContext.h"

namespace kelvo::testing {
namespace {

// Renders one argument with its type visible: VT_BSTR is quoted, VT_I4 is a bare number, and other
// types show their number, so VT_EMPTY gives <vt 0>.
std::wstring ArgumentText(const VARIANT& argument) {
    switch (argument.vt) {
        case VT_BSTR:
            // A null BSTR shows as "<null>" (6 characters) and so differs from an empty one, shown
            // as "". SysStringLen keeps embedded null characters.
            return L"\"" +
                   std::wstring(argument.bstrVal ? argument.bstrVal : L"<null>",
                                argument.bstrVal ? SysStringLen(argument.bstrVal) : 6) +
                   L"\"";
        case VT_I4:
            return std::to_wstring(argument.lVal);
        case VT_BOOL:
            // VARIANT_TRUE is -1, so a boolVal of 1 shows as <bool 1> instead of passing for True.
            return argument.boolVal == VARIANT_TRUE ? L"True"
                   : argument.boolVal == VARIANT_FALSE
                       ? L"False"
                       : L"<bool " + std::to_wstring(argument.boolVal) + L">";
        default:
            return L"<vt " + std::to_wstring(argument.vt) + L">";
    }
}

}  // namespace

// IUnknown is answered in every mode; DispatchOnly refuses the event interface but still answers
// IDispatch.
STDMETHODIMP EventSink::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    const bool answered =
        IsEqualIID(iid, IID_IUnknown) ||
        (answers_ != Answers::Nothing && IsEqualIID(iid, IID_IDispatch)) ||
        (answers_ == Answers::EventInterfaceAndDispatch && IsEqualIID(iid, DIID___ShellContext));
    if (!answered) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) EventSink::Release() {
    const LONG remaining = InterlockedDecrement(&references_);
    // Only notes that the count reached zero during onEvent; the sink stays valid because nothing
    // is deleted here.
    if (remaining == 0 && inInvoke_) freedInsideInvoke_ = true;
    return static_cast<ULONG>(remaining);
}

STDMETHODIMP EventSink::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

// Deviations are appended to the name, so MenuClosed called with flags 3 starts with
// MenuClosed<flags 3>( and no longer matches the expected text.
STDMETHODIMP EventSink::Invoke(DISPID dispId, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters,
                               VARIANT*, EXCEPINFO*, UINT*) {
    std::wstring event = dispId == MenuSelectDispId ? L"MenuSelect"
                         : dispId == MenuClosedDispId
                             ? L"MenuClosed"
                             : L"<dispid " + std::to_wstring(dispId) + L">";
    if (!IsEqualIID(iid, IID_NULL)) event += L"<iid>";
    if (flags != DISPATCH_METHOD) event += L"<flags " + std::to_wstring(flags) + L">";
    event += L"(";
    if (parameters != nullptr) {
        if (parameters->cNamedArgs != 0) event += L"<named>";
        // rgvarg holds the arguments last first.
        for (UINT i = parameters->cArgs; i-- > 0;) {
            // With cArgs 4, i runs 3, 2, 1, 0: rgvarg[3] is printed first, and no comma follows
            // rgvarg[0].
            event += ArgumentText(parameters->rgvarg[i]);
            if (i != 0) event += L", ";
        }
    }
    event += L")";
    // Recorded before onEvent runs, so the handler already finds this event in Events().
    events_.push_back(event);
    inInvoke_ = true;
    if (onEvent) onEvent(*this);
    inInvoke_ = false;
    return invokeResult;
}

// On failure the guard stays unadvised with cookie_ 0.
AdvisedSink::AdvisedSink(IUnknown* object, IUnknown* sink) {
    IConnectionPointContainer* container = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_PPV_ARGS(&container)), S_OK);
    if (container == nullptr) return;
    EXPECT_EQ(container->FindConnectionPoint(DIID___ShellContext, &point_), S_OK);
    container->Release();
    if (point_ == nullptr) return;
    EXPECT_EQ(point_->Advise(sink, &cookie_), S_OK);
}

// Returns S_FALSE when there is no connection to end. The point is released even if Advise had
// failed, and clearing both fields makes the destructor's later call harmless.
HRESULT AdvisedSink::Unadvise() {
    HRESULT result = S_FALSE;
    if (point_ != nullptr && cookie_ != 0) result = point_->Unadvise(cookie_);
    cookie_ = 0;
    if (point_ != nullptr) point_->Release();
    point_ = nullptr;
    return result;
}

}  // namespace kelvo::testing
