// SPDX-License-Identifier: MIT
// A client of the registered server, built apart from it: it knows the component only through
// the generated header and the registry. Creation by ProgID, early-bound calls through the
// v-table, late-bound calls by name and DISPID, and the automation errors both kinds of caller
// see. None of these calls reaches a menu.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "KelvoShellContext.h"
#include "ServerTestSupport.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// The low word is the automation error number, 9 here and 6 below; the high word 0x800A holds the
// failure bit and the control facility.
constexpr HRESULT SubscriptOutOfRange = static_cast<HRESULT>(0x800A0009);
constexpr HRESULT Overflow = static_cast<HRESULT>(0x800A0006);

// Failures are recorded with EXPECT, which lets the function return its value; the pointer is then
// null, so a caller checks it before use.
ComPtr<_ShellContext> CreateByProgId() {
    CLSID classId{};
    EXPECT_EQ(CLSIDFromProgID(ProgId, &classId), S_OK);
    ComPtr<_ShellContext> object;
    EXPECT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)),
              S_OK);
    return object;
}

class ShellContextClientTest : public ::testing::Test {
  protected:
    // Gives each test one object seen two ways, object_ for v-table calls and dispatch_ for calls
    // by DISPID.
    void SetUp() override {
        ASSERT_EQ(apartment_.Result(), S_OK);
        object_ = CreateByProgId();
        ASSERT_TRUE(object_);
        ASSERT_EQ(object_.As(&dispatch_), S_OK);
        // The flags belong to the thread and not to the object, so a new object does not start
        // them afresh. They are cleared here so that values from an earlier test cannot show.
        PutAllFlags(object_.Get(), VARIANT_FALSE);
    }

    // Declared before the interface pointers, so that they are released before it is destroyed.
    Apartment apartment_;
    ComPtr<_ShellContext> object_;
    ComPtr<IDispatch> dispatch_;
};

// --- Registration as a client finds it. ---

TEST_F(ShellContextClientTest, ProgIdAndClassNameEachOther) {
    CLSID classId{};
    ASSERT_EQ(CLSIDFromProgID(ProgId, &classId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classId, CLSID_ShellContext));
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_ShellContext, &progId), S_OK);
    EXPECT_STREQ(progId, ProgId);
    // ProgIDFromCLSID allocates the string and leaves the caller to free it.
    CoTaskMemFree(progId);
}

TEST_F(ShellContextClientTest, ObjectComesFromTheBuiltDll) {
    // This finds a module that is already loaded and does not load one: the fixture's object has
    // brought the DLL in by now.
    HMODULE loaded = GetModuleHandleW(L"KelvoShellContext.dll");
    ASSERT_NE(loaded, nullptr);
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(loaded, path, MAX_PATH), 0u);
    // Compared without regard to case, because Windows paths may differ in case and still name one
    // file.
    EXPECT_EQ(lstrcmpiW(path, ServerDllPath().c_str()), 0) << path;
}

TEST_F(ShellContextClientTest, AnswersItsInterfacesAndSupportsErrorInfoForItsOwn) {
    ComPtr<IUnknown> fromInterface;
    ComPtr<IUnknown> fromDispatch;
    ASSERT_EQ(object_.As(&fromInterface), S_OK);
    ASSERT_EQ(dispatch_.As(&fromDispatch), S_OK);
    // COM requires an object to give the same IUnknown pointer whichever interface is asked, so
    // equal pointers mean one object.
    EXPECT_EQ(fromInterface.Get(), fromDispatch.Get()) << "one COM identity";

    ComPtr<IClassFactory> notImplemented;
    // An object that answered every request with success would pass the checks above; this one
    // catches it.
    EXPECT_EQ(object_.As(&notImplemented), E_NOINTERFACE);

    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(object_.As(&support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__ShellContext), S_OK);
    // S_FALSE is a success code that means no: error information is promised for _ShellContext,
    // not for IDispatch.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

// --- Early-bound calls. ---

// Each property reads back exactly what was put through it, 1 included, and no other.
TEST_F(ShellContextClientTest, EachFlagReadsBackWhatWasPutUnchanged) {
    // The six flags get consecutive values from each base: 1 to 6, then -1 to 4, then 100 to 105.
    // Being distinct, they expose mixed-up flags, and values other than 0 and -1 expose a
    // conversion to a true Boolean.
    for (const VARIANT_BOOL base : {VARIANT_BOOL(1), VARIANT_BOOL(-1), VARIANT_BOOL(100)}) {
        // All six are put before the first is read, so a put that overwrites another flag is
        // noticed.
        for (size_t i = 0; i < 6; ++i) PutFlag(object_.Get(), FlagProperties[i], base + i);
        for (size_t i = 0; i < 6; ++i) {
            // The sum is made in size_t, where -1 becomes a huge number. The cast brings it back
            // to 16 bits, so that base -1 with i = 1 gives 0.
            EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[i]), VARIANT_BOOL(base + i))
                << FlagProperties[i].name;
        }
    }
}

