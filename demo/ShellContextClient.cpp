// SPDX-License-Identifier: MIT
// Creating the component and making one request: the paths and the host's items as safe arrays
// of strings, the window handle as the pointer-sized integer it is, the point in pixels.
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

// The Variant is cleared, and what it holds freed, whatever road the request leaves by.
struct VariantOwner {
    VARIANT value;
    VariantOwner() { VariantInit(&value); }
    ~VariantOwner() { VariantClear(&value); }
    VariantOwner(const VariantOwner&) = delete;
    VariantOwner& operator=(const VariantOwner&) = delete;
};

struct BstrOwner {
    BSTR text = nullptr;
    ~BstrOwner() { SysFreeString(text); }
};

// The strings as a Variant holding a safe array of BSTRs, lower bound 0.
HRESULT MakeStringArray(const std::vector<std::wstring>& strings, VARIANT* result) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(strings.size()));
    if (!array) return E_OUTOFMEMORY;
    V_VT(result) = VT_ARRAY | VT_BSTR;
    V_ARRAY(result) = array;  // the caller's owner destroys it, strings and all
    for (LONG index = 0; index < static_cast<LONG>(strings.size()); ++index) {
        BstrOwner text{SysAllocStringLen(strings[index].data(), strings[index].size())};
        if (!text.text) return E_OUTOFMEMORY;
        HRESULT hr = SafeArrayPutElement(array, &index, text.text);  // copies the string
        if (FAILED(hr)) return hr;
    }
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

std::wstring TakeString(HRESULT (STDMETHODCALLTYPE _ShellContext2::*get)(BSTR*),
                        _ShellContext2& shell) {
    BstrOwner text;
    if (FAILED((shell.*get)(&text.text)) || !text.text) return {};
    return text.text;
}

bool IsTrue(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

CommandChoice ReadChoice(_ShellContext2& shell) {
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

RequestOutcome RequestContextMenu(HWND window, const MenuRequest& request,
                                  MenuStatus::Show showStatus) {
    RequestOutcome outcome;
    outcome.paths = request.paths;
    outcome.singleFolder = request.singleFolder;

    CLSID classId;
    ComPtr<_ShellContext2> shell;
    outcome.result = CLSIDFromProgID(kProgId, &classId);
    if (SUCCEEDED(outcome.result)) {
        outcome.result =
            CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID__ShellContext2, &shell);
    }
    if (FAILED(outcome.result)) {
        outcome.error =
            L"cannot create KelvoShellContext.ShellContext 1.1; register "
            L"KelvoShellContext.dll with regsvr32";
        return outcome;
    }

    VariantOwner paths, hostItems, owner;
    outcome.result = MakeStringArray(request.paths, &paths.value);
    if (SUCCEEDED(outcome.result) && !request.hostItems.empty()) {
        outcome.result = MakeStringArray(request.hostItems, &hostItems.value);
    } else {
        // Left out, as an automation caller leaves out an optional argument.
        V_VT(&hostItems.value) = VT_ERROR;
        V_ERROR(&hostItems.value) = DISP_E_PARAMNOTFOUND;
    }
    if (FAILED(outcome.result)) return outcome;
    // The handle as it is, of the edition's width: no cutting to a Long.
    V_VT(&owner.value) = VT_I8;
    V_I8(&owner.value) = reinterpret_cast<LONG_PTR>(window);
    int options = smoPixels | smoBurn;
    if (request.singleFolder) options |= smoNewTab;
    if (request.offerRename) options |= smoRename;

    const MenuStatus status(shell.Get(), std::move(showStatus));
    if (request.folderMenu) {
        BstrOwner folder;
        folder.text = SysAllocString(request.paths.front().c_str());
        outcome.result =
            shell->ShowFolderMenu(folder.text, request.point.x, request.point.y, owner.value,
                                  static_cast<ShellMenuOptions>(options), hostItems.value);
    } else {
        outcome.result = shell->ShowMenu(paths.value, request.point.x, request.point.y,
                                         owner.value, static_cast<ShellMenuOptions>(options),
                                         hostItems.value);
    }
    if (FAILED(outcome.result)) outcome.error = TakeErrorDescription();
    outcome.choice = ReadChoice(*shell.Get());
    outcome.verb = TakeString(&_ShellContext2::get_ChosenVerb, *shell.Get());
    outcome.text = TakeString(&_ShellContext2::get_ChosenText, *shell.Get());
    LONG hostItem = 0;
    if (SUCCEEDED(shell->get_ChosenHostItem(&hostItem))) outcome.hostItem = hostItem;
    return outcome;
}

}  // namespace kelvo::demo
