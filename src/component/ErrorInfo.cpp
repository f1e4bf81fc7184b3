// SPDX-License-Identifier: MIT
// The error information of the component's errors, set for the calling thread.
#include "ErrorInfo.h"

#include <oleauto.h>
#include <wrl/client.h>

namespace kelvo {

namespace {

// Long enough for a sentence and a long path; a longer path is cut in the description alone.
constexpr size_t DescriptionChars = 1024;

HRESULT Raise(core::ErrorNumber number, const wchar_t* description) {
    return RaiseDescribedError(static_cast<HRESULT>(core::AutomationHResult(number)),
                               L"KelvoShellContext.ShellContext", description);
}

}  // namespace

// Returns `code` whatever happens here: when the error object cannot be made, the caller still
// gets its failure, only without the new description.
HRESULT RaiseDescribedError(HRESULT code, const wchar_t* source, const wchar_t* description) {
    Microsoft::WRL::ComPtr<ICreateErrorInfo> creator;
    if (SUCCEEDED(CreateErrorInfo(&creator))) {
        creator->SetGUID(GUID_NULL);
        creator->SetSource(const_cast<wchar_t*>(source));
        creator->SetDescription(const_cast<wchar_t*>(description));
        Microsoft::WRL::ComPtr<IErrorInfo> info;
        if (SUCCEEDED(creator.As(&info))) SetErrorInfo(0, info.Get());
    }
    return code;
}

HRESULT WithErrorSource(HRESULT result, const wchar_t* source) {
    if (SUCCEEDED(result)) return result;
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the information off the thread, so it has to be set again below. With
    // none set it returns S_FALSE, a success code, hence the comparison with S_OK.
    if (GetErrorInfo(0, &info) != S_OK || !info) return result;
    BSTR description = nullptr;
    info->GetDescription(&description);
    // Builds a new error object; only the description is carried over from the old one.
    RaiseDescribedError(result, source, description ? description : L"");
    SysFreeString(description);
    return result;
}

HRESULT RaiseAutomationError(core::ErrorNumber number) {
    // The names are plain ASCII.
    wchar_t description[64] = {};
    const char* text = core::ErrorDescription(number);
    // Stops after 63 characters, so the zeroed last element still ends the string.
    for (size_t i = 0; text[i] && i + 1 < sizeof description / sizeof *description; ++i) {
        // Widening through unsigned char prevents sign extension: a byte 0xE9 would become 0x00E9,
        // not 0xFFE9.
        description[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    }
    return Raise(number, description);
}

HRESULT RaiseArgumentError(core::ArgumentProblem problem, std::u16string_view subject) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 on Windows");
    wchar_t description[DescriptionChars];
    // The capacity is in characters, not bytes. The buffer starts uninitialised, so Raise relies
    // on the NUL written here.
    core::DescribeProblem(problem, subject, reinterpret_cast<char16_t*>(description),
                          DescriptionChars);
    return Raise(core::ErrorNumberOf(problem), description);
}

}  // namespace kelvo
