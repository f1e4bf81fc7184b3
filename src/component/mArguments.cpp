// SPDX-License-Identifier: MIT
// The VARIANT side of the 1.1 arguments. A by-reference argument (VBScript passes every variable
// so) is read through a dereferenced copy; a script array through its IDispatch, by the names
// "length", "0", "1", ...
#include "mArguments.h"

#include <wrl/client.h>

#include <new>

#include "ErrorInfo.h"
#include "Platform.h"

namespace kelvo {

namespace {

using core::StringListShape;
using Microsoft::WRL::ComPtr;

// A VARIANT owned for the span of a read.
class OwnedVariant {
  public:
    // VariantInit sets VT_EMPTY, so the clear in the destructor is valid even when no call ever
    // filled the value.
    OwnedVariant() { VariantInit(&value_); }
    ~OwnedVariant() { VariantClear(&value_); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    // For use as an output argument. IDispatch::Invoke overwrites its result without clearing it,
    // so each read takes a fresh OwnedVariant.
    VARIANT* Get() { return &value_; }
    const VARIANT& operator*() const { return value_; }

  private:
    VARIANT value_;
};

// The argument itself, or (by reference) a copy of what it refers to in `copy`.
HRESULT Dereferenced(const VARIANT& argument, OwnedVariant& copy, const VARIANT** value) {
    *value = &argument;
    // Without VT_BYREF nothing is copied and `value` points at the caller's argument. Otherwise it
    // points into `copy`, so both must outlive every use of `value`.
    if (!(V_VT(&argument) & VT_BYREF)) return S_OK;
    const HRESULT copied = VariantCopyInd(copy.Get(), const_cast<VARIANT*>(&argument));
    if (FAILED(copied)) return copied;
    *value = &*copy;
    return S_OK;
}

// Missing is VT_EMPTY, or the VT_ERROR with DISP_E_PARAMNOTFOUND by which automation marks an
// omitted optional argument. A VT_ERROR with another code is not missing.
bool IsMissing(const VARIANT& value) {
    return V_VT(&value) == VT_EMPTY ||
           (V_VT(&value) == VT_ERROR && V_ERROR(&value) == DISP_E_PARAMNOTFOUND);
}

// A member of a script's object by name, read as a property.
HRESULT GetNamedMember(IDispatch* object, const wchar_t* name, VARIANT* result) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    DISPPARAMS none = {};
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result,
                          nullptr, nullptr);
}

// A script array's length; false when the object has none that reads as a number.
bool ScriptArrayLength(IDispatch* object, double* length) {
    OwnedVariant value;
    if (FAILED(GetNamedMember(object, L"length", value.Get()))) return false;
    OwnedVariant number;
    // The length stays a double, so a fractional or negative one reaches CountListStrings
    // unrounded, to be judged there.
    if (FAILED(VariantChangeType(number.Get(), value.Get(), 0, VT_R8))) return false;
    *length = V_R8(&*number);
    return true;
}

// The string an element holds (a BSTR, or a Variant holding one, by reference or not), copied;
// false for any other kind.
bool CopyElementString(const VARIANT& element, BSTR* copy) {
    OwnedVariant dereferenced;
    const VARIANT* value = nullptr;
    if (FAILED(Dereferenced(element, dereferenced, &value)) || V_VT(value) != VT_BSTR) return false;
    *copy = SysAllocStringLen(V_BSTR(value), SysStringLen(V_BSTR(value)));
    // A null copy of an empty string still counts as success.
    return *copy != nullptr || SysStringLen(V_BSTR(value)) == 0;
}

// The same failure is reported against the argument being read: the paths, or the host's items.
core::ArgumentProblem WrongKind(core::StringListRole role) {
    return role == core::StringListRole::Paths ? core::ArgumentProblem::PathsNotStrings
                                               : core::ArgumentProblem::HostItemsNotStrings;
}

// Describes the value for CountListStrings without reading an element. `scriptArray` is set only
// for the ScriptArray kind and is borrowed without AddRef, so it is good only while `value` lives.
// A null array, or an object without a numeric length, leaves the shape's default kind.
StringListShape ShapeOf(const VARIANT& value, IDispatch** scriptArray) {
    StringListShape shape;
    *scriptArray = nullptr;
    const VARTYPE type = V_VT(&value);
    if (IsMissing(value)) {
        shape.kind = StringListShape::Kind::Missing;
    } else if (type == VT_BSTR) {
        shape.kind = StringListShape::Kind::String;
    } else if ((type == (VT_ARRAY | VT_BSTR) || type == (VT_ARRAY | VT_VARIANT)) &&
               V_ARRAY(&value)) {
        const SAFEARRAY* array = V_ARRAY(&value);
        shape.kind = StringListShape::Kind::Array;
        shape.dimensions = array->cDims;
        // Only a one-dimensional array has a single bound to count by; otherwise the element count
        // keeps its default and `dimensions` tells the judge why.
        if (array->cDims == 1) shape.elementCount = array->rgsabound[0].cElements;
    } else if (type == VT_DISPATCH && V_DISPATCH(&value) &&
               ScriptArrayLength(V_DISPATCH(&value), &shape.length)) {
        shape.kind = StringListShape::Kind::ScriptArray;
        *scriptArray = V_DISPATCH(&value);
    }
    return shape;
}

// Copies the first `count` elements by position from the start of the data, so the array's lower
// bound plays no part: an array from 1 to 3 is read at offsets 0, 1 and 2.
HRESULT ReadArrayStrings(SAFEARRAY* array, VARTYPE elementType, int32_t count,
                         core::StringListRole role, StringList* list) {
    const ULONG elementSize = elementType == VT_BSTR ? sizeof(BSTR) : sizeof(VARIANT);
    // The loop steps through raw memory by the size of the C++ type, so the array's own element
    // size must agree before any element is touched.
    if (array->cbElements != elementSize) return RaiseArgumentError(WrongKind(role));
    const HRESULT locked = SafeArrayLock(array);
    if (FAILED(locked)) return locked;
    HRESULT result = S_OK;
    // A failure ends the loop through `result` instead of returning, so that the unlock below is
    // always reached.
    for (int32_t i = 0; i < count && SUCCEEDED(result); ++i) {
        BSTR copy = nullptr;
        if (elementType == VT_BSTR) {
            const BSTR element = static_cast<BSTR*>(array->pvData)[i];
            copy = SysAllocStringLen(element, SysStringLen(element));
            if (!copy && SysStringLen(element) != 0) result = E_OUTOFMEMORY;
        } else if (!CopyElementString(static_cast<VARIANT*>(array->pvData)[i], &copy)) {
            result = RaiseArgumentError(WrongKind(role));
        }
        list->Add(copy);
    }
    SafeArrayUnlock(array);
    return result;
}

// A script array's member name for index `i`: its decimal digits. (No formatted output: the C
// library's would weigh more than the whole component.)
void IndexName(int32_t i, wchar_t (&name)[12]) {
    wchar_t digits[12];
    int length = 0;
    // Digits come out lowest first and are reversed below: 120 gives 0, 2, 1, then "120". Testing
    // after the first pass makes 0 yield "0". The largest int32_t has ten digits, which with the
    // terminator fits in 12.
    do {
        digits[length++] = static_cast<wchar_t>(L'0' + i % 10);
        i /= 10;
    } while (i > 0);
    for (int k = 0; k < length; ++k) name[k] = digits[length - 1 - k];
    name[length] = L'\0';
}

// Each element costs a name lookup and a property read. An index the object cannot supply, such as
// a hole in the array, fails the whole read; strings added before it stay in `list`, which owns
// them.
HRESULT ReadScriptArrayStrings(IDispatch* object, int32_t count, core::StringListRole role,
                               StringList* list) {
    for (int32_t i = 0; i < count; ++i) {
        wchar_t name[12];
        IndexName(i, name);
        OwnedVariant element;
        BSTR copy = nullptr;
        if (FAILED(GetNamedMember(object, name, element.Get())) ||
            !CopyElementString(*element, &copy)) {
            return RaiseArgumentError(WrongKind(role));
        }
        list->Add(copy);
    }
    return S_OK;
}

// Sorts the value by type only; WindowHandleOf judges whether it can be a handle. A failed
// conversion returns the default kind, as an unsupported type does.
core::HandleValue HandleValueOf(const VARIANT& value) {
    core::HandleValue handle;
    switch (V_VT(&value)) {
        case VT_EMPTY:
            handle.kind = core::HandleValue::Kind::Empty;
            return handle;
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_INT:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UINT: {
            OwnedVariant wide;
            // Widening keeps the value by its own signedness: a VT_I4 of -1 stays -1, while a
            // VT_UI4 of 0xFFFFFFFF becomes 4294967295.
            if (SUCCEEDED(VariantChangeType(wide.Get(), const_cast<VARIANT*>(&value), 0, VT_I8))) {
                handle.kind = core::HandleValue::Kind::Integer;
                handle.integer = V_I8(&*wide);
            }
            return handle;
        }
        case VT_UI8:
            // Above INT64_MAX no handle of either width; as a Real it is refused as one.
            if (V_UI8(&value) > static_cast<ULONGLONG>(INT64_MAX)) {
                handle.kind = core::HandleValue::Kind::Real;
                handle.real = static_cast<double>(V_UI8(&value));
            } else {
                handle.kind = core::HandleValue::Kind::Integer;
                handle.integer = static_cast<int64_t>(V_UI8(&value));
            }
            return handle;
        // These stay Real even when whole, so a currency value of 5 arrives as 5.0 and not as an
        // Integer.
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DECIMAL: {
            OwnedVariant real;
            if (SUCCEEDED(VariantChangeType(real.Get(), const_cast<VARIANT*>(&value), 0, VT_R8))) {
                handle.kind = core::HandleValue::Kind::Real;
                handle.real = V_R8(&*real);
            }
            return handle;
        }
        // Strings, booleans, null and objects end here, with no attempt to convert them to a
        // number.
        default:
            return handle;
    }
}

bool IsWindowOfThisProcess(HWND window) {
    Platform& platform = CurrentPlatform();
    if (!platform.IsWindow(window)) return false;
    DWORD process = 0;
    platform.GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

}  // namespace

StringList::~StringList() {
    for (int32_t i = 0; i < count_; ++i) SysFreeString(strings_[i]);
    delete[] strings_;
}

// `capacity` is a total, not an addition. When allocation fails, the old array and its strings
// remain as they were.
bool StringList::Reserve(int32_t capacity) {
    if (capacity <= capacity_) return true;
    BSTR* grown = new (std::nothrow) BSTR[capacity]();
    if (!grown) return false;
    // Only the pointers move, so each string keeps one owner and just the old array is deleted.
    for (int32_t i = 0; i < count_; ++i) grown[i] = strings_[i];
    delete[] strings_;
    strings_ = grown;
    // `texts_` points at the same array and must follow it, or it would be left on the deleted
    // one.
    texts_ = strings_;
    capacity_ = capacity;
    return true;
}

// Takes ownership of `text` in every case: it is stored, or freed here when it is empty and
// empties are not kept, or when the list is full. Callers must not use it afterwards.
void StringList::Add(BSTR text) {
    if ((SysStringLen(text) == 0 && !keepsEmpty_) || count_ == capacity_) {
        SysFreeString(text);
        return;
    }
    strings_[count_++] = text;
}

// Dereferences the argument, classifies it, lets CountListStrings judge the shape, and only then
// reserves and copies. As Reserve sets a total and Add drops what does not fit, `list` should come
// in empty.
HRESULT ReadStringList(const VARIANT& argument, core::StringListRole role, StringList* list) {
    OwnedVariant dereferenced;
    const VARIANT* value = nullptr;
    HRESULT result = Dereferenced(argument, dereferenced, &value);
    if (FAILED(result)) return result;

    IDispatch* scriptArray = nullptr;
    const StringListShape shape = ShapeOf(*value, &scriptArray);
    const core::Judged<int32_t> counted = core::CountListStrings(shape, role);
    if (counted.Failed()) return RaiseArgumentError(counted.error);
    // Nothing to read is a success, and `list` is left untouched.
    if (counted.value == 0) return S_OK;
    if (!list->Reserve(counted.value)) return E_OUTOFMEMORY;

    switch (shape.kind) {
        case StringListShape::Kind::String: {
            const BSTR text = V_BSTR(value);
            BSTR copy = SysAllocStringLen(text, SysStringLen(text));
            if (!copy && SysStringLen(text) != 0) return E_OUTOFMEMORY;
            list->Add(copy);
            return S_OK;
        }
        case StringListShape::Kind::Array:
            return ReadArrayStrings(V_ARRAY(value), V_VT(value) & VT_TYPEMASK, counted.value, role,
                                    list);
        case StringListShape::Kind::ScriptArray:
            return ReadScriptArrayStrings(scriptArray, counted.value, role, list);
        default:
            return S_OK;
    }
}

// Accepts an omitted owner as a null window before ReadOwnerWindow would judge its type.
HRESULT ReadOptionalOwnerWindow(const VARIANT& argument, HWND* window) {
    *window = nullptr;
    if (IsMissing(argument)) return S_OK;
    return ReadOwnerWindow(argument, window);
}

// `window` is null on every failure, as the handle is stored only after all checks have passed.
HRESULT ReadOwnerWindow(const VARIANT& argument, HWND* window) {
    *window = nullptr;
    OwnedVariant dereferenced;
    const VARIANT* value = nullptr;
    const HRESULT result = Dereferenced(argument, dereferenced, &value);
    if (FAILED(result)) return result;
    // The handle is judged against this build's pointer width, 32 or 64 bits, before the cast
    // below narrows it to that width.
    const core::Judged<int64_t> handle =
        core::WindowHandleOf(HandleValueOf(*value), static_cast<int>(sizeof(void*) * 8));
    if (handle.Failed()) return RaiseArgumentError(handle.error);
    const HWND candidate = reinterpret_cast<HWND>(static_cast<INT_PTR>(handle.value));
    // A zero handle skips the window test and succeeds as no owner; any other must be an existing
    // window of this process.
    if (candidate && !IsWindowOfThisProcess(candidate)) {
        return RaiseArgumentError(core::ArgumentProblem::NotAWindow);
    }
    *window = candidate;
    return S_OK;
}

}  // namespace kelvo
