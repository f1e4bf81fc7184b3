// SPDX-License-Identifier: MIT
// Creating the component and making one request, with the conversions a host owes it: the paths
// as a safe array of strings and the point in twips.
#include "ShellContextClient.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <cwchar>
#include <utility>

#include "KelvoShellContext.h"

namespace kelvo::demo {
namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t kProgId[] = L"KelvoShellContext.ShellContext";
constexpr float kTwipsPerInch = 1440.0f;

// The safe array is destroyed, its strings with it, whatever road the request leaves by.
struct SafeArrayOwner {
    SAFEARRAY* array = nullptr;
    ~SafeArrayOwner() {
        if (array) SafeArrayDestroy(array);
    }
};

struct BstrOwner {
    BSTR text = nullptr;
    ~BstrOwner() { SysFreeString(text); }
};

HRESULT MakePathArray(const std::vector<std::wstring>& paths, SAFEARRAY** result) {
    SafeArrayOwner owner;
    owner.array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(paths.size()));
    if (!owner.array) return E_OUTOFMEMORY;
    for (LONG index = 0; index < static_cast<LONG>(paths.size()); ++index) {
        BstrOwner path{SysAllocStringLen(paths[index].data(), paths[index].size())};
        if (!path.text) return E_OUTOFMEMORY;
        HRESULT hr = SafeArrayPutElement(owner.array, &index, path.text);  // copies the string
        if (FAILED(hr)) return hr;
    }
    *result = owner.array;
    owner.array = nullptr;
    return S_OK;
}

// The description of the error information that the failing call left, if it left one.
std::wstring TakeErrorDescription() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    BstrOwner description;
    if (FAILED(info->GetDescription(&description.text)) || !description.text) return {};
    return description.text;
}

// Pixels to twips with the device's own resolution, as the component converts them back.
void ToTwips(HWND window, POINT point, float* x, float* y) {
    HDC dc = GetDC(window);
    const int dpiX = GetDeviceCaps(dc, LOGPIXELSX);
    const int dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    *x = static_cast<float>(point.x) * kTwipsPerInch / static_cast<float>(dpiX);
    *y = static_cast<float>(point.y) * kTwipsPerInch / static_cast<float>(dpiY);
}

bool IsTrue(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

CommandChoice ReadChoice(_ShellContext& shell) {
    VARIANT_BOOL newTab = VARIANT_FALSE, burnCD = VARIANT_FALSE, paste = VARIANT_FALSE,
                 del = VARIANT_FALSE, cut = VARIANT_FALSE, copy = VARIANT_FALSE;
    shell.get_NewTabClick(&newTab);
    shell.get_BurnCDClick(&burnCD);
    shell.get_PasteClick(&paste);
    shell.get_DeleteClick(&del);
    shell.get_CutClick(&cut);
    shell.get_CopyClick(&copy);
    return {IsTrue(newTab), IsTrue(burnCD), IsTrue(paste), IsTrue(del), IsTrue(cut), IsTrue(copy)};
}

}  // namespace

std::wstring DescribeChoice(const CommandChoice& choice) {
    const struct {
        bool set;
        const wchar_t* name;
    } flags[] = {{choice.newTab, L"NewTabClick"}, {choice.burnCD, L"BurnCDClick"},
                 {choice.paste, L"PasteClick"},   {choice.del, L"DeleteClick"},
                 {choice.cut, L"CutClick"},       {choice.copy, L"CopyClick"}};
    std::wstring text;
    for (const auto& flag : flags) {
        if (!flag.set) continue;
        if (!text.empty()) text += L", ";
        text += flag.name;
    }
    return text.empty() ? L"none" : text;
}

std::wstring DescribeFailure(const RequestOutcome& outcome) {
    wchar_t code[16];
    swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(outcome.result));
    return outcome.error.empty() ? std::wstring(code) : code + (L": " + outcome.error);
}

RequestOutcome RequestContextMenu(HWND window, POINT point, const std::vector<std::wstring>& paths,
                                  bool singleFolder, MenuStatus::Show showStatus) {
    RequestOutcome outcome;
    outcome.paths = paths;
    outcome.singleFolder = singleFolder;

    CLSID classId;
    ComPtr<_ShellContext> shell;
    outcome.result = CLSIDFromProgID(kProgId, &classId);
    if (SUCCEEDED(outcome.result)) {
        outcome.result =
            CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID__ShellContext, &shell);
    }
    if (FAILED(outcome.result)) {
        outcome.error =
            L"cannot create KelvoShellContext.ShellContext; register "
            L"KelvoShellContext.dll with regsvr32";
        return outcome;
    }

    SafeArrayOwner pathArray;
    outcome.result = MakePathArray(paths, &pathArray.array);
    if (FAILED(outcome.result)) return outcome;
    float x = 0, y = 0;
    ToTwips(window, point, &x, &y);
    LONG owner = static_cast<LONG>(reinterpret_cast<LONG_PTR>(window));
    VARIANT_BOOL offerNewTab = singleFolder ? VARIANT_TRUE : VARIANT_FALSE;
    VARIANT_BOOL offerBurn = VARIANT_TRUE;

    const MenuStatus status(shell.Get(), std::move(showStatus));
    outcome.result =
        shell->ShellContextMenu(&pathArray.array, &x, &y, &owner, &offerNewTab, &offerBurn);
    if (FAILED(outcome.result)) outcome.error = TakeErrorDescription();
    outcome.choice = ReadChoice(*shell.Get());
    return outcome;
}

}  // namespace kelvo::demo
