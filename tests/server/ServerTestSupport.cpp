// SPDX-License-Identifier: MIT
// Shared code of the server's tests.
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "ExpectedEdition.h"

namespace kelvo::testing {

// Gives the server's tests their common tools: finding the DLL and reading its version, checking
// the registered type library, entering an apartment, and calling the menu method early or late
// bound. A call draws its arguments from a MenuCall, whose path array a PathArray owns and must
// keep alive until the call returns. After a failure, TakeErrorDescription fetches the thread's
// error text for early-bound callers, while late-bound callers read their EXCEPINFO and then pass
// it to ClearException. Several helpers contain gtest expectations of their own, so a failure
// inside them fails the running test.
std::wstring ServerDllPath() {
    std::wstring path = KELVO_SERVER_DLL;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    // The API returns 0 for an unset variable and the needed size, at least the buffer's 520, for
    // a value that does not fit. Both cases give an empty string, just as an empty value does.
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::wstring ModuleFileOf(const void* address) {
    HMODULE module = nullptr;
    // The lookup leaves the module's reference count alone, so no FreeLibrary is owed for the
    // handle.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)) {
        return {};
    }
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::wstring(path, length);
}

HRESULT ServerCanUnloadNow() {
    // This finds the DLL only if it is already loaded and never loads it. E_UNEXPECTED therefore
    // means that the question could not be put, as distinct from the server's S_OK or S_FALSE.
    HMODULE server = GetModuleHandleW(L"KelvoShellContext.dll");
    if (server == nullptr) return E_UNEXPECTED;
    using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllCanUnloadNow")));
    return canUnloadNow != nullptr ? canUnloadNow() : E_UNEXPECTED;
}

std::wstring FileVersionOf(const std::wstring& dll) {
    DWORD ignored = 0;
    // A file without version information reports size 0; the empty buffer then ends the checks
    // below before it is used.
    std::vector<unsigned char> data(GetFileVersionInfoSizeW(dll.c_str(), &ignored));
    void* block = nullptr;
    UINT length = 0;
    if (data.empty() ||
        !GetFileVersionInfoW(dll.c_str(), 0, static_cast<DWORD>(data.size()), data.data()) ||
        !VerQueryValueW(data.data(), L"\\", &block, &length) ||
        length != sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    // Each DWORD packs two 16-bit parts, high word first: 0x00010002 gives "1.2".
    return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwFileVersionLS));
}

void ExpectTheLibraryFromDllForEveryVersion(const std::wstring& dll) {
    // Requests for 1.0, 1.1 and 1.2 must all end at the same 1.2 library, because COM serves a
    // request with a higher minor version of the same major one.
    for (WORD minor : {0, 1, 2}) {
        for (LCID locale : {LCID{0}, LCID{0x409}}) {
            SCOPED_TRACE(::testing::Message() << "1." << minor << ", locale " << locale);
            Microsoft::WRL::ComPtr<ITypeLib> library;
            ASSERT_EQ(LoadRegTypeLib(LIBID_KelvoShellContext, 1, minor, locale, &library), S_OK);
            TLIBATTR* attributes = nullptr;
            ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
            EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_KelvoShellContext));
            EXPECT_EQ(attributes->syskind, ExpectedSysKind);
            EXPECT_EQ(attributes->wMajorVerNum, 1);
            EXPECT_EQ(attributes->wMinorVerNum, 2);
            // The attributes belong to the library and must go back to it; they are not to be read
            // after this.
            library->ReleaseTLibAttr(attributes);
            OwnedBstr path;
            ASSERT_EQ(
                QueryPathOfRegTypeLib(LIBID_KelvoShellContext, 1, minor, locale, path.Receive()),
                S_OK);
            EXPECT_EQ(Upper(path.Text()), Upper(dll));
        }
    }
}

HANDLE CreateContextFromDll(const std::wstring& dll) {
    ACTCTXW request{};
    request.cbSize = sizeof(request);
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = dll.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    // Failure is INVALID_HANDLE_VALUE, not null. The caller owns a valid handle and ends it with
    // ReleaseActCtx.
    return CreateActCtxW(&request);
}

Apartment::Apartment(DWORD model) : result_(CoInitializeEx(nullptr, model)) {}

Apartment::~Apartment() {
    // S_FALSE, for a thread already initialized, counts as success and needs its own
    // CoUninitialize; a failed initialization must not be balanced.
    if (SUCCEEDED(result_)) CoUninitialize();
}