TEST_F(ShellContextClientTest, TwoObjectsOnOneThreadShareTheFlags) {
    ComPtr<_ShellContext> other = CreateByProgId();
    ASSERT_TRUE(other);
    for (const FlagProperty& flag : FlagProperties) {
        // Written through one object and read through the other, then the other way round, so
        // neither direction is taken for granted. The value 1 also shows that it is passed on
        // unconverted.
        PutFlag(object_.Get(), flag, 1);
        EXPECT_EQ(GetFlag(other.Get(), flag), 1) << flag.name;
        PutFlag(other.Get(), flag, VARIANT_FALSE);
        EXPECT_EQ(GetFlag(object_.Get(), flag), VARIANT_FALSE) << flag.name;
    }
}

TEST_F(ShellContextClientTest, ObjectsInTwoApartmentsDoNotShare) {
    // Set before the thread starts, so a shared store would show the other apartment -1 where it
    // must see 0.
    PutAllFlags(object_.Get(), VARIANT_TRUE);
    // Filled by the other thread and read here after join, so the two never touch it at the same
    // time.
    struct Seen {
        bool created = false;
        VARIANT_BOOL values[6] = {};
    } seen;
    std::thread([&seen] {
        // COM is set up per thread, so the new one needs an apartment of its own before it creates
        // an object. Declared first, it also outlives that object.
        Apartment apartment;
        ComPtr<_ShellContext> own = CreateByProgId();
        // Leaves created false, which the main thread's ASSERT turns into a failure after the
        // join.
        if (!own) return;
        seen.created = true;
        for (size_t i = 0; i < 6; ++i) seen.values[i] = GetFlag(own.Get(), FlagProperties[i]);
        // Written after the values were read, and unlike either Boolean: if it reached the first
        // apartment, the check for VARIANT_TRUE below would find 5.
        PutAllFlags(own.Get(), 5);
    }).join();

    ASSERT_TRUE(seen.created);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(seen.values[i], VARIANT_FALSE) << "other apartment, " << FlagProperties[i].name;
        EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[i]), VARIANT_TRUE)
            << "this apartment, " << FlagProperties[i].name;
    }
}

// --- Failing calls, early and late bound. ---

struct FailingCall {
    // Also the source of the test's name, so two entries must still differ once their punctuation
    // has become underscores.
    const char* what;
    // Changes the call just enough to make it fail. The arrays are passed in because the fixture
    // owns them and the call merely points to them; a lambda that captures nothing fits this
    // pointer type.
    void (*prepare)(MenuCall& call, PathArray& paths, SAFEARRAY*& twoDimensions);
    HRESULT expected;
    // The text a caller must find, through GetErrorInfo or in the EXCEPINFO.
    const wchar_t* description;
};

