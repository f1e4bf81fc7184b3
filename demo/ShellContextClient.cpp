// SPDX-License-Identifier: MIT
// Creating the component and making one request: the paths and the host's items as safe arrays
// of strings, the window handle as the pointer-sized integer it is, the point in pixels; then
// reading what the request chose, whichever call made it.
#include "ShellContextClient.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <cwchar>
#include <cwctype>
#include <utility>

namespace kelvo::demo {
namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t kProgId[] = L"KelvoShellContext.ShellContext";
constexpr wchar_t kIsolatedProgId[] = L"KelvoShellContext.IsolatedShellContext";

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

// The system's text for a number, without its line end; empty when the system has none.
std::wstring SystemText(HRESULT result) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring described(text ? text : L"", length);
    LocalFree(text);
    while (!described.empty() && iswspace(described.back())) described.pop_back();
    return described;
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

// The object by its ProgID, as any host makes it, asked for the interface of `version`; false,
// with the outcome telling why, when it cannot be had. The isolated object lives in this process
// too: it starts the surrogate itself, on its first request.
template <class Interface>
bool CreateShellContext(ShellServer server, REFIID iid, const wchar_t* version,
                        ComPtr<Interface>& shell, RequestOutcome* outcome) {
    const bool isolated = server == ShellServer::Isolated;
    const wchar_t* progId = isolated ? kIsolatedProgId : kProgId;
    CLSID classId;
    outcome->result = CLSIDFromProgID(progId, &classId);
    if (SUCCEEDED(outcome->result)) {
        outcome->result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, iid,
                                           reinterpret_cast<void**>(shell.GetAddressOf()));
    }
    if (SUCCEEDED(outcome->result)) return true;
    // The release's demo finds the DLL beside it through its manifest; a demo built in the
    // repository, or moved away from the DLL, needs it registered. The isolated class always
    // does: COM starts the surrogate only for a class that the registry describes.
    outcome->error = std::wstring(L"cannot create ") + progId + L" " + version +
                     (isolated ? L"; the isolated class needs KelvoShellContext.dll registered "
                                 L"with regsvr32 (or installed with the MSI package)"
                               : L"; keep KelvoShellContext.dll beside this program, or register "
                                 L"it with regsvr32");
    return false;
}

// The surrogate's process that serves an isolated object; 0 for an object in process.
DWORD ServerProcessOf(IUnknown& shell) {
    ComPtr<_IsolatedShellContext> isolated;
    LONG process = 0;
    if (FAILED(shell.QueryInterface(IID_PPV_ARGS(&isolated))) ||
        FAILED(isolated->get_ServerProcessId(&process))) {
        return 0;
    }
    return static_cast<DWORD>(process);
}

RequestOutcome OutcomeOf(const MenuRequest& request) {
    RequestOutcome outcome;
    outcome.paths = request.paths;
    outcome.singleFolder = request.singleFolder;
    return outcome;
}

// What the menu adds: "Burn to CD/DVD" always, "Open in New Tab" for one folder, the shell's
// Rename when the host renames.
int MenuOptionsOf(const MenuRequest& request) {
    int options = smoBurn;
    if (request.singleFolder) options |= smoNewTab;
    if (request.offerRename) options |= smoRename;
    return options;
}

// An optional argument left out, as an automation caller leaves it out.
void MakeMissing(VARIANT* result) {
    V_VT(result) = VT_ERROR;
    V_ERROR(result) = DISP_E_PARAMNOTFOUND;
}

// The host's items as a safe array, or left out when it has none.
HRESULT MakeHostItems(const MenuRequest& request, VARIANT* result) {
    if (!request.hostItems.empty()) return MakeStringArray(request.hostItems, result);
    MakeMissing(result);
    return S_OK;
}

// The handle as it is, of the edition's width: no cutting to a Long.
void MakeOwner(HWND window, VARIANT* result) {
    V_VT(result) = VT_I8;
    V_I8(result) = reinterpret_cast<LONG_PTR>(window);
}

// The call's result and what the request chose; the error's description is taken first, before
// the reads of the properties start afresh.
void ReadChosen(HRESULT result, _ShellContext2& shell, RequestOutcome* outcome) {
    outcome->result = result;
    if (FAILED(result)) outcome->error = TakeErrorDescription();
    outcome->serverProcess = ServerProcessOf(shell);
    outcome->choice = ReadChoice(shell);
    outcome->verb = TakeString(&_ShellContext2::get_ChosenVerb, shell);
    outcome->text = TakeString(&_ShellContext2::get_ChosenText, shell);
    LONG hostItem = 0;
    if (SUCCEEDED(shell.get_ChosenHostItem(&hostItem))) outcome->hostItem = hostItem;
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
    const std::wstring description =
        outcome.error.empty() ? SystemText(outcome.result) : outcome.error;
    return description.empty() ? std::wstring(code) : code + (L": " + description);
}