// The order matters to callers that pick by index: entry 5 has to stay CopyClick.
const FlagProperty FlagProperties[6] = {
    {L"NewTabClick", 0x68030005, &_ShellContext::get_NewTabClick, &_ShellContext::put_NewTabClick},
    {L"BurnCDClick", 0x68030004, &_ShellContext::get_BurnCDClick, &_ShellContext::put_BurnCDClick},
    {L"PasteClick", 0x68030003, &_ShellContext::get_PasteClick, &_ShellContext::put_PasteClick},
    {L"DeleteClick", 0x68030002, &_ShellContext::get_DeleteClick, &_ShellContext::put_DeleteClick},
    {L"CutClick", 0x68030001, &_ShellContext::get_CutClick, &_ShellContext::put_CutClick},
    {L"CopyClick", 0x68030000, &_ShellContext::get_CopyClick, &_ShellContext::put_CopyClick},
};

VARIANT_BOOL GetFlag(_ShellContext* object, const FlagProperty& flag) {
    // Neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that succeeds without writing a
    // value is noticed by the comparison.
    VARIANT_BOOL value = 0x5A5A;
    EXPECT_EQ((object->*flag.get)(&value), S_OK) << "get " << flag.name;
    return value;
}

void PutFlag(_ShellContext* object, const FlagProperty& flag, VARIANT_BOOL value) {
    EXPECT_EQ((object->*flag.put)(value), S_OK) << "put " << flag.name;
}

void PutAllFlags(_ShellContext* object, VARIANT_BOOL value) {
    for (const FlagProperty& flag : FlagProperties) PutFlag(object, flag, value);
}

PathArray::PathArray(const std::vector<std::wstring>& paths, LONG lowerBound) {
    // Indexes run from lowerBound: two paths with a bound of 1 land at 1 and 2.
    SAFEARRAYBOUND bound{static_cast<ULONG>(paths.size()), lowerBound};
    array_ = SafeArrayCreate(VT_BSTR, 1, &bound);
    EXPECT_NE(array_, nullptr);
    if (array_ == nullptr) return;
    for (size_t i = 0; i < paths.size(); ++i) {
        LONG index = lowerBound + static_cast<LONG>(i);
        BSTR text = SysAllocStringLen(paths[i].data(), static_cast<UINT>(paths[i].size()));
        EXPECT_EQ(SafeArrayPutElement(array_, &index, text), S_OK);
        // SafeArrayPutElement stores its own copy of the string, so this one is still ours to
        // free.
        SysFreeString(text);
    }
}

PathArray::~PathArray() {
    // Destroying the array also frees the strings stored in it.
    if (array_ != nullptr) SafeArrayDestroy(array_);
}

HRESULT MenuCall::EarlyBound(_ShellContext* object) {
    return object->ShellContextMenu(&objlb, &x, &y, &hWnd, &intFileFolder, &showBurnCDDVD);
}

HRESULT MenuCall::LateBound(IDispatch* object, EXCEPINFO* exception, UINT* argumentError) {
    VARIANTARG arguments[6];
    for (VARIANTARG& argument : arguments) VariantInit(&argument);
    // Invoke takes the arguments from last to first.
    arguments[5].vt = VT_BYREF | VT_ARRAY | VT_BSTR;
    // The first parameter sits in the last slot. All six arguments only point at this object's
    // fields, so the callee can write to them, and none needs clearing afterwards.
    arguments[5].pparray = &objlb;
    arguments[4].vt = VT_BYREF | VT_R4;
    arguments[4].pfltVal = &x;
    arguments[3].vt = VT_BYREF | VT_R4;
    arguments[3].pfltVal = &y;
    arguments[2].vt = VT_BYREF | VT_I4;
    arguments[2].plVal = &hWnd;
    arguments[1].vt = VT_BYREF | VT_BOOL;
    arguments[1].pboolVal = &intFileFolder;
    arguments[0].vt = VT_BYREF | VT_BOOL;
    arguments[0].pboolVal = &showBurnCDDVD;
    DISPPARAMS parameters{arguments, nullptr, 6, 0};
    VARIANT result;
    VariantInit(&result);
    UINT unusedArgumentError = 0;
    // On DISP_E_EXCEPTION the strings in the exception belong to the caller, who frees them with
    // ClearException.
    const HRESULT hr = object->Invoke(
        0x60030006, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, &result, exception,
        argumentError != nullptr ? argumentError : &unusedArgumentError);
    VariantClear(&result);
    return hr;
}

std::wstring TakeErrorDescription() {
    Microsoft::WRL::ComPtr<IErrorInfo> error;
    if (GetErrorInfo(0, &error) != S_OK || !error) return L"<none>";
    OwnedBstr description;
    EXPECT_EQ(error->GetDescription(description.Receive()), S_OK);
    return description.Text();
}

void ClearException(EXCEPINFO* exception) {
    // SysFreeString accepts null, so an EXCEPINFO that was never filled can be passed too. Read
    // scode first, since the whole structure is zeroed below.
    SysFreeString(exception->bstrSource);
    SysFreeString(exception->bstrDescription);
    SysFreeString(exception->bstrHelpFile);
    *exception = EXCEPINFO{};
}

}  // namespace kelvo::testing
