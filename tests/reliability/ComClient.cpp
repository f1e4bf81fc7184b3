// SPDX-License-Identifier: MIT
// Registration, creation by ProgID and the two ways of calling the members.
#include "ComClient.h"

#include <gtest/gtest.h>

namespace kelvo::reliability {
namespace {

// Gives the tests the host's side of the component: it registers the DLL, creates the object by
// ProgID and calls its members through the v-table or through IDispatch. ShellContextClient picks
// the route from its Binding and brings menu calls to the same CallOutcome, so one expectation can
// serve both. PathArray owns the SAFEARRAY that such a call passes. The ProgID has to be
// registered before CreateShellContext can find the class.
constexpr wchar_t DllName[] = L"KelvoShellContext.dll";
constexpr wchar_t ProgId[] = L"KelvoShellContext.ShellContext";
// The id that the lookup by name must return; the client's constructor compares the two.
constexpr DISPID MenuDispId = 0x60030006;
// The flags' DISPIDs run downwards in v-table order, from NewTabClick to CopyClick.
constexpr DISPID FirstFlagDispId = 0x68030005;

// Takes the thread's error information, if any, and returns its description.
std::wstring TakeErrorDescription() {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands the object over and clears it from the thread, so a second call finds
    // nothing. It answers S_FALSE when there is none, which is why the test is for S_OK and not
    // for success.
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    BSTR description = nullptr;
    std::wstring text;
    if (SUCCEEDED(info->GetDescription(&description)) && description) {
        text.assign(description, SysStringLen(description));
    }
    // The description belongs to the caller. SysFreeString accepts null, so the failure path needs
    // no branch.
    SysFreeString(description);
    return text;
}

}  // namespace

// Turns the absolute Unix path set at build time into one on drive Z:, so /build/x.dll becomes
// Z:\build\x.dll.
std::wstring ServerDllPath() {
    const char* unixPath = KELVO_SERVER_DLL;
    std::wstring path = L"Z:";
    const int length = MultiByteToWideChar(CP_UTF8, 0, unixPath, -1, nullptr, 0);
    // With an input length of -1 the count includes the terminator, which the string already has
    // of its own, hence one less. A failed conversion gives 0 and must not become -1.
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, unixPath, -1, wide.data(), length);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return path + wide;
}

HRESULT RegisterServerDll() {
    HMODULE dll = LoadLibraryW(ServerDllPath().c_str());
    if (!dll) return HRESULT_FROM_WIN32(GetLastError());
    using Register = HRESULT(STDAPICALLTYPE*)();
    auto registerServer = reinterpret_cast<Register>(GetProcAddress(dll, "DllRegisterServer"));
    // The last error is read before FreeLibrary, which could overwrite it.
    const HRESULT result = registerServer ? registerServer() : HRESULT_FROM_WIN32(GetLastError());
    // Gives back only the reference taken above; the exported function must not be called through
    // the pointer after this.
    FreeLibrary(dll);
    return result;
}

HRESULT ServerDllCanUnloadNow() {
    // GetModuleHandleW adds no reference, so asking does not itself keep the DLL loaded.
    // E_UNEXPECTED stands for a DLL that is not loaded or lacks the export, and is distinct from
    // the S_OK and S_FALSE the export answers with.
    HMODULE dll = GetModuleHandleW(DllName);
    if (!dll) return E_UNEXPECTED;
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto canUnload = reinterpret_cast<CanUnload>(GetProcAddress(dll, "DllCanUnloadNow"));
    return canUnload ? canUnload() : E_UNEXPECTED;
}

bool ServerDllLoaded() { return GetModuleHandleW(DllName) != nullptr; }

// The checks here do not stop the test, so after a failure the caller gets a null pointer and has
// to test it before use.
ComPtr<_ShellContext> CreateShellContext() {
    CLSID classId{};
    HRESULT result = CLSIDFromProgID(ProgId, &classId);
    EXPECT_EQ(result, S_OK) << "the ProgID is not registered";
    EXPECT_TRUE(IsEqualCLSID(classId, CLSID_ShellContext));
    ComPtr<_ShellContext> object;
    result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID__ShellContext,
                              reinterpret_cast<void**>(object.GetAddressOf()));
    EXPECT_EQ(result, S_OK) << "CoCreateInstance by ProgID";
    return object;
}

