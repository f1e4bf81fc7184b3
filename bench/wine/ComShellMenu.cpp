// SPDX-License-Identifier: MIT
// Creating the component by ProgID and making one request of it, by either interface.
#include "ComShellMenu.h"

#include <cstdio>

namespace kelvo::bench {

namespace {
constexpr float kTwipsPerInch = 1440.0f;
}  // namespace

Microsoft::WRL::ComPtr<_ShellContext> CreateByProgId() {
    Microsoft::WRL::ComPtr<_ShellContext> object;
    CLSID classId;
    if (FAILED(CLSIDFromProgID(kProgId, &classId))) return object;
    CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID__ShellContext, &object);
    return object;
}

Microsoft::WRL::ComPtr<_ShellContext2> CreateShellContext2ByProgId() {
    Microsoft::WRL::ComPtr<_ShellContext2> object;
    const Microsoft::WRL::ComPtr<_ShellContext> created = CreateByProgId();
    if (!created || FAILED(created.As(&object))) {
        wprintf(L"cannot create %ls with _ShellContext2: is KelvoShellContext.dll registered?\n",
                kProgId);
    }
    return object;
}

PathSafeArray::PathSafeArray(const std::vector<std::wstring>& paths) {
    array_ = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(paths.size()));
    if (!array_) return;
    for (LONG i = 0; i < static_cast<LONG>(paths.size()); ++i) {
        BSTR path = SysAllocString(paths[i].c_str());
        SafeArrayPutElement(array_, &i, path);  // stores its own copy
        SysFreeString(path);
    }
}

PathSafeArray::~PathSafeArray() {
    if (array_) SafeArrayDestroy(array_);
}

ComRequest::ComRequest(const PathSafeArray& paths, HWND owner, POINT clientPoint)
    : array_(paths.Get()), window_(static_cast<LONG>(reinterpret_cast<LONG_PTR>(owner))) {
    // The host gives the point in twips; with the screen's own twips per pixel the component
    // arrives at the same pixels again.
    HDC screen = GetDC(nullptr);
    x_ = static_cast<float>(clientPoint.x) * kTwipsPerInch /
         static_cast<float>(GetDeviceCaps(screen, LOGPIXELSX));
    y_ = static_cast<float>(clientPoint.y) * kTwipsPerInch /
         static_cast<float>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
}

HRESULT ComRequest::Run(_ShellContext* object) const {
    // Every parameter is by reference and none is written back; copies keep it so regardless.
    SAFEARRAY* array = array_;
    float x = x_;
    float y = y_;
    LONG window = window_;
    VARIANT_BOOL newTab = VARIANT_FALSE;
    VARIANT_BOOL burn = VARIANT_FALSE;
    return object->ShellContextMenu(&array, &x, &y, &window, &newTab, &burn);
}

ShowOptions::ShowOptions(HWND owner, POINT clientPoint)
    : x(clientPoint.x),
      y(clientPoint.y),
      options(static_cast<ShellMenuOptions>(smoPixels | smoExplore)) {
    // A 32-bit handle in both editions, as hosts pass it.
    VariantInit(&window);
    window.vt = VT_I4;
    window.lVal = static_cast<LONG>(reinterpret_cast<LONG_PTR>(owner));
    // How an early-bound caller leaves out an optional Variant.
    VariantInit(&noHostItems);
    noHostItems.vt = VT_ERROR;
    noHostItems.scode = DISP_E_PARAMNOTFOUND;
}

ShowMenuRequest::ShowMenuRequest(const PathSafeArray& paths, HWND owner, POINT clientPoint)
    : show_(owner, clientPoint) {
    VariantInit(&paths_);
    paths_.vt = VT_ARRAY | VT_BSTR;
    paths_.parray = paths.Get();
}

HRESULT ShowMenuRequest::Run(_ShellContext2* object) const {
    return object->ShowMenu(paths_, show_.x, show_.y, show_.window, show_.options,
                            show_.noHostItems);
}

ShowFolderMenuRequest::ShowFolderMenuRequest(const std::wstring& folder, HWND owner,
                                             POINT clientPoint)
    : folder_(SysAllocString(folder.c_str())), show_(owner, clientPoint) {}

ShowFolderMenuRequest::~ShowFolderMenuRequest() { SysFreeString(folder_); }

HRESULT ShowFolderMenuRequest::Run(_ShellContext2* object) const {
    return object->ShowFolderMenu(folder_, show_.x, show_.y, show_.window, show_.options,
                                  show_.noHostItems);
}

}  // namespace kelvo::bench
