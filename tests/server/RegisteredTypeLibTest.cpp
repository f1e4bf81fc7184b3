// SPDX-License-Identifier: MIT
// The registered type library as LoadRegTypeLib finds it, for the neutral locale and for US
// English: the library's identity and the versions it answers for, the 1.0 interface's flags and
// every member's DISPID, kind, v-table slot and parameters, the 1.1 interface after it, and the
// class.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "ExpectedEdition.h"
#include "KelvoShellContext.h"
#include "ServerTestSupport.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// A parameter's type as text: "VT_PTR>VT_SAFEARRAY>VT_BSTR" for SAFEARRAY(BSTR)*.
std::string TypeText(const TYPEDESC& type) {
    // Types outside this table keep the fallback text of their number, so an unexpected VT_I2
    // reads "vt2" in the failure message and still matches no expected name.
    static const struct {
        VARTYPE vt;
        const char* name;
    } names[] = {{VT_PTR, "VT_PTR"},        {VT_SAFEARRAY, "VT_SAFEARRAY"},
                 {VT_BSTR, "VT_BSTR"},      {VT_R4, "VT_R4"},
                 {VT_I4, "VT_I4"},          {VT_BOOL, "VT_BOOL"},
                 {VT_HRESULT, "VT_HRESULT"}};
    std::string text = "vt" + std::to_string(type.vt);
    for (const auto& name : names) {
        if (name.vt == type.vt) text = name.name;
    }
    // lptdesc shares a union with other members of TYPEDESC and holds a pointer for these two
    // types alone, so it must not be followed for another vt.
    if ((type.vt == VT_PTR || type.vt == VT_SAFEARRAY) && type.lptdesc != nullptr) {
        // One call per level: for SAFEARRAY(BSTR)* the outer call gives "VT_PTR", the next
        // "VT_SAFEARRAY" and the last "VT_BSTR", joined by ">".
        text += ">" + TypeText(*type.lptdesc);
    }
    return text;
}

struct Parameter {
    const wchar_t* name;  // null: the retval, which has no name in the library
    // The text must be spelled exactly as TypeText builds it, since the two are compared as
    // strings.
    std::string type;
    USHORT flags;
};

// One function of the v-table, not one name: a property makes two of these with the same name and
// DISPID, told apart by kind.
struct Member {
    const wchar_t* name;
    DISPID dispId;
    INVOKEKIND kind;
    std::vector<Parameter> parameters;
};

// What the interface of a v-table view derives from: its GUID and the size of its v-table.
struct Base {
    GUID guid = GUID_NULL;
    // In bytes, as cbSizeVft gives it, so it depends on the pointer size.
    SHORT vtableSize = 0;
};
// An interface's implemented type 0 is the one it derives from. The reference is resolved to a
// type description, and its GUID and size are copied out.
Base BaseOf(ITypeInfo* vtableView) {
    HREFTYPE baseType = 0;
    ComPtr<ITypeInfo> base;
    TYPEATTR* attributes = nullptr;
    EXPECT_EQ(vtableView->GetRefTypeOfImplType(0, &baseType), S_OK);
    EXPECT_EQ(vtableView->GetRefTypeInfo(baseType, &base), S_OK);
    // The EXPECT lines above do not end the function, so base can still be null here. The empty
    // Base returned then has GUID_NULL, which fails the callers' comparison.
    if (!base || base->GetTypeAttr(&attributes) != S_OK) return {};
    // Copied before the release, because the attributes belong to the type info and are gone after
    // ReleaseTypeAttr.
    const Base found{attributes->guid, static_cast<SHORT>(attributes->cbSizeVft)};
    base->ReleaseTypeAttr(attributes);
    return found;
}

