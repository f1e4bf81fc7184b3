// SPDX-License-Identifier: MIT
// VARIANT arguments, ShowMenu calls of every style, and the chosen command's properties.
#include "ShowMenuSupport.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "ServerTestSupport.h"

namespace kelvo::testing {

namespace {

// Builds the VARIANT arguments the tests pass and makes ShowMenu calls with them. The array
// builders share ArrayOf, which allocates a SAFEARRAY, lets a callback store each element and
// hands the array to the resulting Variant. ShowMenuCall::Invoke sends the same values early
// bound, late bound by value or late bound by reference, and reports each outcome as an HRESULT
// and a description, so the styles can be compared. The functions after it read back the chosen
// command and serve the thread's messages and the screen's DPI.
SAFEARRAY* OneDimension(VARTYPE type, size_t count, LONG lowerBound) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(count), lowerBound};
    return SafeArrayCreate(type, 1, &bound);
}

template <typename Fill>
Variant ArrayOf(VARTYPE elementType, size_t count, LONG lowerBound, Fill fill) {
    Variant result;
    SAFEARRAY* array = OneDimension(elementType, count, lowerBound);
    for (size_t i = 0; i < count; ++i) {
        // The array index starts at lowerBound while i stays zero-based for the source: with
        // lowerBound 1, two elements go to indexes 1 and 2 from i 0 and 1.
        LONG index = lowerBound + static_cast<LONG>(i);
        fill(array, &index, i);
    }
    result.Get()->vt = VT_ARRAY | elementType;
    // The variant takes the array over, so it is not destroyed here.
    result.Get()->parray = array;
    return result;
}

}  // namespace

Variant::Variant(const Variant& other) {
    // VariantCopy clears its destination first, so value_ must already be a valid empty variant.
    VariantInit(&value_);
    // A deep copy: strings and arrays are duplicated and an interface pointer gets its own
    // reference.
    VariantCopy(&value_, const_cast<VARIANT*>(&other.value_));
}

Variant Variant::String(const std::wstring& text) {
    Variant result;
    result.value_.vt = VT_BSTR;
    // Taking the length from the string keeps embedded nulls, and an empty text gives an allocated
    // BSTR of length 0.
    result.value_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return result;
}

Variant Variant::Int32(LONG value) {
    Variant result;
    result.value_.vt = VT_I4;
    result.value_.lVal = value;
    return result;
}

Variant Variant::Int64(LONGLONG value) {
    Variant result;
    result.value_.vt = VT_I8;
    result.value_.llVal = value;
    return result;
}

Variant Variant::Double(double value) {
    Variant result;
    result.value_.vt = VT_R8;
    result.value_.dblVal = value;
    return result;
}

Variant Variant::StringArray(const std::vector<std::wstring>& texts, LONG lowerBound) {
    return ArrayOf(VT_BSTR, texts.size(), lowerBound, [&](SAFEARRAY* array, LONG* index, size_t i) {
        BSTR text = SysAllocString(texts[i].c_str());
        // For VT_BSTR the string itself is passed, not its address as with VT_I4. The array stores
        // a copy, so the local one is freed next.
        SafeArrayPutElement(array, index, text);
        SysFreeString(text);
    });
}

Variant Variant::VariantArray(const std::vector<std::wstring>& texts, LONG lowerBound) {
    return ArrayOf(VT_VARIANT, texts.size(), lowerBound,
                   [&](SAFEARRAY* array, LONG* index, size_t i) {
                       Variant element = String(texts[i]);
                       // The array copies the variant, and `element` keeps its own string.
                       SafeArrayPutElement(array, index, element.Get());
                   });
}

Variant Variant::Int32Array(const std::vector<LONG>& values) {
    return ArrayOf(VT_I4, values.size(), 0, [&](SAFEARRAY* array, LONG* index, size_t i) {
        LONG value = values[i];
        SafeArrayPutElement(array, index, &value);
    });
}

