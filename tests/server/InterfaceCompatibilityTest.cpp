// SPDX-License-Identifier: MIT
// The older interfaces in this DLL's type library against the same interfaces in the earlier
// releases' DLLs (taken from their packages, kept as test data): _ShellContext against 1.0's and
// 1.1's, _ShellContext2 against 1.1's. Every attribute and every member a caller binds to, in
// both the v-table and the dispatch view, is the same, so that a 1.0 or 1.1 client, early- or
// late-bound, finds exactly what it was built against.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "KelvoShellContext.h"
#include "ServerTestSupport.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

std::string GuidText(const GUID& guid) {
    wchar_t text[39] = {};
    StringFromGUID2(guid, text, 39);
    return Narrow(text);
}

std::string NameOf(ITypeInfo* info, MEMBERID member = MEMBERID_NIL) {
    OwnedBstr name;
    if (FAILED(info->GetDocumentation(member, name.Receive(), nullptr, nullptr, nullptr))) {
        return "<no name>";
    }
    return Narrow(name.Text());
}

// A type as text, down through pointers and arrays to the type a user-defined one names.
std::string TypeText(ITypeInfo* info, const TYPEDESC& type) {
    std::ostringstream text;
    text << "vt" << type.vt;
    if ((type.vt == VT_PTR || type.vt == VT_SAFEARRAY) && type.lptdesc != nullptr) {
        text << ">" << TypeText(info, *type.lptdesc);
    } else if (type.vt == VT_USERDEFINED) {
        ComPtr<ITypeInfo> named;
        text << ">"
             << (SUCCEEDED(info->GetRefTypeInfo(type.hreftype, &named)) ? NameOf(named.Get())
                                                                        : "<unresolved>");
    }
    return text.str();
}

// What a caller binds to in one view of an interface, a line each: the type's attributes, what
// it derives from, and each function with its slot, DISPID, kind, return type, parameters and
// names. Two interfaces with the same lines are the same to every caller.
std::vector<std::string> Describe(ITypeInfo* info) {
    std::vector<std::string> lines;
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) return {"<no type attributes>"};
    std::ostringstream type;
    type << NameOf(info) << " " << GuidText(attributes->guid)
         << " typekind=" << attributes->typekind << " flags=0x" << std::hex
         << attributes->wTypeFlags << std::dec << " version=" << attributes->wMajorVerNum << "."
         << attributes->wMinorVerNum << " cFuncs=" << attributes->cFuncs
         << " cVars=" << attributes->cVars << " cImplTypes=" << attributes->cImplTypes
         << " cbSizeVft=" << attributes->cbSizeVft
         << " cbSizeInstance=" << attributes->cbSizeInstance
         << " cbAlignment=" << attributes->cbAlignment;
    lines.push_back(type.str());
    const WORD functionCount = attributes->cFuncs;
    const WORD implementedCount = attributes->cImplTypes;
    info->ReleaseTypeAttr(attributes);

    for (UINT i = 0; i < implementedCount; ++i) {
        HREFTYPE reference = 0;
        ComPtr<ITypeInfo> base;
        INT flags = 0;
        std::ostringstream line;
        line << "implements " << i << ": ";
        if (SUCCEEDED(info->GetRefTypeOfImplType(i, &reference)) &&
            SUCCEEDED(info->GetRefTypeInfo(reference, &base)) &&
            SUCCEEDED(info->GetImplTypeFlags(i, &flags))) {
            TYPEATTR* baseAttributes = nullptr;
            base->GetTypeAttr(&baseAttributes);
            line << NameOf(base.Get()) << " "
                 << (baseAttributes ? GuidText(baseAttributes->guid) : "<no guid>")
                 << " flags=" << flags;
            if (baseAttributes) base->ReleaseTypeAttr(baseAttributes);
        } else {
            line << "<unresolved>";
        }
        lines.push_back(line.str());
    }

    for (UINT i = 0; i < functionCount; ++i) {
        FUNCDESC* function = nullptr;
        if (FAILED(info->GetFuncDesc(i, &function))) {
            lines.push_back("function " + std::to_string(i) + ": <none>");
            continue;
        }
        std::ostringstream line;
        line << "function " << i << ": memid=0x" << std::hex << function->memid << std::dec
             << " funckind=" << function->funckind << " invkind=" << function->invkind
             << " callconv=" << function->callconv << " oVft=" << function->oVft << " flags=0x"
             << std::hex << function->wFuncFlags << std::dec << " cParams=" << function->cParams
             << " cParamsOpt=" << function->cParamsOpt << " cScodes=" << function->cScodes
             << " returns=" << TypeText(info, function->elemdescFunc.tdesc);
        for (SHORT p = 0; p < function->cParams; ++p) {
            const ELEMDESC& parameter = function->lprgelemdescParam[p];
            line << " (" << TypeText(info, parameter.tdesc) << " flags=0x" << std::hex
                 << parameter.paramdesc.wParamFlags << std::dec << ")";
        }
        BSTR names[16] = {};
        UINT count = 0;
        line << " names=";
        if (SUCCEEDED(info->GetNames(function->memid, names, 16, &count))) {
            for (UINT n = 0; n < count; ++n) {
                line << (n ? "," : "") << (names[n] ? Narrow(names[n]) : "");
                SysFreeString(names[n]);
            }
        }
        lines.push_back(line.str());
        info->ReleaseFuncDesc(function);
    }
    return lines;
}

