// SPDX-License-Identifier: MIT
// The DLL as a loader sees it, without registration: the class object it hands out (and the ones
// it does not), DllCanUnloadNow's counts of objects and locks, unloading, and the version resource.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <thread>
#include <vector>

#include "KelvoShellContext.h"
#include "ServerTestSupport.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

// The DLL loaded by path, with its two exports that serve a loader.
class LoadedServer {
  public:
    // A failed load returns early with both function pointers still null from their member
    // initializers, so the constructor reports nothing itself and Loaded() gives the answer.
    LoadedServer() : module_(LoadLibraryW(ServerDllPath().c_str())) {
        if (module_ == nullptr) return;
        // A missing export leaves the pointer null, which Loaded() also catches. The step through
        // void* keeps compilers from warning about a cast between unlike function types.
        getClassObject_ = reinterpret_cast<GetClassObjectFunction>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
        canUnloadNow_ = reinterpret_cast<CanUnloadNowFunction>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
    }
    // Unload() does nothing the second time, so a test may unload early and still let the
    // destructor run.
    ~LoadedServer() { Unload(); }
    // A copy would hold the same module handle and free it a second time.
    LoadedServer(const LoadedServer&) = delete;
    LoadedServer& operator=(const LoadedServer&) = delete;

    // The calls below go through the pointers unchecked, so this must be true before any of them
    // is made.
    bool Loaded() const { return module_ && getClassObject_ && canUnloadNow_; }
    HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** object) const {
        return getClassObject_(classId, iid, object);
    }
    HRESULT CanUnloadNow() const { return canUnloadNow_(); }
    // A failure is recorded here and comes back as a null pointer; callers assert on the result
    // before they use it.
    ComPtr<IClassFactory> Factory() const {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(GetClassObject(CLSID_ShellContext, IID_PPV_ARGS(&factory)), S_OK);
        return factory;
    }
    // Every interface pointer from the DLL must be released before this, because a later Release
    // would run code that is no longer mapped. Clearing the handle makes Loaded() false, but the
    // export pointers keep their old values and must not be called afterwards.
    void Unload() {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }

  private:
    HMODULE module_;
    GetClassObjectFunction getClassObject_ = nullptr;
    CanUnloadNowFunction canUnloadNow_ = nullptr;
};

class ServerExportsTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests call the exports
    // without checking again.
    void SetUp() override { ASSERT_TRUE(server_.Loaded()) << "cannot load the DLL"; }

    ComPtr<_ShellContext> CreateObject(IClassFactory* factory) {
        ComPtr<_ShellContext> object;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&object)), S_OK);
        return object;
    }

    // Members are destroyed in reverse order, so server_ lets go of the DLL before apartment_
    // ends. Tests' local pointers go earlier still, while the DLL is loaded.
    Apartment apartment_;
    LoadedServer server_;
};

// Any other class hands out nothing, whichever interface is asked for, and the out pointer is
// nulled even when the caller left something in it.
TEST_F(ServerExportsTest, ClassObjectForAnotherClassIsNotAvailable) {
    const CLSID otherClasses[] = {
        CLSID_NULL,
        IID__ShellContext,  // the interface's GUID, not the class's
        LIBID_KelvoShellContext,
        {0x454cbe53, 0x4d8f, 0x400d, {0xa2, 0xc6, 0xc0, 0xfc, 0x53, 0x04, 0x42, 0x5e}},
    };
    const IID requested[] = {IID_IClassFactory, IID_IUnknown};
    for (const CLSID& classId : otherClasses) {
        for (const IID& iid : requested) {
            void* object = reinterpret_cast<void*>(0x1234);
            EXPECT_EQ(server_.GetClassObject(classId, iid, &object), CLASS_E_CLASSNOTAVAILABLE);
            EXPECT_EQ(object, nullptr);
        }
    }
    // The eight refused requests, four classes by two interfaces, must leave no count behind.
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);
}

