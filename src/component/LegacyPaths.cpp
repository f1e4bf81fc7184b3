// SPDX-License-Identifier: MIT
// Reading the 1.0 call's path array: its shape judged by the core (PathArray.h), its strings
// copied while the array is locked.
#include "LegacyPaths.h"

#include "AutomationError.h"
#include "ErrorInfo.h"
#include "PathArray.h"

namespace kelvo {

namespace {

core::PathArrayShape ShapeOf(const SAFEARRAY* array) {
    core::PathArrayShape shape;
    if (!array) return shape;
    shape.exists = true;
    shape.dimensions = array->cDims;
    if (array->cDims == 1) {
        shape.lowerBound = array->rgsabound[0].lLbound;
        shape.elementCount = array->rgsabound[0].cElements;
    }
    return shape;
}

// Copies the caller's paths, elements 0 to the upper bound. The count has been checked against
// the shape.
HRESULT CopyPaths(SAFEARRAY* array, const core::PathArrayShape& shape, int16_t count,
                  StringList* copies) {
    // Only a string array holds what the copies are read as. An array laid out by hand marks its
    // strings with FADF_BSTR and stores no type, so SafeArrayGetVartype knows none for it.
    VARTYPE type = VT_BSTR;
    if (!(array->fFeatures & FADF_BSTR)) {
        const HRESULT typed = SafeArrayGetVartype(array, &type);
        if (FAILED(typed)) return typed;
    }
    if (type != VT_BSTR || array->cbElements != sizeof(BSTR)) return DISP_E_TYPEMISMATCH;
    if (!copies->Reserve(count)) return E_OUTOFMEMORY;

    const HRESULT locked = SafeArrayLock(array);
    if (FAILED(locked)) return locked;
    const BSTR* elements = static_cast<const BSTR*>(array->pvData);
    HRESULT result = S_OK;
    for (int16_t i = 0; i < count; ++i) {
        const BSTR element = elements[core::StorageIndexOfPath(shape, i)];
        const UINT length = SysStringLen(element);
        if (length == 0) {
            copies->Add(nullptr);  // null and empty alike
            continue;
        }
        const BSTR copy = SysAllocStringLen(element, length);
        if (!copy) {
            result = E_OUTOFMEMORY;
            break;
        }
        copies->Add(copy);
    }
    SafeArrayUnlock(array);
    return result;
}

}  // namespace

HRESULT ReadLegacyPaths(SAFEARRAY** objlb, StringList* paths) {
    SAFEARRAY* const array = objlb ? *objlb : nullptr;
    const core::PathArrayShape shape = ShapeOf(array);
    const core::Fallible<int16_t> counted = core::CountPathsToRead(shape);
    if (counted.Failed()) return RaiseAutomationError(counted.error);
    return CopyPaths(array, shape, counted.value, paths);
}

HRESULT CopyLegacyPaths(SAFEARRAY** objlb, VARIANT* paths) {
    VariantInit(paths);
    StringList copies(true);
    HRESULT result = ReadLegacyPaths(objlb, &copies);
    if (FAILED(result)) return result;
    const LONG count = copies.Text(0)[0] == L'\0' ? 0 : copies.Count();
    SAFEARRAY* copied =
        count ? SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(count)) : nullptr;
    if (count && !copied) return E_OUTOFMEMORY;
    for (LONG i = 0; SUCCEEDED(result) && i < count; ++i) {
        BSTR text = SysAllocString(copies.Text(i));
        result = text ? SafeArrayPutElement(copied, &i, text) : E_OUTOFMEMORY;
        SysFreeString(text);
    }
    if (!count) {
        paths->bstrVal = SysAllocString(L"");
        if (!paths->bstrVal) return E_OUTOFMEMORY;
        paths->vt = VT_BSTR;
        return S_OK;
    }
    if (FAILED(result)) {
        SafeArrayDestroy(copied);
        return result;
    }
    paths->vt = VT_ARRAY | VT_BSTR;
    paths->parray = copied;
    return S_OK;
}

}  // namespace kelvo