const char* BindingName(Binding binding) {
    return binding == Binding::Early ? "EarlyBound" : "LateBound";
}

std::string FlagsText(const Flags& flags) {
    // The order must match the getter and setter tables below, since a flag is known only by its
    // index.
    static const char* const names[] = {"NewTab", "BurnCD", "Paste", "Delete", "Cut", "Copy"};
    std::string text;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += names[i];
        text += '=';
        // Prints the raw number: VARIANT_TRUE shows as -1, so a flag wrongly set to 1 can be told
        // apart.
        text += std::to_string(flags[i]);
    }
    return text;
}

ShellContextClient::ShellContextClient(ComPtr<_ShellContext> object, Binding binding)
    : object_(std::move(object)), binding_(binding) {
    if (binding_ == Binding::Late && object_) {
        // A late-bound host resolves the method by name once.
        LPOLESTR name = const_cast<LPOLESTR>(L"ShellContextMenu");
        EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &menuDispId_),
                  S_OK);
        EXPECT_EQ(menuDispId_, MenuDispId);
    }
}

// The arguments come last parameter first, as DISPPARAMS wants them. A failure that the member
// raises is unpacked into its own HRESULT and description; other failures of the dispatch pass
// through unchanged.
CallOutcome ShellContextClient::Invoke(DISPID member, WORD kind,
                                       std::vector<VARIANTARG>& reversedArguments,
                                       VARIANT* result) {
    DISPPARAMS parameters{};
    DISPID putId = DISPID_PROPERTYPUT;
    parameters.rgvarg = reversedArguments.empty() ? nullptr : reversedArguments.data();
    parameters.cArgs = static_cast<UINT>(reversedArguments.size());
    if (kind == DISPATCH_PROPERTYPUT) {
        // IDispatch requires the new value of a property put to be a named argument with this id.
        parameters.rgdispidNamedArgs = &putId;
        parameters.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    UINT argumentError = 0;
    CallOutcome outcome;
    outcome.result = object_->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters,
                                     result, &exception, &argumentError);
    if (outcome.result == DISP_E_EXCEPTION) {
        // A server may postpone filling in the structure, so this has to run before its fields are
        // read.
        if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
        outcome.raisedException = true;
        // An exception carries either an scode or a wCode. The latter is moved into the range of
        // Basic's errors: 9 becomes 0x800A0009.
        outcome.result =
            exception.scode ? exception.scode : static_cast<HRESULT>(0x800A0000u + exception.wCode);
        if (exception.bstrDescription) {
            outcome.description.assign(exception.bstrDescription,
                                       SysStringLen(exception.bstrDescription));
        }
    }
    // The caller owns these strings. They are still null when nothing was raised, as the structure
    // starts zeroed.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    // Whatever error information Invoke left on the thread is drained, so it holds no blocks.
    const std::wstring leftOver = TakeErrorDescription();
    // The exception's own text takes precedence over what was left on the thread.
    if (outcome.description.empty()) outcome.description = leftOver;
    return outcome;
}

