// SPDX-License-Identifier: MIT
// What a host gets through the DLL's assembly manifest alone, whichever way it finds it (see
// RegFreeTest.h): the object by ProgID and by CLSID from the DLL it was given, early- and
// late-bound calls, the type library by LoadRegTypeLib, and the real menu with "&Copy".
#include "RegFreeTest.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "KelvoShellContext.h"
#include "ServerTestSupport.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

constexpr HRESULT SubscriptOutOfRange = static_cast<HRESULT>(0x800A0009);

std::wstring GuidText(const GUID& guid) {
    wchar_t text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

}  // namespace

void ExpectNothingRegistered() {
    const std::wstring keys[] = {
        std::wstring(L"CLSID\\") + GuidText(CLSID_ShellContext),
        ProgId,
        std::wstring(L"TypeLib\\") + GuidText(LIBID_KelvoShellContext),
        std::wstring(L"Interface\\") + GuidText(IID__ShellContext),
        std::wstring(L"Interface\\") + GuidText(IID__ShellContext2),
    };
    for (REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
        HKEY classes = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ | view, &classes),
                  ERROR_SUCCESS)
            << "the registry itself, view " << view;
        RegCloseKey(classes);
        for (const std::wstring& key : keys) {
            HKEY opened = nullptr;
            EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &opened),
                      ERROR_FILE_NOT_FOUND)
                << "HKCR\\" << ::testing::PrintToString(key) << " in view " << view;
            if (opened) RegCloseKey(opened);
        }
    }
}

namespace {

class RegFreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExpectNothingRegistered());
        ASSERT_FALSE(HasFailure()) << "the component is registered in this prefix";
        ASSERT_EQ(apartment_.Result(), S_OK);
        ASSERT_EQ(assembly_.Error(), static_cast<DWORD>(ERROR_SUCCESS)) << "the activation context";
    }

    OleApartment apartment_;
    AssemblyScope assembly_;
};

// Under an activation context Wine's CLSIDFromProgID gives an alias of the class's GUID, so the
// two objects are compared, not the GUIDs: each is a new instance of the one class, served by the
// DLL this host was given.
TEST_F(RegFreeTest, ByProgIdAndByClsidFromTheGivenDll) {
    CLSID byName{};
    ASSERT_EQ(CLSIDFromProgID(ProgId, &byName), S_OK);
    ComPtr<_ShellContext> fromProgId;
    ASSERT_EQ(CoCreateInstance(byName, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&fromProgId)),
              S_OK);
    ComPtr<_ShellContext> fromClsid;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellContext, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&fromClsid)),
              S_OK);

    EXPECT_NE(fromProgId.Get(), fromClsid.Get());
    EXPECT_EQ(VtableOf(fromProgId.Get()), VtableOf(fromClsid.Get())) << "one class";
    EXPECT_EQ(Upper(ModuleFileOf(VtableOf(fromProgId.Get()))), Upper(AssemblyDllPath()));
    EXPECT_EQ(Upper(ModuleFileOf(VtableOf(fromClsid.Get()))), Upper(AssemblyDllPath()));
    // Whatever path it was loaded by, the process holds one KelvoShellContext.dll.
    EXPECT_EQ(GetModuleHandleW(L"KelvoShellContext.dll"),
              GetModuleHandleW(AssemblyDllPath().c_str()));

    // The flags are the module's, one copy per thread: a flag set through one object is seen
    // through the other only if both come from the same loaded DLL.
    PutAllFlags(fromProgId.Get(), VARIANT_FALSE);
    PutFlag(fromClsid.Get(), FlagProperties[0], VARIANT_TRUE);
    EXPECT_EQ(GetFlag(fromProgId.Get(), FlagProperties[0]), VARIANT_TRUE);
    PutFlag(fromProgId.Get(), FlagProperties[0], VARIANT_FALSE);
}

// The isolating class needs the registration that the system's surrogate reads: the manifest does
// not offer it, so a registration-free host is told at once that there is no such class.
TEST_F(RegFreeTest, TheIsolatingClassIsNotOfferedWithoutRegistration) {
    ComPtr<IUnknown> isolated;
    EXPECT_EQ(CoCreateInstance(CLSID_IsolatedShellContext, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&isolated)),
              REGDB_E_CLASSNOTREG);
    CLSID byName{};
    EXPECT_NE(CLSIDFromProgID(L"KelvoShellContext.IsolatedShellContext", &byName), S_OK);
}

// IDispatch works from the type library that the context names: every property by name and by
// DISPID, seen by the v-table in both directions, and the method's error as DISP_E_EXCEPTION.
TEST_F(RegFreeTest, EarlyAndLateBound) {
    ComPtr<_ShellContext> object;
    ASSERT_EQ(
        CoCreateInstance(CLSID_ShellContext, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)),
        S_OK);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object.As(&dispatch), S_OK);
    UINT typeInfoCount = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&typeInfoCount), S_OK);
    EXPECT_EQ(typeInfoCount, 1u);

    for (const FlagProperty& flag : FlagProperties) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(flag.name)));
        DISPID dispId = 0;
        LPOLESTR name = const_cast<LPOLESTR>(flag.name);
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispId), S_OK);
        EXPECT_EQ(dispId, flag.dispId);

        PutFlag(object.Get(), flag, VARIANT_TRUE);
        VARIANT result;
        VariantInit(&result);
        DISPPARAMS none = {};
        ASSERT_EQ(dispatch->Invoke(flag.dispId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                   &none, &result, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal, VARIANT_TRUE) << "the late-bound read sees the early-bound write";

        VARIANT value;
        value.vt = VT_BOOL;
        value.boolVal = VARIANT_FALSE;
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS put = {&value, &named, 1, 1};
        ASSERT_EQ(dispatch->Invoke(flag.dispId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                   &put, nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(GetFlag(object.Get(), flag), VARIANT_FALSE)
            << "the early-bound read sees the late-bound write";
    }

    MenuCall noPaths;  // no path array: error 9
    EXCEPINFO exception{};
    EXPECT_EQ(noPaths.LateBound(dispatch.Get(), &exception), DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, SubscriptOutOfRange);
    ClearException(&exception);
    EXPECT_EQ(noPaths.EarlyBound(object.Get()), SubscriptOutOfRange);
}

// The context's type library is the one in the DLL the host was given, for either locale, of
// this edition's syskind, version 1.2 whether 1.0, 1.1 or 1.2 is asked for, and it describes the
// class and every interface.
TEST_F(RegFreeTest, LoadRegTypeLibFindsTheDllsLibrary) {
    ExpectTheLibraryFromDllForEveryVersion(AssemblyDllPath());
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_KelvoShellContext, 1, 0, 0, &library), S_OK);
    for (const GUID* described :
         {&CLSID_ShellContext, &IID__ShellContext, &IID__ShellContext2, &IID__ShellContext3,
          &IID__ShellMenu, &IID__ShellMenuItems, &IID__ShellMenuItem}) {
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(library->GetTypeInfoOfGuid(*described, &info), S_OK) << GuidText(*described);
    }
}

TEST_F(RegFreeTest, TheRealMenuCopiesTheFile) {
    CLSID byName{};
    ASSERT_EQ(CLSIDFromProgID(ProgId, &byName), S_OK);
    ComPtr<_ShellContext> object;
    ASSERT_EQ(CoCreateInstance(byName, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)), S_OK);
    ExpectTheRealMenuCopiesAFile(object.Get());
}

}  // namespace
}  // namespace kelvo::testing
