// SPDX-License-Identifier: MIT
// A client of one edition, built in that edition's tree: it creates the object by its ProgID, as
// any host does, and checks that it got its own edition: the DLL that holds the object, the type
// library that the registry hands it (syskind and path), properties early- and late-bound, and the
// real menu with "&Copy". In its tree it runs against the suite's registration; the side-by-side
// script runs the 32-bit and the 64-bit build of it in one WoW64 prefix with both editions, one
// or none registered, naming what to expect in the environment:
//
//   KELVO_EXPECT_DLL         the Windows path of the DLL this client must get (default: its tree's)
//   KELVO_EXPECT_VERSION     the file version a.b.c.d that DLL must have (default: this tree's)
//   KELVO_EXPECT_REGISTERED  "0" when this client's edition is not registered: creation must then
//                            fail with REGDB_E_CLASSNOTREG; "broken" when it is registered but its
//                            DLL is damaged or gone: creation must fail as COM or the loader says,
//                            never crash. Nothing else is tried in either case.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "KelvoShellContext.h"
#include "ServerTestSupport.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

std::wstring ExpectedDll() {
    const std::wstring named = Environment(L"KELVO_EXPECT_DLL");
    return named.empty() ? ServerDllPath() : named;
}

enum class Registration { Working, Absent, Broken };

Registration Expected() {
    const std::wstring named = Environment(L"KELVO_EXPECT_REGISTERED");
    if (named == L"0") return Registration::Absent;
    if (named == L"broken") return Registration::Broken;
    return Registration::Working;
}

bool ExpectRegistered() { return Expected() == Registration::Working; }

HRESULT CreateByProgId(ComPtr<_ShellContext>* object) {
    CLSID classId{};
    const HRESULT found = CLSIDFromProgID(ProgId, &classId);
    if (FAILED(found)) return found;
    return CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object->GetAddressOf()));
}

class EditionClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ExpectRegistered()) GTEST_SKIP() << "this edition is not registered here";
        ASSERT_EQ(apartment_.Result(), S_OK);
        ASSERT_EQ(CreateByProgId(&object_), S_OK);
        ASSERT_EQ(object_.As(&dispatch_), S_OK);
    }

    OleApartment apartment_;
    ComPtr<_ShellContext> object_;
    ComPtr<IDispatch> dispatch_;
};

TEST_F(EditionClientTest, TheObjectComesFromThisEditionsDll) {
    EXPECT_EQ(Upper(ModuleFileOf(VtableOf(object_.Get()))), Upper(ExpectedDll()));
}

TEST_F(EditionClientTest, TheObjectsDllIsOfTheExpectedVersion) {
    const std::wstring named = Environment(L"KELVO_EXPECT_VERSION");
    EXPECT_EQ(FileVersionOf(ModuleFileOf(VtableOf(object_.Get()))),
              named.empty() ? KELVO_PROJECT_VERSION : named);
}

// A 1.0 or 1.1 client asks for its version and gets 1.2, which holds their interfaces unchanged.
TEST_F(EditionClientTest, TheRegistryHandsOutThisEditionsTypeLibrary) {
    ExpectTheLibraryFromDllForEveryVersion(ExpectedDll());
}

TEST_F(EditionClientTest, PropertiesEarlyAndLateBound) {
    PutAllFlags(object_.Get(), VARIANT_FALSE);
    ASSERT_EQ(object_->put_CutClick(VARIANT_TRUE), S_OK);
    DISPID dispId = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"CutClick");
    ASSERT_EQ(dispatch_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispId), S_OK);
    EXPECT_EQ(dispId, 0x68030001);
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {};
    ASSERT_EQ(dispatch_->Invoke(dispId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE) << "the late-bound read sees the early-bound write";
    VARIANT value;
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_FALSE;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put = {&value, &named, 1, 1};
    ASSERT_EQ(dispatch_->Invoke(dispId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &put,
                                nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[4]), VARIANT_FALSE);
}

TEST_F(EditionClientTest, TheRealMenuCopiesTheFile) { ExpectTheRealMenuCopiesAFile(object_.Get()); }

// Run by the side-by-side and installer scripts once this client's edition is unregistered, or
// its installed DLL damaged or deleted.
TEST(EditionUnregisteredTest, CreationFailsAsForAnyUnregisteredClass) {
    if (Expected() != Registration::Absent) GTEST_SKIP() << "not the unregistered case";
    Apartment apartment;
    ASSERT_EQ(apartment.Result(), S_OK);
    ComPtr<_ShellContext> object;
    EXPECT_EQ(CreateByProgId(&object), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(object);
}

TEST(EditionUnregisteredTest, ABrokenDllFailsTheCreationWithoutACrash) {
    if (Expected() != Registration::Broken) GTEST_SKIP() << "not the damaged DLL case";
    Apartment apartment;
    ASSERT_EQ(apartment.Result(), S_OK);
    ComPtr<_ShellContext> object;
    const HRESULT result = CreateByProgId(&object);
    // What COM and the loader answer for a server file that is not there or no DLL; Wine's COM
    // answers E_ACCESSDENIED for any in-process server it cannot load.
    const HRESULT expected[] = {REGDB_E_CLASSNOTREG, CO_E_ERRORINDLL, CO_E_DLLNOTFOUND, E_ACCESSDENIED,
                                HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
                                HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                                HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)};
    EXPECT_NE(std::find(std::begin(expected), std::end(expected), result), std::end(expected))
        << "creation returned 0x" << std::hex << static_cast<unsigned long>(result);
    EXPECT_FALSE(object);
}

}  // namespace
}  // namespace kelvo::testing