CallOutcome ShellContextClient::ShellContextMenu(MenuArguments& a) {
    if (binding_ == Binding::Early) {
        CallOutcome outcome;
        // Each null switch replaces just the pointer; the last two arguments have no switch and
        // are passed as real addresses.
        outcome.result = object_->ShellContextMenu(
            a.nullPaths ? nullptr : &a.paths, a.nullX ? nullptr : &a.x, a.nullY ? nullptr : &a.y,
            a.nullHwnd ? nullptr : &a.hWnd, &a.intFileFolder, &a.showBurnCDDVD);
        if (FAILED(outcome.result)) {
            ComPtr<ISupportErrorInfo> support;
            // By COM's rules a host may rely on error information only if the object vouches for
            // the interface through ISupportErrorInfo.
            EXPECT_EQ(object_.As(&support), S_OK);
            if (support) EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__ShellContext), S_OK);
        }
        // Taken after success too: a success must leave no error information behind.
        outcome.description = TakeErrorDescription();
        return outcome;
    }
    // Arguments in reverse order, each by reference, as a VB6 late-bound call makes them.
    std::vector<VARIANTARG> arguments(6);
    for (VARIANTARG& argument : arguments) VariantInit(&argument);
    // Index 0 is the last parameter and index 5 the first. The type keeps VT_BYREF even where the
    // reference is null, so the component meets a null pointer of the right type and not a missing
    // argument.
    V_VT(&arguments[0]) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&arguments[0]) = &a.showBurnCDDVD;
    V_VT(&arguments[1]) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&arguments[1]) = &a.intFileFolder;
    V_VT(&arguments[2]) = VT_BYREF | VT_I4;
    V_I4REF(&arguments[2]) = a.nullHwnd ? nullptr : &a.hWnd;
    V_VT(&arguments[3]) = VT_BYREF | VT_R4;
    V_R4REF(&arguments[3]) = a.nullY ? nullptr : &a.y;
    V_VT(&arguments[4]) = VT_BYREF | VT_R4;
    V_R4REF(&arguments[4]) = a.nullX ? nullptr : &a.x;
    V_VT(&arguments[5]) = VT_BYREF | VT_ARRAY | VT_BSTR;
    V_ARRAYREF(&arguments[5]) = a.nullPaths ? nullptr : &a.paths;
    return Invoke(menuDispId_, DISPATCH_METHOD, arguments, nullptr);
}

Flags ShellContextClient::ReadFlags() {
    Flags flags{};
    if (binding_ == Binding::Early) {
        // The entries follow the order of Flags. They point to virtual members, so each call goes
        // through the v-table.
        HRESULT (STDMETHODCALLTYPE _ShellContext::*getters[])
        (VARIANT_BOOL*) = {&_ShellContext::get_NewTabClick, &_ShellContext::get_BurnCDClick,
                           &_ShellContext::get_PasteClick,  &_ShellContext::get_DeleteClick,
                           &_ShellContext::get_CutClick,    &_ShellContext::get_CopyClick};
        for (size_t i = 0; i < flags.size(); ++i) {
            EXPECT_EQ((object_.Get()->*getters[i])(&flags[i]), S_OK);
        }
        return flags;
    }
    for (size_t i = 0; i < flags.size(); ++i) {
        std::vector<VARIANTARG> none;
        VARIANT value;
        VariantInit(&value);
        // The ids count down as the index goes up: index 0 reads 0x68030005 and index 5 reads
        // 0x68030000.
        const CallOutcome outcome =
            Invoke(FirstFlagDispId - static_cast<DISPID>(i), DISPATCH_PROPERTYGET, none, &value);
        EXPECT_EQ(outcome.result, S_OK);
        EXPECT_EQ(V_VT(&value), VT_BOOL);
        flags[i] = V_BOOL(&value);
        VariantClear(&value);
    }
    return flags;
}

void ShellContextClient::WriteFlags(const Flags& flags) {
    if (binding_ == Binding::Early) {
        HRESULT (STDMETHODCALLTYPE _ShellContext::*putters[])
        (VARIANT_BOOL) = {&_ShellContext::put_NewTabClick, &_ShellContext::put_BurnCDClick,
                          &_ShellContext::put_PasteClick,  &_ShellContext::put_DeleteClick,
                          &_ShellContext::put_CutClick,    &_ShellContext::put_CopyClick};
        for (size_t i = 0; i < flags.size(); ++i) {
            EXPECT_EQ((object_.Get()->*putters[i])(flags[i]), S_OK);
        }
        return;
    }
    // Uses the same falling ids as ReadFlags; a value written at one index is read back at that
    // index.
    for (size_t i = 0; i < flags.size(); ++i) {
        std::vector<VARIANTARG> value(1);
        VariantInit(&value[0]);
        V_VT(&value[0]) = VT_BOOL;
        V_BOOL(&value[0]) = flags[i];
        EXPECT_EQ(
            Invoke(FirstFlagDispId - static_cast<DISPID>(i), DISPATCH_PROPERTYPUT, value, nullptr)
                .result,
            S_OK);
    }
}

