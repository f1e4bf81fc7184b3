// SPDX-License-Identifier: MIT
// The plug-in host: the program has no manifest of its own, so the scope makes an activation
// context from the DLL's resource 1 (the DLL in a plug-in folder of its own, named by
// KELVO_PLUGIN_DLL) and activates it on the thread for as long as it lives, as a plug-in does
// around its calls into the component. Once it is gone, nothing is found any more.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include "KelvoShellContext.h"
#include "RegFreeTest.h"
#include "ServerTestSupport.h"

namespace kelvo::testing {

std::wstring AssemblyDllPath() { return Environment(L"KELVO_PLUGIN_DLL"); }

AssemblyScope::AssemblyScope() {
    context_ = CreateContextFromDll(AssemblyDllPath());
    if (context_ == INVALID_HANDLE_VALUE) {
        error_ = GetLastError();
    } else if (!ActivateActCtx(context_, &cookie_)) {
        error_ = GetLastError();
    }
}

AssemblyScope::~AssemblyScope() {
    if (cookie_ != 0) DeactivateActCtx(0, cookie_);
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
}

namespace {

using Microsoft::WRL::ComPtr;

// What a host finds of the component: the ProgID's class, the object by CLSID, the library.
struct Found {
    HRESULT progId;
    HRESULT object;
    HRESULT library;
};

Found WhatIsFound() {
    CLSID byName{};
    ComPtr<_ShellContext> object;
    ComPtr<ITypeLib> library;
    return {
        CLSIDFromProgID(ProgId, &byName),
        CoCreateInstance(CLSID_ShellContext, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)),
        LoadRegTypeLib(LIBID_KelvoShellContext, 1, 0, 0, &library)};
}

void ExpectNothingFound(const char* when) {
    SCOPED_TRACE(when);
    const Found found = WhatIsFound();
    EXPECT_EQ(found.progId, CO_E_CLASSSTRING);
    EXPECT_EQ(found.object, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(found.library, TYPE_E_LIBNOTREGISTERED);
}

// Only the activation context makes the component visible: not before it is active, and not once
// it is deactivated and released, though the DLL was loaded and used meanwhile.
TEST(RegFreePluginHostTest, OnlyTheActiveContextFindsTheComponent) {
    ASSERT_NO_FATAL_FAILURE(ExpectNothingRegistered());
    ASSERT_FALSE(HasFailure()) << "the component is registered in this prefix";
    OleApartment ole;
    ASSERT_EQ(ole.Result(), S_OK);
    ASSERT_FALSE(AssemblyDllPath().empty()) << "KELVO_PLUGIN_DLL names the plug-in's DLL";
    ExpectNothingFound("before the context");
    {
        AssemblyScope assembly;
        ASSERT_EQ(assembly.Error(), static_cast<DWORD>(ERROR_SUCCESS));
        const Found found = WhatIsFound();
        EXPECT_EQ(found.progId, S_OK);
        EXPECT_EQ(found.object, S_OK);
        EXPECT_EQ(found.library, S_OK);
    }
    ExpectNothingFound("after the context");
}

}  // namespace
}  // namespace kelvo::testing