// The method takes its arguments by pointer, each marked as going both ways.
constexpr USHORT InOut = PARAMFLAG_FIN | PARAMFLAG_FOUT;
// The result of a property get: in the v-table view it is a last pointer parameter, because the
// function itself returns the HRESULT.
constexpr USHORT OutRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// The position in this list is the position in the v-table: entry i is compared with function i
// and slot 7 + i. Six properties with two functions each and the method make thirteen.
std::vector<Member> ExpectedMembers() {
    std::vector<Member> members;
    // In slot order, which runs against the DISPIDs: NewTabClick comes first with the highest one
    // and CopyClick last with the lowest.
    const struct {
        const wchar_t* name;
        DISPID dispId;
    } properties[] = {{L"NewTabClick", 0x68030005}, {L"BurnCDClick", 0x68030004},
                      {L"PasteClick", 0x68030003},  {L"DeleteClick", 0x68030002},
                      {L"CutClick", 0x68030001},    {L"CopyClick", 0x68030000}};
    for (const auto& property : properties) {
        // The get precedes the put of the same property, so NewTabClick is read through slot 7 and
        // written through slot 8.
        members.push_back({property.name,
                           property.dispId,
                           INVOKE_PROPERTYGET,
                           {{nullptr, "VT_PTR>VT_BOOL", OutRetval}}});
        // The put shares the get's DISPID but takes its value directly rather than by pointer.
        members.push_back({property.name,
                           property.dispId,
                           INVOKE_PROPERTYPUT,
                           {{L"vNewValue", "VT_BOOL", PARAMFLAG_FIN}}});
    }
    // The method comes last, as entry 12, which puts it in slot 19.
    members.push_back({L"ShellContextMenu",
                       0x60030006,
                       INVOKE_FUNC,
                       {{L"objlb", "VT_PTR>VT_SAFEARRAY>VT_BSTR", InOut},
                        {L"x", "VT_PTR>VT_R4", InOut},
                        {L"y", "VT_PTR>VT_R4", InOut},
                        {L"hWnd", "VT_PTR>VT_I4", InOut},
                        {L"intFileFolder", "VT_PTR>VT_BOOL", InOut},
                        {L"ShowBurnCDDVD", "VT_PTR>VT_BOOL", InOut}}});
    return members;
}

class RegisteredTypeLibTest : public ::testing::TestWithParam<LCID> {
  protected:
    // The library, and _ShellContext in its two views: the dispatch one and the v-table one.
    void SetUp() override {
        // Version 1.0 is requested on purpose, as an old client would; LibraryIdentity then finds
        // version 1.2 in what was loaded.
        ASSERT_EQ(LoadRegTypeLib(LIBID_KelvoShellContext, 1, 0, GetParam(), &library_), S_OK);
        ASSERT_EQ(library_->GetTypeInfoOfGuid(IID__ShellContext, &dispatchView_), S_OK);
        HREFTYPE vtableType = 0;
        // For a dual interface, index -1 asks the dispatch view for its v-table partner.
        // GetTypeInfoOfGuid gives the dispatch view, which has no view of the v-table's own bases
        // and slots.
        ASSERT_EQ(dispatchView_->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableType), S_OK);
        ASSERT_EQ(dispatchView_->GetRefTypeInfo(vtableType, &vtableView_), S_OK);
    }

    // The names GetNames gives for a member: its own, then its parameters'.
    static std::vector<std::wstring> MemberNames(ITypeInfo* info, MEMBERID member) {
        // Eight places are enough: the longest member, ShellContextMenu, needs seven, one for its
        // own name and six for its parameters.
        BSTR names[8] = {};
        UINT count = 0;
        EXPECT_EQ(info->GetNames(member, names, 8, &count), S_OK);
        std::vector<std::wstring> read;
        for (UINT n = 0; n < count; ++n) {
            // A null name becomes an empty string, as a std::wstring cannot be made from a null
            // pointer.
            read.push_back(names[n] ? names[n] : L"");
            // The caller owns the strings GetNames returns, so each is freed once it is copied.
            // SysFreeString accepts null.
            SysFreeString(names[n]);
        }
        return read;
    }

    // Declared first and so destroyed last: the interface pointers below are released before the
    // apartment object goes.
    Apartment apartment_;
    ComPtr<ITypeLib> library_;
    ComPtr<ITypeInfo> dispatchView_;
    ComPtr<ITypeInfo> vtableView_;
};

