// SPDX-License-Identifier: MIT
// The COM object run inside the test program (the server's code linked in, its type library
// embedded), so that the platform can be faulted: errors whose cause a client cannot make, the
// error information left behind, and the object's hold on itself while a call runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "KelvoShellContext.h"
#include "LinkedServer.h"
#include "Platform.h"
#include "Registration.h"
#include "ServerModule.h"
#include "ServerTestSupport.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// Screen metrics as the test sets them; a hook runs on the first read of a call.
class MetricsPlatform : public Platform {
  public:
    HRESULT ScreenTwipsPerPixelX(double* twipsPerPixel) override {
        if (onRead) {
            auto hook = onRead;
            onRead = nullptr;
            hook(this);
        }
        *twipsPerPixel = twipsPerPixelX;
        return resultX;
    }
    HRESULT ScreenTwipsPerPixelY(double* twipsPerPixel) override {
        *twipsPerPixel = 15.0;
        return S_OK;
    }

    double twipsPerPixelX = 15.0;
    HRESULT resultX = S_OK;
    void (*onRead)(MetricsPlatform*) = nullptr;
    _ShellContext* releaseOnRead = nullptr;
    bool couldUnloadDuringCall = true;
};

class ServerObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(apartment_.Result(), S_OK);
        ASSERT_EQ(CreateLinkedObject(IID_PPV_ARGS(&object_)), S_OK);
        ASSERT_EQ(object_.As(&dispatch_), S_OK);
        paths_ = std::make_unique<PathArray>(std::vector<std::wstring>{L"C:\\windows"});
        call_.objlb = paths_->Get();
    }

    Apartment apartment_;
    MetricsPlatform platform_;
    ScopedPlatform installed_{platform_};
    ComPtr<_ShellContext> object_;
    ComPtr<IDispatch> dispatch_;
    std::unique_ptr<PathArray> paths_;
    MenuCall call_;
};

// A twips-per-pixel value that rounds to 0 divides by zero: error 11 for both kinds of caller.
TEST_F(ServerObjectTest, DivisionByZeroReachesEarlyAndLateBoundCallers) {
    platform_.twipsPerPixelX = 0.4;
    PutAllFlags(object_.Get(), VARIANT_TRUE);
    EXPECT_EQ(call_.EarlyBound(object_.Get()), static_cast<HRESULT>(0x800A000B));
    EXPECT_EQ(TakeErrorDescription(), L"Division by zero");

    EXCEPINFO exception{};
    EXPECT_EQ(call_.LateBound(dispatch_.Get(), &exception), DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, static_cast<SCODE>(0x800A000B));
    EXPECT_STREQ(exception.bstrDescription, L"Division by zero");
    ClearException(&exception);
    for (const FlagProperty& flag : FlagProperties) {
        EXPECT_EQ(GetFlag(object_.Get(), flag), VARIANT_FALSE) << flag.name;
    }
}

// A failing platform read comes back unchanged, and the caller does not find the description of
// an earlier failure that it never fetched.
TEST_F(ServerObjectTest, PlatformFailureComesBackWithoutStaleErrorInformation) {
    platform_.twipsPerPixelX = 0.4;
    EXPECT_EQ(call_.EarlyBound(object_.Get()), static_cast<HRESULT>(0x800A000B));
    platform_.twipsPerPixelX = 15.0;
    platform_.resultX = E_ACCESSDENIED;
    EXPECT_EQ(call_.EarlyBound(object_.Get()), E_ACCESSDENIED);
    EXPECT_EQ(TakeErrorDescription(), L"<none>");
}

// The caller's last reference goes while the call runs: the object (and with it the module)
// stays until the call has returned, and goes then.
TEST_F(ServerObjectTest, ObjectOutlivesItsLastReleaseDuringACall) {
    platform_.releaseOnRead = object_.Detach();
    dispatch_.Reset();
    platform_.onRead = [](MetricsPlatform* platform) {
        platform->releaseOnRead->Release();
        platform->couldUnloadDuringCall = server::ModuleCanUnload();
    };
    ASSERT_FALSE(server::ModuleCanUnload());
    MenuCall call;
    call.objlb = nullptr;  // ends with error 9 after the metrics were read
    EXPECT_EQ(call.EarlyBound(platform_.releaseOnRead), static_cast<HRESULT>(0x800A0009));
    EXPECT_FALSE(platform_.couldUnloadDuringCall) << "the call still held the object";
    EXPECT_TRUE(server::ModuleCanUnload()) << "the object went when the call returned";
}

// The registration rows spell the GUIDs as text; they must be the ones the IDL gives the
// type library, or regsvr32 and the installers would register a class nobody can create.
TEST(RegistryRowsTest, NameTheClassInterfaceAndLibraryOfTheTypeLibrary) {
    struct Expectation {
        const wchar_t* keyStart;
        const GUID* guid;
    };
    const Expectation expectations[] = {{L"CLSID\\", &CLSID_ShellContext},
                                        {L"Interface\\", &IID__ShellContext},
                                        {L"TypeLib\\", &LIBID_KelvoShellContext}};
    for (const Expectation& expected : expectations) {
        wchar_t guid[39] = {};
        ASSERT_EQ(StringFromGUID2(*expected.guid, guid, 39), 39);
        const std::wstring start = expected.keyStart;
        int rows = 0;
        for (const server::RegistryRow& row : server::RegistryRows) {
            const std::wstring key = row.key;
            if (key.compare(0, start.size(), start) != 0) continue;
            ++rows;
            EXPECT_EQ(key.compare(start.size(), 38, guid), 0) << "row " << ::testing::PrintToString(key);
        }
        EXPECT_GT(rows, 0) << "no rows under " << ::testing::PrintToString(start);
    }
    // The ProgID's class and the interface's library, as values.
    for (const server::RegistryRow& row : server::RegistryRows) {
        const std::wstring key = row.key;
        wchar_t guid[39] = {};
        if (key == std::wstring(server::ProgId) + L"\\CLSID") {
            StringFromGUID2(CLSID_ShellContext, guid, 39);
            EXPECT_STREQ(row.data, guid);
        } else if (key.size() > 8 && key.compare(key.size() - 8, 8, L"\\TypeLib") == 0 &&
                   *row.name == L'\0') {
            StringFromGUID2(LIBID_KelvoShellContext, guid, 39);
            EXPECT_STREQ(row.data, guid);
        }
    }
}

}  // namespace
}  // namespace kelvo::testing