Variant Variant::MixedArray(const std::wstring& text, LONG number) {
    return ArrayOf(VT_VARIANT, 2, 0, [&](SAFEARRAY* array, LONG* index, size_t i) {
        Variant element = i == 0 ? String(text) : Int32(number);
        SafeArrayPutElement(array, index, element.Get());
    });
}

Variant Variant::Missing() {
    Variant result;
    result.value_.vt = VT_ERROR;
    // This error value is how Automation marks an optional argument that was left out.
    result.value_.scode = DISP_E_PARAMNOTFOUND;
    return result;
}

HRESULT ShowMenuCall::Invoke(_ShellContext2* object, CallStyle style) {
    // The same call object can be invoked again, so the last description must not survive into a
    // call that succeeds.
    description.clear();
    if (style == CallStyle::EarlyBound) {
        SetErrorInfo(0, nullptr);
        const HRESULT hr =
            object->ShowMenu(paths.Value(), x, y, hWnd.Value(),
                             static_cast<ShellMenuOptions>(options), hostItems.Value());
        if (FAILED(hr)) {
            description = TakeErrorDescription();
            if (description == L"<none>") description.clear();
        }
        return hr;
    }

    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(L"ShowMenu");
    HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // These locals hide the members of the same name. They must outlive Invoke, because the
    // argument array points to them or borrows their contents.
    Variant x = Variant::Double(this->x);
    Variant y = Variant::Double(this->y);
    Variant options = Variant::Int32(this->options);
    // Invoke takes the arguments from last to first.
    VARIANT* values[] = {hostItems.Get(), options.Get(), hWnd.Get(), y.Get(), x.Get(), paths.Get()};
    VARIANTARG arguments[6];
    for (int i = 0; i < 6; ++i) {
        VariantInit(&arguments[i]);
        if (style == CallStyle::LateBoundByReference) {
            // By reference, each argument is a pointer to one of the variants above, the form in
            // which a script passes its variables.
            arguments[i].vt = VT_BYREF | VT_VARIANT;
            arguments[i].pvarVal = values[i];
        } else {
            arguments[i] = *values[i];  // borrowed, never cleared here
        }
    }
    DISPPARAMS parameters{arguments, nullptr, 6, 0};
    EXCEPINFO exception{};
    UINT argumentError = 0;
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr,
                        &exception, &argumentError);
    if (hr == DISP_E_EXCEPTION) {
        // Replaces the general DISP_E_EXCEPTION with the server's own code, so the result compares
        // with the early-bound HRESULT.
        hr = exception.scode;
        if (exception.bstrDescription) description = exception.bstrDescription;
    }
    ClearException(&exception);
    // Keeps this call's error information from being read as that of a later one.
    SetErrorInfo(0, nullptr);
    return hr;
}

CLSID ClassIdOf(const wchar_t* progId) {
    CLSID classId = GUID_NULL;
    // A failed lookup is not reported here; it shows when the caller tries to create the class.
    CLSIDFromProgID(progId, &classId);
    return classId;
}

std::wstring ChosenVerb(_ShellContext2* object) {
    OwnedBstr text;
    EXPECT_EQ(object->get_ChosenVerb(text.Receive()), S_OK);
    return text.Text();
}

std::wstring ChosenText(_ShellContext2* object) {
    OwnedBstr text;
    EXPECT_EQ(object->get_ChosenText(text.Receive()), S_OK);
    return text.Text();
}

LONG ChosenHostItem(_ShellContext2* object) {
    // Starts at -1 because 0 is a real answer, meaning that no host item was chosen.
    LONG position = -1;
    EXPECT_EQ(object->get_ChosenHostItem(&position), S_OK);
    return position;
}

void PumpThreadMessages() {
    MSG message;
    // PeekMessageW returns at once when the queue is empty, so this does not wait for messages
    // still to come.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

}  // namespace kelvo::testing