TEST_F(ServerExportsTest, ClassObjectMakesShellContextObjects) {
    void* object = reinterpret_cast<void*>(0x1234);
    // The class is right here and only the interface is wrong, so the error differs from that for
    // an unknown class. IDispatch belongs to the objects made, as the query further down shows,
    // not to the class object.
    EXPECT_EQ(server_.GetClassObject(CLSID_ShellContext, IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    ComPtr<IClassFactory> factory = server_.Factory();
    ASSERT_TRUE(factory);
    ComPtr<_ShellContext> made = CreateObject(factory.Get());
    ASSERT_TRUE(made);
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(made.As(&dispatch), S_OK);

    // No aggregation, and an interface it does not have gives nothing.
    object = reinterpret_cast<void*>(0x1234);
    // Any non-null outer object will do, so the object just made serves. IID_IUnknown is the one
    // interface aggregation allows, which leaves the outer object as the only ground for refusal.
    ComPtr<IUnknown> outer;
    made.As(&outer);
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(0x1234);
    // The class object has IClassFactory but the objects it makes do not, so this fails on the new
    // object's interfaces.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ServerExportsTest, CanUnloadNowOnlyWhenNoObjectAndNoLockLives) {
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory = server_.Factory();
    ASSERT_TRUE(factory);
    ComPtr<_ShellContext> first = CreateObject(factory.Get());
    ComPtr<_ShellContext> second = CreateObject(factory.Get());
    // The class object's own reference counts too, as the end of this test shows; while it was
    // held, S_FALSE would say nothing about the two objects.
    factory.Reset();

    EXPECT_EQ(server_.CanUnloadNow(), S_FALSE) << "two objects live";
    first.Reset();
    EXPECT_EQ(server_.CanUnloadNow(), S_FALSE) << "one object lives";
    second.Reset();
    EXPECT_EQ(server_.CanUnloadNow(), S_OK) << "all objects released";

    // Each lock step takes a class object and releases it before asking, so only the locks can
    // hold the DLL. It also shows that a lock outlasts the reference it was made through: the
    // count goes 2, 1, 0 across three separate calls to Factory().
    factory = server_.Factory();
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(server_.CanUnloadNow(), S_FALSE) << "two locks";
    factory = server_.Factory();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(server_.CanUnloadNow(), S_FALSE) << "one lock";
    factory = server_.Factory();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    // The lock count is back to zero here, so the reference still in factory is the one thing left
    // to give S_FALSE.
    EXPECT_EQ(server_.CanUnloadNow(), S_FALSE) << "a reference to the class object";
    factory.Reset();
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);
}

// The DLL's unload releases what the thread's state holds and leaves nothing behind: loaded
// again, it starts afresh.
TEST_F(ServerExportsTest, UnloadsAndStartsAfreshWhenLoadedAgain) {
    {
        // The inner scope releases both pointers before the DLL is unloaded. The flags are set to
        // true so that any state surviving the reload would show.
        ComPtr<IClassFactory> factory = server_.Factory();
        ASSERT_TRUE(factory);
        ComPtr<_ShellContext> object = CreateObject(factory.Get());
        ASSERT_TRUE(object);
        PutAllFlags(object.Get(), VARIANT_TRUE);
    }
    ASSERT_EQ(server_.CanUnloadNow(), S_OK);
    server_.Unload();
    // FreeLibrary only drops one reference to the module; a null handle here proves that it really
    // left the process, without which the second load would test nothing.
    EXPECT_EQ(GetModuleHandleW(L"KelvoShellContext.dll"), nullptr);

    // Declared before the pointers below, so it is destroyed after them and their releases still
    // find the DLL loaded.
    LoadedServer again;
    ASSERT_TRUE(again.Loaded());
    ComPtr<IClassFactory> factory = again.Factory();
    ASSERT_TRUE(factory);
    ComPtr<_ShellContext> object = CreateObject(factory.Get());
    ASSERT_TRUE(object);
    for (const FlagProperty& flag : FlagProperties) {
        EXPECT_EQ(GetFlag(object.Get(), flag), VARIANT_FALSE) << flag.name;
    }
}

// A thread that used the component and ends takes its state with it; other threads' flags stay.
TEST_F(ServerExportsTest, ThreadThatEndsLeavesOtherThreadsFlagsAlone) {
    ComPtr<IClassFactory> factory = server_.Factory();
    ASSERT_TRUE(factory);
    ComPtr<_ShellContext> object = CreateObject(factory.Get());
    ASSERT_TRUE(object);
    // 7 is neither VARIANT_TRUE (-1), which the other thread writes, nor VARIANT_FALSE (0), which
    // a fresh state holds, so a leak or a reset would both be seen at the end.
    PutAllFlags(object.Get(), 7);

    // Starts as a failure, so S_OK can only come from the thread's own CreateInstance.
    HRESULT created = E_FAIL;
    // In the thread, own is declared after apartment and is therefore released before it ends. The
    // join comes before created and the flags are read, so the thread has finished by then and no
    // lock is needed.
    std::thread([&factory, &created] {
        Apartment apartment;
        ComPtr<_ShellContext> own;
        created = factory->CreateInstance(nullptr, IID_PPV_ARGS(&own));
        if (own) PutAllFlags(own.Get(), VARIANT_TRUE);
    }).join();
    EXPECT_EQ(created, S_OK);
    for (const FlagProperty& flag : FlagProperties) {
        EXPECT_EQ(GetFlag(object.Get(), flag), 7) << flag.name;
    }
}

// --- The version resource. ---

class VersionResourceTest : public ::testing::Test {
  protected:
    // The resource is read from the file by path, so these tests need no loaded server.
    void SetUp() override {
        const std::wstring path = ServerDllPath();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource";
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data_.data()));
    }

    // The string entry `name` of the US English, Unicode block; false when it is absent.
    bool QueryString(const wchar_t* name, std::wstring* value) {
        // The block's name is language then code page in hexadecimal: 0409 is US English and 04B0
        // is 1200, Unicode. The same pair is checked as numbers in the Translation test.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* text = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), key.c_str(), &text, &length)) return false;
        // The text is copied up to its terminating null, so the caller's string does not depend on
        // data_.
        value->assign(static_cast<const wchar_t*>(text));
        return true;
    }

    // VerQueryValueW returns pointers into this buffer, so it must stay unchanged while they are
    // in use.
    std::vector<unsigned char> data_;
};