const FailingCall FailingCalls[] = {
    {"unallocated path array",
     [](MenuCall& call, PathArray&, SAFEARRAY*&) { call.objlb = nullptr; }, SubscriptOutOfRange,
     L"Subscript out of range"},
    {"two-dimensional path array",
     [](MenuCall& call, PathArray&, SAFEARRAY*& twoDimensions) { call.objlb = twoDimensions; },
     SubscriptOutOfRange, L"Subscript out of range"},
    {"x is not a number",
     [](MenuCall& call, PathArray& paths, SAFEARRAY*&) {
         // A valid array, so that the error can come from the coordinate and not from the paths;
         // the same holds for y below.
         call.objlb = paths.Get();
         call.x = std::numeric_limits<float>::quiet_NaN();
     },
     Overflow, L"Overflow"},
    {"y beyond 32 bits",
     [](MenuCall& call, PathArray& paths, SAFEARRAY*&) {
         call.objlb = paths.Get();
         // A finite float, but far above 2147483647, the largest signed 32-bit number.
         call.y = 1e12f;
     },
     Overflow, L"Overflow"},
};

class FailingCallTest : public ShellContextClientTest,
                        public ::testing::WithParamInterface<FailingCall> {
  protected:
    void SetUp() override {
        ShellContextClientTest::SetUp();
        // Each bound is a count and a lower limit, so this is a 2 by 2 array starting at 0: the
        // right element type with the wrong number of dimensions.
        SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
        twoDimensions_ = SafeArrayCreate(VT_BSTR, 2, bounds);
        ASSERT_NE(twoDimensions_, nullptr);
        // Runs after the array is created, since the two-dimensional case copies that pointer into
        // the call.
        GetParam().prepare(call_, paths_, twoDimensions_);
        // Set so that the FALSE expected in TearDown shows that the failing call cleared the
        // flags, and not that they were clear before.
        PutAllFlags(object_.Get(), VARIANT_TRUE);
    }
    // Holds the check common to both failing tests: whether called early or late bound, a call
    // that ends in an error still resets the six flags.
    void TearDown() override {
        if (twoDimensions_) SafeArrayDestroy(twoDimensions_);
        for (const FlagProperty& flag : FlagProperties) {
            EXPECT_EQ(GetFlag(object_.Get(), flag), VARIANT_FALSE)
                << "after the call, " << flag.name;
        }
    }

    PathArray paths_{{L"C:\\windows"}};
    SAFEARRAY* twoDimensions_ = nullptr;
    MenuCall call_;
};

TEST_P(FailingCallTest, EarlyBoundCallerFindsTheErrorInGetErrorInfo) {
    EXPECT_EQ(call_.EarlyBound(object_.Get()), GetParam().expected);
    // Read directly after the call, because the thread has a single current error object that
    // later calls may replace.
    EXPECT_EQ(TakeErrorDescription(), GetParam().description);
}

TEST_P(FailingCallTest, LateBoundCallerGetsDispException) {
    EXCEPINFO exception{};
    // Invoke does not return the method's own error: it reports that an exception happened and
    // puts the real code in scode.
    EXPECT_EQ(call_.LateBound(dispatch_.Get(), &exception), DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, GetParam().expected);
    EXPECT_EQ(exception.bstrDescription ? std::wstring(exception.bstrDescription) : L"<none>",
              GetParam().description);
    ClearException(&exception);
}

