// SPDX-License-Identifier: MIT
// The COM object run inside the test program (the server's code linked in, its type library
// embedded), so that the platform can be faulted: errors whose cause a client cannot make, the
// error information left behind, and the object's hold on itself while a call runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <cwchar>
#include <set>
#include <string>
#include <vector>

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

// A row's ASCII text, as registration writes it.
std::wstring Wide(const char* text) { return std::wstring(text, text + strlen(text)); }

// The registration rows spell the GUIDs as text; they must be the ones the IDL gives the
// type library, or regsvr32 and the installers would register a class nobody can create.
TEST(RegistryRowsTest, NameTheClassInterfacesAndLibraryOfTheTypeLibrary) {
    struct Expectation {
        const wchar_t* keyStart;
        std::vector<const GUID*> guids;  // each named by some row, and no other
    };
    const Expectation expectations[] = {
        {L"CLSID\\", {&CLSID_ShellContext, &CLSID_IsolatedShellContext}},
        {L"Interface\\",
         {&IID__ShellContext, &IID__ShellContext2, &IID__ShellContext3, &IID__ShellMenu,
          &IID__ShellMenuItems, &IID__ShellMenuItem, &IID__IsolatedShellContext}},
        {L"TypeLib\\", {&LIBID_KelvoShellContext}}};
    for (const Expectation& expected : expectations) {
        const std::wstring start = expected.keyStart;
        std::vector<int> rows(expected.guids.size());
        for (const server::RegistryRow& row : server::RegistryRows) {
            const std::wstring key = Wide(row.key);
            if (key.compare(0, start.size(), start) != 0) continue;
            bool named = false;
            for (size_t g = 0; g < expected.guids.size(); ++g) {
                wchar_t guid[39] = {};
                ASSERT_EQ(StringFromGUID2(*expected.guids[g], guid, 39), 39);
                if (key.compare(start.size(), 38, guid) == 0) {
                    ++rows[g];
                    named = true;
                }
            }
            EXPECT_TRUE(named) << "row " << ::testing::PrintToString(key);
        }
        for (size_t g = 0; g < expected.guids.size(); ++g) {
            EXPECT_GT(rows[g], 0) << "no rows for GUID " << g << " under "
                                  << ::testing::PrintToString(start);
        }
    }
    // The ProgID's class and the interfaces' library, as values.
    for (const server::RegistryRow& row : server::RegistryRows) {
        const std::wstring key = Wide(row.key);
        wchar_t guid[39] = {};
        if (key == std::wstring(server::ProgId) + L"\\CLSID") {
            StringFromGUID2(CLSID_ShellContext, guid, 39);
            EXPECT_EQ(Wide(row.data), guid);
        } else if (key == L"KelvoShellContext.IsolatedShellContext\\CLSID") {
            StringFromGUID2(CLSID_IsolatedShellContext, guid, 39);
            EXPECT_EQ(Wide(row.data), guid);
        } else if (key.size() > 8 && key.compare(key.size() - 8, 8, L"\\TypeLib") == 0 &&
                   *row.name == '\0') {
            StringFromGUID2(LIBID_KelvoShellContext, guid, 39);
            EXPECT_EQ(Wide(row.data), guid);
        }
    }
}

// The versions and names the rows write are the library's, the one embedded here: its version
// key, each interface's library version and name; what they remove of the earlier versions lies
// below it, a version key for every earlier minor version of this major one.
TEST(RegistryRowsTest, WriteTheLibrarysVersionAndTheInterfacesNames) {
    Apartment apartment;
    wchar_t self[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibEx(self, REGKIND_NONE, &library), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    // As the registry writes a library's version: in hexadecimal digits.
    wchar_t versionText[16] = {};
    swprintf(versionText, 16, L"%x.%x", attributes->wMajorVerNum, attributes->wMinorVerNum);
    const std::wstring version = versionText;
    const WORD major = attributes->wMajorVerNum;
    const WORD minor = attributes->wMinorVerNum;
    library->ReleaseTLibAttr(attributes);
    OwnedBstr help;
    ASSERT_EQ(library->GetDocumentation(-1, nullptr, help.Receive(), nullptr, nullptr), S_OK);

    wchar_t libid[39] = {};
    StringFromGUID2(LIBID_KelvoShellContext, libid, 39);
    const std::wstring libraryKey = std::wstring(L"TypeLib\\") + libid + L"\\";
    int versionKeys = 0;
    std::set<unsigned> formerMinors;
    for (const server::RegistryRow& row : server::RegistryRows) {
        const std::wstring key = Wide(row.key);
        SCOPED_TRACE(::testing::PrintToString(key));
        if (key.compare(0, libraryKey.size(), libraryKey) == 0) {
            const std::wstring rest = key.substr(libraryKey.size());
            const std::wstring rowVersion = rest.substr(0, rest.find(L'\\'));
            if (row.scope == server::RegistryScope::Former) {
                unsigned formerMajor = 0, formerMinor = 0;
                ASSERT_EQ(swscanf(rowVersion.c_str(), L"%x.%x", &formerMajor, &formerMinor), 2);
                EXPECT_TRUE(formerMajor == major && formerMinor < minor) << "an earlier version";
                if (rest == rowVersion) formerMinors.insert(formerMinor);
            } else {
                EXPECT_EQ(rowVersion, version);
                if (rest == version) {
                    ++versionKeys;
                    EXPECT_EQ(Wide(row.data), help.Text());
                }
            }
        }
        if (key.compare(0, 10, L"Interface\\") != 0) continue;
        if (Wide(row.name) == L"Version") EXPECT_EQ(Wide(row.data), version);
        if (key.size() == 10 + 38 && *row.name == '\0') {
            IID iid{};
            ASSERT_EQ(IIDFromString(key.substr(10).c_str(), &iid), S_OK);
            ComPtr<ITypeInfo> info;
            ASSERT_EQ(library->GetTypeInfoOfGuid(iid, &info), S_OK);
            OwnedBstr name;
            ASSERT_EQ(
                info->GetDocumentation(MEMBERID_NIL, name.Receive(), nullptr, nullptr, nullptr),
                S_OK);
            EXPECT_EQ(Wide(row.data), name.Text());
        }
    }
    EXPECT_EQ(versionKeys, 1) << "the library's version key, with its help string";
    std::set<unsigned> earlierMinors;
    for (unsigned earlier = 0; earlier < minor; ++earlier) earlierMinors.insert(earlier);
    EXPECT_EQ(formerMinors, earlierMinors)
        << "the earlier libraries' keys, which registration removes";
}

}  // namespace
}  // namespace kelvo::testing