TEST_P(RegisteredTypeLibTest, LibraryIdentity) {
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_KelvoShellContext));
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 2);
    // The library's own locale, which stays US English even in the run that asks for the neutral
    // one.
    EXPECT_EQ(attributes->lcid, 0x0409u);
    EXPECT_EQ(attributes->syskind, testing::ExpectedSysKind);
    // The loader marks every library read from a file; beyond that there are no flags.
    EXPECT_EQ(attributes->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, 0);
    library_->ReleaseTLibAttr(attributes);

    OwnedBstr name;
    OwnedBstr help;
    // Index -1 asks for the documentation of the library itself rather than of one of its types.
    ASSERT_EQ(library_->GetDocumentation(-1, name.Receive(), help.Receive(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(name.Text(), L"KelvoShellContext");
    EXPECT_EQ(help.Text(), L"Norvik ShellContext v1.2");
}

// A 1.0 or 1.1 client asks for its version and gets the 1.2 library from the same file; no 1.3
// or 2.0 is there.
TEST_P(RegisteredTypeLibTest, AnswersForOneZeroOneOneAndOneTwoOnly) {
    // A request is met by the same major version with an equal or higher minor one. So 1.0 and 1.1
    // are served by 1.2, while 1.3 is too new and 2.0 has another major version.
    const struct {
        WORD major;
        WORD minor;
        HRESULT expected;
    } requests[] = {{1, 0, S_OK},
                    {1, 1, S_OK},
                    {1, 2, S_OK},
                    {1, 3, TYPE_E_LIBNOTREGISTERED},
                    {2, 0, TYPE_E_LIBNOTREGISTERED}};
    // The path registered for 1.2 is the reference that the older versions' paths are compared
    // with.
    OwnedBstr path;
    ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_KelvoShellContext, 1, 2, GetParam(), path.Receive()),
              S_OK);
    for (const auto& request : requests) {
        SCOPED_TRACE(::testing::Message() << request.major << "." << request.minor);
        ComPtr<ITypeLib> library;
        EXPECT_EQ(LoadRegTypeLib(LIBID_KelvoShellContext, request.major, request.minor, GetParam(),
                                 &library),
                  request.expected);
        // For a version that is not there, the refusal is the whole check: there is no path or
        // library to look at.
        if (request.expected != S_OK) continue;
        OwnedBstr found;
        EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_KelvoShellContext, request.major, request.minor,
                                        GetParam(), found.Receive()),
                  S_OK);
        EXPECT_EQ(found.Text(), path.Text());
        ASSERT_TRUE(library);
        TLIBATTR* attributes = nullptr;
        ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
        // The minor version of what was loaded, not of what was asked for: a request for 1.0 must
        // give 2 here too.
        EXPECT_EQ(attributes->wMinorVerNum, 2);
        library->ReleaseTLibAttr(attributes);
    }
}