INSTANTIATE_TEST_SUITE_P(Errors, FailingCallTest, ::testing::ValuesIn(FailingCalls),
                         [](const ::testing::TestParamInfo<FailingCall>& info) {
                             // Test names may hold letters, digits and underscores, so
                             // "two-dimensional path array" becomes "two_dimensional_path_array".
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can have.
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// An early end is no failure, and a success after a failure leaves no error information of the
// earlier call for the caller to find.
TEST_F(ShellContextClientTest, EmptyFirstPathEndsWithOkAndNoErrorInformation) {
    MenuCall failing;
    EXPECT_EQ(failing.EarlyBound(object_.Get()), SubscriptOutOfRange);

    // The second path is a real one, so it is the empty first path that ends the call, not a lack
    // of paths.
    PathArray paths({L"", L"C:\\windows"});
    MenuCall call;
    call.objlb = paths.Get();
    // Set so that the loop at the end can tell that an early end clears the flags too.
    PutAllFlags(object_.Get(), VARIANT_TRUE);
    EXPECT_EQ(call.EarlyBound(object_.Get()), S_OK);
    EXPECT_EQ(TakeErrorDescription(), L"<none>");
    EXCEPINFO exception{};
    EXPECT_EQ(call.LateBound(dispatch_.Get(), &exception), S_OK);
    ClearException(&exception);
    for (const FlagProperty& flag : FlagProperties) {
        EXPECT_EQ(GetFlag(object_.Get(), flag), VARIANT_FALSE) << flag.name;
    }
}

// --- Late-bound calls. ---

TEST_F(ShellContextClientTest, EveryNameResolvesToItsDispid) {
    struct Name {
        const wchar_t* name;
        DISPID dispId;
    };
    // The second spelling checks that names are found without regard to case.
    std::vector<Name> names = {{L"ShellContextMenu", 0x60030006},
                               {L"shellcontextmenu", 0x60030006}};
    for (const FlagProperty& flag : FlagProperties) names.push_back({flag.name, flag.dispId});
    for (const Name& entry : names) {
        // GetIDsOfNames takes non-const strings although it just reads them, hence the cast.
        LPOLESTR name = const_cast<LPOLESTR>(entry.name);
        DISPID dispId = 0;
        EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispId), S_OK)
            << entry.name;
        EXPECT_EQ(dispId, entry.dispId) << entry.name;
    }

    LPOLESTR unknown = const_cast<LPOLESTR>(L"NoSuchMember");
    DISPID dispId = 0;
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, &unknown, 1, LOCALE_USER_DEFAULT, &dispId),
              DISP_E_UNKNOWNNAME);
    // The failed lookup overwrites the 0 set above with DISPID_UNKNOWN, so a caller cannot mistake
    // it for a member.
    EXPECT_EQ(dispId, DISPID_UNKNOWN);
    // The first argument is reserved and must be IID_NULL. With another GUID the call is refused
    // for that reason, even though the name is unknown as well.
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_IDispatch, &unknown, 1, LOCALE_USER_DEFAULT, &dispId),
              DISP_E_UNKNOWNINTERFACE);
}

// Named arguments: the method's parameters have the ids of their positions.
TEST_F(ShellContextClientTest, ParameterNamesResolveToTheirPositions) {
    // The member comes first, and the names after it are looked up as its parameters, so the order
    // of this array matters.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"ShellContextMenu"),
                        const_cast<LPOLESTR>(L"objlb"),
                        const_cast<LPOLESTR>(L"x"),
                        const_cast<LPOLESTR>(L"y"),
                        const_cast<LPOLESTR>(L"hWnd"),
                        const_cast<LPOLESTR>(L"intFileFolder"),
                        const_cast<LPOLESTR>(L"ShowBurnCDDVD")};
    DISPID ids[7] = {};
    ASSERT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 7, LOCALE_USER_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], 0x60030006);
    // Positions count from 0 and exclude the method itself: objlb in ids[1] has id 0, and
    // ShowBurnCDDVD in ids[6] has id 5.
    for (DISPID i = 0; i < 6; ++i) EXPECT_EQ(ids[i + 1], i) << names[i + 1];
}

TEST_F(ShellContextClientTest, PropertiesThroughInvokeStoreTheValueUnchanged) {
    ComPtr<_ShellContext> other = CreateByProgId();
    ASSERT_TRUE(other);
    for (const FlagProperty& flag : FlagProperties) {
        VARIANTARG value;
        VariantInit(&value);
        value.vt = VT_BOOL;
        value.boolVal = 1;
        // A property put must pass the new value as a named argument with this special id, so the
        // DISPPARAMS below counts one argument and one name.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS put{&value, &named, 1, 1};
        UINT argumentError = 0;
        EXPECT_EQ(dispatch_->Invoke(flag.dispId, IID_NULL, LOCALE_USER_DEFAULT,
                                    DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, &argumentError),
                  S_OK)
            << flag.name;
        // Written late bound through one object and read early bound through another: both ways
        // reach the same store of the thread, and the 1 has not become -1.
        EXPECT_EQ(GetFlag(other.Get(), flag), 1) << "early bound through the other object";

        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(dispatch_->Invoke(flag.dispId, IID_NULL, LOCALE_USER_DEFAULT,
                                    DISPATCH_PROPERTYGET, &none, &result, nullptr, &argumentError),
                  S_OK)
            << flag.name;
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal, 1) << flag.name;
        VariantClear(&result);
    }
}