RequestOutcome RequestContextMenu(HWND window, const MenuRequest& request,
                                  MenuStatus::Show showStatus) {
    RequestOutcome outcome = OutcomeOf(request);
    ComPtr<_ShellContext2> shell;
    if (!CreateShellContext(request.server, IID__ShellContext2, L"1.1", shell, &outcome)) {
        return outcome;
    }

    VariantOwner paths, hostItems, owner;
    outcome.result = MakeStringArray(request.paths, &paths.value);
    if (SUCCEEDED(outcome.result)) outcome.result = MakeHostItems(request, &hostItems.value);
    if (FAILED(outcome.result)) return outcome;
    MakeOwner(window, &owner.value);
    const auto options = static_cast<ShellMenuOptions>(MenuOptionsOf(request) | smoPixels);

    const MenuStatus status(shell.Get(), std::move(showStatus));
    HRESULT result;
    if (request.folderMenu) {
        BstrOwner folder{SysAllocString(request.paths.front().c_str())};
        result = shell->ShowFolderMenu(folder.text, request.point.x, request.point.y, owner.value,
                                       options, hostItems.value);
    } else {
        result = shell->ShowMenu(paths.value, request.point.x, request.point.y, owner.value,
                                 options, hostItems.value);
    }
    ReadChosen(result, *shell.Get(), &outcome);
    return outcome;
}

RequestOutcome BuildRequestMenu(const MenuRequest& request, KeptMenu* kept) {
    *kept = {};
    RequestOutcome outcome = OutcomeOf(request);
    ComPtr<_ShellContext3> shell;
    if (!CreateShellContext(request.server, IID__ShellContext3, L"1.2", shell, &outcome)) {
        return outcome;
    }

    VariantOwner paths, hostItems;
    outcome.result = MakeStringArray(request.paths, &paths.value);
    if (SUCCEEDED(outcome.result)) outcome.result = MakeHostItems(request, &hostItems.value);
    if (FAILED(outcome.result)) return outcome;
    // No point and no window: the menu is built, not shown.
    const auto options = static_cast<ShellMenuOptions>(MenuOptionsOf(request));
    ComPtr<_ShellMenu> menu;
    if (request.folderMenu) {
        BstrOwner folder{SysAllocString(request.paths.front().c_str())};
        outcome.result = shell->GetFolderMenu(folder.text, options, hostItems.value, &menu);
    } else {
        outcome.result = shell->GetMenu(paths.value, options, hostItems.value, &menu);
    }
    if (FAILED(outcome.result)) {
        outcome.error = TakeErrorDescription();
        return outcome;
    }
    outcome.serverProcess = ServerProcessOf(*shell.Get());
    *kept = {std::move(shell), std::move(menu)};
    return outcome;
}

RequestOutcome InvokeRequestVerb(HWND window, const MenuRequest& request,
                                 const std::wstring& verb) {
    RequestOutcome outcome = OutcomeOf(request);
    ComPtr<_ShellContext3> shell;
    if (!CreateShellContext(request.server, IID__ShellContext3, L"1.2", shell, &outcome)) {
        return outcome;
    }

    VariantOwner paths, owner;
    outcome.result = MakeStringArray(request.paths, &paths.value);
    if (FAILED(outcome.result)) return outcome;
    MakeOwner(window, &owner.value);
    BstrOwner verbText{SysAllocStringLen(verb.data(), static_cast<UINT>(verb.size()))};
    HRESULT result;
    if (request.folderMenu) {
        BstrOwner folder{SysAllocString(request.paths.front().c_str())};
        result = shell->InvokeFolderVerb(folder.text, verbText.text, owner.value, smoNone);
    } else {
        result = shell->InvokeVerb(paths.value, verbText.text, owner.value, smoNone);
    }
    ReadChosen(result, *shell.Get(), &outcome);
    return outcome;
}

RequestOutcome InvokeKeptItem(HWND window, const MenuRequest& request, const KeptMenu& kept,
                              _ShellMenuItem& item) {
    RequestOutcome outcome = OutcomeOf(request);
    if (!kept.shell) {
        outcome.result = E_INVALIDARG;
        outcome.error = L"no menu is kept";
        return outcome;
    }
    // The isolated menu's item runs in the surrogate, which takes no window of another process:
    // the owner is left out there.
    VariantOwner owner;
    if (request.server == ShellServer::Isolated) {
        MakeMissing(&owner.value);
    } else {
        MakeOwner(window, &owner.value);
    }
    ReadChosen(item.Invoke(owner.value), *kept.shell.Get(), &outcome);
    return outcome;
}

}  // namespace kelvo::demo