// The library stores hidden, dual, non-extensible, OLE automation and dispatchable; the dispatch
// view reports all but OLE automation (which oleaut32 never reports for a dispinterface), the
// v-table view all five.
TEST_P(RegisteredTypeLibTest, InterfaceIsAHiddenDualAutomationInterface) {
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(dispatchView_->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    // The flags both views report. Each comparison below is for equality, so an extra flag fails
    // the test as much as a missing one.
    const WORD common = TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE;
    EXPECT_EQ(attributes->wTypeFlags, common | TYPEFLAG_FDISPATCHABLE);
    // The interface has a version of its own, still 1.0 although the library is 1.2.
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    dispatchView_->ReleaseTypeAttr(attributes);

    OwnedBstr name;
    // MEMBERID_NIL asks for the name of the type itself instead of one of its members.
    ASSERT_EQ(
        dispatchView_->GetDocumentation(MEMBERID_NIL, name.Receive(), nullptr, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(name.Text(), L"_ShellContext");

    // The pointer is used again for the second view, which is possible because the first view's
    // attributes were released above.
    ASSERT_EQ(vtableView_->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID__ShellContext));
    EXPECT_EQ(attributes->wTypeFlags, common | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    vtableView_->ReleaseTypeAttr(attributes);
}

// The v-table view: IDispatch as its base, then the thirteen members in order, each returning
// an HRESULT.
TEST_P(RegisteredTypeLibTest, MembersInVtableOrderWithTheirDispidsAndParameters) {

    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(vtableView_->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attributes->cImplTypes, 1);
    // Kept in a variable, since the attributes are released before the count is compared.
    const WORD functionCount = attributes->cFuncs;
    vtableView_->ReleaseTypeAttr(attributes);

    EXPECT_TRUE(IsEqualGUID(BaseOf(vtableView_.Get()).guid, IID_IDispatch));

    const std::vector<Member> members = ExpectedMembers();
    // Fatal, because the loop takes its range from the expected list: with fewer functions
    // GetFuncDesc would fail, and extra ones would go unnoticed.
    ASSERT_EQ(functionCount, members.size());
    for (UINT i = 0; i < members.size(); ++i) {
        const Member& member = members[i];
        SCOPED_TRACE(::testing::Message() << "member " << i + 1);
        FUNCDESC* function = nullptr;
        ASSERT_EQ(vtableView_->GetFuncDesc(i, &function), S_OK);
        EXPECT_EQ(function->memid, member.dispId);
        EXPECT_EQ(function->invkind, member.kind);
        // oVft is a byte offset. The seven slots before the first member are three of IUnknown and
        // four of IDispatch, so with 8-byte pointers the first member is at 56 and the thirteenth
        // at 152; with 4-byte ones, at 28 and 76.
        EXPECT_EQ(function->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
        EXPECT_EQ(function->callconv, CC_STDCALL);
        EXPECT_EQ(TypeText(function->elemdescFunc.tdesc), "VT_HRESULT");
        // A get has one parameter here, its retval. The check is fatal because the loop below
        // indexes the function's parameter array by the expected count.
        ASSERT_EQ(static_cast<size_t>(function->cParams), member.parameters.size());

        const std::vector<std::wstring> read = MemberNames(vtableView_.Get(), function->memid);
        // Guards read[0], since MemberNames returns an empty list when GetNames gives nothing.
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read[0], member.name);

        for (size_t p = 0; p < member.parameters.size(); ++p) {
            const Parameter& expected = member.parameters[p];
            const ELEMDESC& parameter = function->lprgelemdescParam[p];
            EXPECT_EQ(TypeText(parameter.tdesc), expected.type) << "parameter " << p;
            EXPECT_EQ(parameter.paramdesc.wParamFlags, expected.flags) << "parameter " << p;
        }
        vtableView_->ReleaseFuncDesc(function);
    }
}

// Parameter names of the method and of a property put, read by position.
TEST_P(RegisteredTypeLibTest, ParameterNames) {

    // GetNames puts the member's own name first and its parameters after it in the order of
    // declaration, so one comparison covers both names and positions.
    const std::vector<std::wstring> expected = {
        L"ShellContextMenu", L"objlb", L"x", L"y", L"hWnd", L"intFileFolder", L"ShowBurnCDDVD"};
    EXPECT_EQ(MemberNames(vtableView_.Get(), 0x60030006), expected);
}

// The 1.1 interface derives from the 1.0 one and only adds to its v-table: its own members come
// after the thirteen of _ShellContext, whose slots are unchanged.
TEST_P(RegisteredTypeLibTest, TheNewInterfaceExtendsTheOldOne) {
    ComPtr<ITypeInfo> dispatchView;
    ASSERT_EQ(library_->GetTypeInfoOfGuid(IID__ShellContext2, &dispatchView), S_OK);
    HREFTYPE vtableType = 0;
    // The same step from dispatch view to v-table view as in SetUp, here for the 1.1 interface.
    ASSERT_EQ(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableType), S_OK);
    ComPtr<ITypeInfo> vtableView;
    ASSERT_EQ(dispatchView->GetRefTypeInfo(vtableType, &vtableView), S_OK);

    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(vtableView->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attributes->wTypeFlags, TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE |
                                          TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    EXPECT_EQ(attributes->cImplTypes, 1);
    // The number of added members is not fixed here; the size below is worked out from it, so a
    // further member does not break the test.
    const WORD ownFunctions = attributes->cFuncs;
    // The size covers inherited slots as well: 7 of IDispatch, 13 of _ShellContext, then the
    // interface's own. With 8-byte pointers the inherited part is 160 bytes.
    EXPECT_EQ(attributes->cbSizeVft, (7 + 13 + ownFunctions) * sizeof(void*));
    vtableView->ReleaseTypeAttr(attributes);

    const Base base = BaseOf(vtableView.Get());
    EXPECT_TRUE(IsEqualGUID(base.guid, IID__ShellContext));
    // Twenty slots, 160 or 80 bytes by pointer size. A member added to the old interface would
    // change this and shift the new one's slots.
    EXPECT_EQ(base.vtableSize, static_cast<SHORT>((7 + 13) * sizeof(void*)));

    ASSERT_GT(ownFunctions, 0);
    for (UINT i = 0; i < ownFunctions; ++i) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(vtableView->GetFuncDesc(i, &function), S_OK);
        // The first added member is in slot 20, directly after the last one of _ShellContext.
        EXPECT_EQ(function->oVft, static_cast<SHORT>((7 + 13 + i) * sizeof(void*)))
            << "member " << i + 1;
        vtableView->ReleaseFuncDesc(function);
    }
}

// The class is creatable, with the 1.2 interface as its default, the 1.1 and 1.0 ones beside it,
// and the events as its default source.
TEST_P(RegisteredTypeLibTest, CoclassIsCreatableWithTheNewInterfaceAsItsDefaultAndEventsAsSource) {
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(library_->GetTypeInfoOfGuid(CLSID_ShellContext, &coclass), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    EXPECT_EQ(attributes->wTypeFlags, TYPEFLAG_FCANCREATE);
    // The loop below runs over exactly four entries and relies on this count.
    EXPECT_EQ(attributes->cImplTypes, 4);
    coclass->ReleaseTypeAttr(attributes);

    // The order counts: entry i is compared with the class's implemented type i. Two entries are
    // defaults, one for calls into the object and one for the events it sends.
    const struct {
        const IID* iid;
        INT flags;
    } implemented[] = {{&IID__ShellContext3, IMPLTYPEFLAG_FDEFAULT},
                       {&IID__ShellContext2, 0},
                       {&IID__ShellContext, 0},
                       {&DIID___ShellContext, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    for (UINT i = 0; i < 4; ++i) {
        SCOPED_TRACE(::testing::Message() << "implemented type " << i);
        // Starts at a value that no entry expects, so flags left unwritten cannot pass for the 0
        // of the older interfaces.
        INT flags = -1;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, implemented[i].flags);
        HREFTYPE reference = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &reference), S_OK);
        ComPtr<ITypeInfo> interfaceInfo;
        ASSERT_EQ(coclass->GetRefTypeInfo(reference, &interfaceInfo), S_OK);
        ASSERT_EQ(interfaceInfo->GetTypeAttr(&attributes), S_OK);
        EXPECT_TRUE(IsEqualGUID(attributes->guid, *implemented[i].iid));
        interfaceInfo->ReleaseTypeAttr(attributes);
    }
}

// Each test runs twice, with 0x0000 for the neutral locale and 0x0409 for US English, the value
// SetUp passes to LoadRegTypeLib.
INSTANTIATE_TEST_SUITE_P(Locales, RegisteredTypeLibTest, ::testing::Values(0x0000, 0x0409),
                         [](const ::testing::TestParamInfo<LCID>& info) {
                             // The text ends the test's name in place of an index, so it must
                             // differ between the parameters and hold no spaces or punctuation.
                             return info.param == 0 ? std::string("Neutral")
                                                    : std::string("UsEnglish");
                         });

}  // namespace
}  // namespace kelvo::testing