PathArray::PathArray(const std::vector<std::wstring>& paths, LONG lowerBound) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(paths.size()), lowerBound};
    array_ = SafeArrayCreate(VT_BSTR, 1, &bound);
    EXPECT_NE(array_, nullptr);
    if (!array_) return;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Indices count from the lower bound: four paths from -1 land at -1, 0, 1 and 2.
        LONG index = lowerBound + static_cast<LONG>(i);
        // Allocated by length, so a NUL inside a path survives and an empty path becomes an empty
        // string, not a null one.
        BSTR text = SysAllocStringLen(paths[i].data(), static_cast<UINT>(paths[i].size()));
        EXPECT_EQ(SafeArrayPutElement(array_, &index, text), S_OK);
        // SafeArrayPutElement stored a copy, so this string is still ours to free.
        SysFreeString(text);
    }
}

PathArray::PathArray(const std::wstring& path, ULONG count) {
    SAFEARRAYBOUND bound{count, 0};
    array_ = SafeArrayCreate(VT_BSTR, 1, &bound);
    EXPECT_NE(array_, nullptr);
    if (!array_) return;
    BSTR* elements = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array_, reinterpret_cast<void**>(&elements)), S_OK);
    for (ULONG i = 0; i < count; ++i) {
        // Written straight into the storage, so the array takes over each string and nothing is
        // freed here.
        elements[i] = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    }
    // Releases the lock taken by SafeArrayAccessData; SafeArrayDestroy refuses an array that is
    // still locked.
    SafeArrayUnaccessData(array_);
}

PathArray PathArray::FirstOfNulls(const std::wstring& path, ULONG count) {
    PathArray made;
    SAFEARRAYBOUND bound{count, 0};
    made.array_ = SafeArrayCreate(VT_BSTR, 1, &bound);  // every element a null BSTR
    EXPECT_NE(made.array_, nullptr);
    if (!made.array_) return made;
    LONG first = 0;
    // Copies up to the first NUL, unlike the constructors, which go by length.
    BSTR text = SysAllocString(path.c_str());
    EXPECT_EQ(SafeArrayPutElement(made.array_, &first, text), S_OK);
    SysFreeString(text);
    return made;
}

PathArray PathArray::TwoDimensional(const std::wstring& path, ULONG rows, ULONG columns) {
    PathArray made;
    SAFEARRAYBOUND bounds[2] = {{rows, 0}, {columns, 0}};
    made.array_ = SafeArrayCreate(VT_BSTR, 2, bounds);
    EXPECT_NE(made.array_, nullptr);
    if (!made.array_) return made;
    BSTR* elements = nullptr;
    EXPECT_EQ(SafeArrayAccessData(made.array_, reinterpret_cast<void**>(&elements)), S_OK);
    // The elements of both dimensions lie in one contiguous block, so a single index covers them:
    // 2 by 2 is 0 to 3.
    for (ULONG i = 0; i < rows * columns; ++i) elements[i] = SysAllocString(path.c_str());
    SafeArrayUnaccessData(made.array_);
    return made;
}

void PathArray::SetNull(LONG index) {
    // SafeArrayPutElement would store an empty string for null, so the element is cleared here.
    BSTR* element = nullptr;
    // The index is in the array's own bounds, not a storage position. The pointer leads into the
    // array, so changes through it take effect in place.
    ASSERT_EQ(SafeArrayPtrOfIndex(array_, &index, reinterpret_cast<void**>(&element)), S_OK);
    // Frees the old string, which the array would otherwise lose track of; the element must then
    // become null, or destroying the array would free it again.
    SysFreeString(*element);
    *element = nullptr;
}

// Takes ownership, so the caller must not destroy the array afterwards. The element type is not
// checked, which lets a test pass an array of integers.
void PathArray::Adopt(SAFEARRAY* array) {
    if (array_) SafeArrayDestroy(array_);
    array_ = array;
}

PathArray::~PathArray() {
    // Also frees the strings the array still holds; null elements do no harm.
    if (array_) SafeArrayDestroy(array_);
}

PathArray& PathArray::operator=(PathArray&& other) noexcept {
    // Without this check a self-move would destroy the array and then keep the dead pointer.
    if (this != &other) {
        if (array_) SafeArrayDestroy(array_);
        array_ = other.array_;
        // Leaves the source empty so that its destructor does not destroy the same array a second
        // time.
        other.array_ = nullptr;
    }
    return *this;
}

}  // namespace kelvo::reliability