TEST_F(VersionResourceTest, StringEntries) {
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } entries[] = {
        {L"FileVersion", L"1.02"},
        {L"ProductVersion", L"1.02"},
        {L"InternalName", L"KelvoShellContext"},
        {L"ProductName", L"KelvoShellContext"},
        {L"OriginalFilename", L"KelvoShellContext.dll"},
        {L"OLESelfRegister", L""},
    };
    for (const auto& entry : entries) {
        std::wstring value;
        // The result tells a missing entry from an empty one, which matters for OLESelfRegister:
        // its value is empty, as value would be if the entry were absent.
        EXPECT_TRUE(QueryString(entry.name, &value)) << "missing " << entry.name;
        EXPECT_EQ(value, entry.value) << entry.name;
    }
    // The company name must be present, but its wording is left open.
    std::wstring company;
    EXPECT_TRUE(QueryString(L"CompanyName", &company));
    EXPECT_FALSE(company.empty());
}

TEST_F(VersionResourceTest, FixedInformationAndTranslation) {
    void* block = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", &block, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &block, &length));
    // Each translation is a pair of 16-bit words, so four bytes mean exactly one language and code
    // page.
    ASSERT_EQ(length, 4u);
    const auto* translation = static_cast<const WORD*>(block);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);
}

}  // namespace
}  // namespace kelvo::testing
