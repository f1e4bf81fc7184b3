// SPDX-License-Identifier: MIT
// A host's event sink written by hand, as a C++ host without a framework writes one: IDispatch
// alone, the event told by its DISPID, each argument checked for its type before it is read.
#include "MenuStatus.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <utility>

#include "KelvoShellContext.h"

namespace kelvo::demo {
namespace {

using Microsoft::WRL::ComPtr;

// MenuSelect(Verb, Text, HelpText, HostItem) as the type library numbers it.
constexpr DISPID kMenuSelect = 1;

std::wstring TextOf(const VARIANT& argument) {
    if (argument.vt != VT_BSTR || !argument.bstrVal) return {};
    return std::wstring(argument.bstrVal, SysStringLen(argument.bstrVal));
}

class HighlightSink final : public IDispatch {
  public:
    explicit HighlightSink(MenuStatus::Show show) : show_(std::move(show)) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID___ShellContext) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG remaining = InterlockedDecrement(&references_);
        if (remaining == 0) delete this;
        return remaining;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    // The arguments come last first: HostItem, HelpText, Text, Verb. MenuClosed needs nothing
    // here: the host writes the outcome once the request has returned.
    STDMETHODIMP Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*,
                        EXCEPINFO*, UINT*) override {
        if (event != kMenuSelect) return S_OK;
        if (!parameters || parameters->cArgs != 4) return DISP_E_BADPARAMCOUNT;
        show_(HighlightStatus(TextOf(parameters->rgvarg[3]), TextOf(parameters->rgvarg[1])));
        return S_OK;
    }

  private:
    ~HighlightSink() = default;

    volatile LONG references_ = 1;
    MenuStatus::Show show_;
};

}  // namespace

std::wstring HighlightStatus(const std::wstring& verb, const std::wstring& helpText) {
    return helpText.empty() ? verb : helpText;
}

MenuStatus::MenuStatus(IUnknown* object, Show show) {
    if (!object || !show) return;
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(object->QueryInterface(IID_PPV_ARGS(&container)))) return;
    if (FAILED(container->FindConnectionPoint(DIID___ShellContext, &point_))) return;
    // The connection point keeps the sink for as long as it is advised.
    HighlightSink* sink = new HighlightSink(std::move(show));
    if (FAILED(point_->Advise(sink, &cookie_))) cookie_ = 0;
    sink->Release();
}

MenuStatus::~MenuStatus() {
    if (!point_) return;
    if (cookie_) point_->Unadvise(cookie_);
    point_->Release();
}

}  // namespace kelvo::demo