// The object describes itself by the dispatch view of its class's default interface, as the
// registered library names it, and that interface is or derives from _ShellContext: a client
// built from either version's header finds its members there.
TEST_F(ShellContextClientTest, TypeInformationIsTheDispatchViewOfTheDefaultInterface) {
    UINT count = 0;
    ASSERT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    // Copied out, since the attributes are released here and the pointer is used again below.
    const GUID described = attributes->guid;
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    info->ReleaseTypeAttr(attributes);

    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_KelvoShellContext, 1, 0, 0, &library), S_OK);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_ShellContext, &coclass), S_OK);
    ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
    const WORD implemented = attributes->cImplTypes;
    coclass->ReleaseTypeAttr(attributes);
    GUID defaultInterface = GUID_NULL;
    // Looks through the class's implemented types for its default interface. If there is none,
    // defaultInterface stays GUID_NULL and the comparison after the loop fails.
    for (UINT i = 0; i < implemented; ++i) {
        INT flags = 0;
        HREFTYPE reference = 0;
        ComPtr<ITypeInfo> interfaceInfo;
        // The flags must equal FDEFAULT exactly, as the default event source carries that flag
        // together with FSOURCE. GetTypeAttr comes last, so that a step that fails leaves nothing
        // to release.
        if (coclass->GetImplTypeFlags(i, &flags) != S_OK || flags != IMPLTYPEFLAG_FDEFAULT ||
            coclass->GetRefTypeOfImplType(i, &reference) != S_OK ||
            coclass->GetRefTypeInfo(reference, &interfaceInfo) != S_OK ||
            interfaceInfo->GetTypeAttr(&attributes) != S_OK) {
            continue;
        }
        defaultInterface = attributes->guid;
        interfaceInfo->ReleaseTypeAttr(attributes);
    }
    EXPECT_TRUE(IsEqualGUID(described, defaultInterface)) << "the class's default interface";

    // Down the v-table view's bases to IDispatch, past _ShellContext.
    HREFTYPE vtableType = 0;
    ComPtr<ITypeInfo> level;
    ASSERT_EQ(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableType), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(vtableType, &level), S_OK);
    bool derivesFromShellContext = false;
    // Each pass looks at one interface and moves to its base. From _ShellContext2 it would take
    // three: itself, _ShellContext, IDispatch. The limit of eight ends the walk if the bases never
    // reach IDispatch.
    for (int depth = 0; level && depth < 8; ++depth) {
        ASSERT_EQ(level->GetTypeAttr(&attributes), S_OK);
        const GUID guid = attributes->guid;
        level->ReleaseTypeAttr(attributes);
        if (IsEqualGUID(guid, IID__ShellContext)) derivesFromShellContext = true;
        // Stops here because the next base is IUnknown, which has none of its own, and asking for
        // it would fail the test.
        if (IsEqualGUID(guid, IID_IDispatch)) break;
        HREFTYPE baseType = 0;
        // A separate pointer, because taking the address of a ComPtr for output releases what it
        // holds, and level is still the object being called.
        ComPtr<ITypeInfo> base;
        ASSERT_EQ(level->GetRefTypeOfImplType(0, &baseType), S_OK);
        ASSERT_EQ(level->GetRefTypeInfo(baseType, &base), S_OK);
        level = base;
    }
    EXPECT_TRUE(derivesFromShellContext);

    ComPtr<ITypeInfo> none;
    // There is one type description, at index 0, so index 1 is already out of range.
    EXPECT_EQ(dispatch_->GetTypeInfo(1, LOCALE_USER_DEFAULT, &none), DISP_E_BADINDEX);
    EXPECT_FALSE(none);
}

}  // namespace
}  // namespace kelvo::testing