// A library loaded from a DLL's resource, registering nothing.
ComPtr<ITypeLib> LibraryOf(const std::wstring& dll) {
    ComPtr<ITypeLib> library;
    EXPECT_EQ(LoadTypeLibEx(dll.c_str(), REGKIND_NONE, &library), S_OK)
        << ::testing::PrintToString(dll);
    return library;
}

std::wstring WindowsPath(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

enum class View { Vtable, Dispatch };

// An interface of a library in the view asked for: the dispatch view is the one the library gives
// by the IID, the v-table view the dual interface's other half.
ComPtr<ITypeInfo> InterfaceOf(ITypeLib* library, const IID& iid, View view) {
    ComPtr<ITypeInfo> dispatchView;
    EXPECT_EQ(library->GetTypeInfoOfGuid(iid, &dispatchView), S_OK);
    if (!dispatchView || view == View::Dispatch) return dispatchView;
    HREFTYPE vtableType = 0;
    ComPtr<ITypeInfo> vtableView;
    EXPECT_EQ(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableType), S_OK);
    EXPECT_EQ(dispatchView->GetRefTypeInfo(vtableType, &vtableView), S_OK);
    return vtableView;
}

// An earlier release's DLL and the version of its library.
struct Release {
    const char* name;
    const wchar_t* dll;
    WORD major;
    WORD minor;
};
const Release Release10{"1.0", KELVO_DLL_1_0, 1, 0};
const Release Release11{"1.1", KELVO_DLL_1_1, 1, 1};

// The earlier releases' libraries and this one's, each loaded from its DLL.
class LibrariesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(apartment_.Result(), S_OK); }

    static void ExpectVersion(ITypeLib* library, WORD major, WORD minor) {
        TLIBATTR* attributes = nullptr;
        ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
        EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_KelvoShellContext));
        EXPECT_EQ(attributes->wMajorVerNum, major);
        EXPECT_EQ(attributes->wMinorVerNum, minor);
        library->ReleaseTLibAttr(attributes);
    }

    Apartment apartment_;
};

// The libraries are what they claim: the 1.0 and 1.1 releases' and this one's, 1.2.
TEST_F(LibrariesTest, AreVersionsOneZeroOneOneAndOneTwo) {
    for (const Release& release : {Release10, Release11}) {
        SCOPED_TRACE(release.name);
        const ComPtr<ITypeLib> library = LibraryOf(WindowsPath(release.dll));
        ASSERT_TRUE(library);
        ExpectVersion(library.Get(), release.major, release.minor);
    }
    const ComPtr<ITypeLib> current = LibraryOf(ServerDllPath());
    ASSERT_TRUE(current);
    ExpectVersion(current.Get(), 1, 2);
}

// One interface of an earlier release, in one view, against this library's.
struct CompatibilityCase {
    const char* label;
    Release release;
    const IID* iid;
    // The interface's own members: with the type's line and the one of what it derives from, the
    // least a description has, so that an empty or cut one cannot pass as equal.
    size_t ownMembers;
    View view;
};

class InterfaceCompatibilityTest : public LibrariesTest,
                                   public ::testing::WithParamInterface<CompatibilityCase> {};

TEST_P(InterfaceCompatibilityTest, IsTheSameMemberByMember) {
    const CompatibilityCase& c = GetParam();
    const ComPtr<ITypeLib> former = LibraryOf(WindowsPath(c.release.dll));
    const ComPtr<ITypeLib> current = LibraryOf(ServerDllPath());
    ASSERT_TRUE(former && current);
    const ComPtr<ITypeInfo> formerInfo = InterfaceOf(former.Get(), *c.iid, c.view);
    const ComPtr<ITypeInfo> currentInfo = InterfaceOf(current.Get(), *c.iid, c.view);
    ASSERT_TRUE(formerInfo && currentInfo);
    const std::vector<std::string> expected = Describe(formerInfo.Get());
    const std::vector<std::string> actual = Describe(currentInfo.Get());
    ASSERT_GE(expected.size(), 1u + 1u + c.ownMembers);
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        EXPECT_EQ(i < actual.size() ? actual[i] : "<missing>",
                  i < expected.size() ? expected[i] : "<none in the earlier release>")
            << "line " << i;
    }
}

// _ShellContext has thirteen members of its own, _ShellContext2 five (the dispatch view adds
// what each derives from).
const CompatibilityCase kCompatibilityCases[] = {
    {"ShellContextOf10Vtable", Release10, &IID__ShellContext, 13, View::Vtable},
    {"ShellContextOf10Dispatch", Release10, &IID__ShellContext, 13, View::Dispatch},
    {"ShellContextOf11Vtable", Release11, &IID__ShellContext, 13, View::Vtable},
    {"ShellContextOf11Dispatch", Release11, &IID__ShellContext, 13, View::Dispatch},
    {"ShellContext2Of11Vtable", Release11, &IID__ShellContext2, 5, View::Vtable},
    {"ShellContext2Of11Dispatch", Release11, &IID__ShellContext2, 5, View::Dispatch},
};

INSTANTIATE_TEST_SUITE_P(EarlierReleases, InterfaceCompatibilityTest,
                         ::testing::ValuesIn(kCompatibilityCases),
                         [](const ::testing::TestParamInfo<CompatibilityCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
}  // namespace kelvo::testing
