// SPDX-License-Identifier: MIT
// The values of a surrogate's calls, made the host's.
#include "RemoteValues.h"

#include <ole2.h>
#include <wrl/client.h>

namespace kelvo::server {

using Microsoft::WRL::ComPtr;

HRESULT ChangeType(VARIANT& returned, VARTYPE type) {
    if (V_VT(&returned) == type) return S_OK;
    const HRESULT changed = VariantChangeType(&returned, &returned, 0, type);
    if (FAILED(changed)) VariantClear(&returned);
    return changed;
}

HRESULT TakeValue(VARIANT& returned, BSTR* value) {
    const HRESULT result = ChangeType(returned, VT_BSTR);
    if (SUCCEEDED(result)) *value = V_BSTR(&returned);
    return result;
}
HRESULT TakeValue(VARIANT& returned, VARIANT_BOOL* value) {
    const HRESULT result = ChangeType(returned, VT_BOOL);
    if (SUCCEEDED(result)) *value = V_BOOL(&returned);
    return result;
}
HRESULT TakeValue(VARIANT& returned, LONG* value) {
    const HRESULT result = ChangeType(returned, VT_I4);
    if (SUCCEEDED(result)) *value = V_I4(&returned);
    return result;
}

HRESULT CopyPictureHere(VARIANT& returned, IPictureDisp** picture) {
    *picture = nullptr;
    if (V_VT(&returned) != VT_DISPATCH && V_VT(&returned) != VT_UNKNOWN) return S_OK;
    if (!V_UNKNOWN(&returned)) return S_OK;
    ComPtr<IPersistStream> persist;
    HRESULT result = V_UNKNOWN(&returned)->QueryInterface(
        IID_IPersistStream, reinterpret_cast<void**>(persist.GetAddressOf()));
    ComPtr<IStream> stream;
    if (SUCCEEDED(result)) result = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (SUCCEEDED(result)) result = persist->Save(stream.Get(), FALSE);
    const LARGE_INTEGER start = {};
    if (SUCCEEDED(result)) result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(result)) {
        result = OleLoadPicture(stream.Get(), 0, FALSE, IID_IPictureDisp,
                                reinterpret_cast<void**>(picture));
    }
    return result;
}

}  // namespace kelvo::server
