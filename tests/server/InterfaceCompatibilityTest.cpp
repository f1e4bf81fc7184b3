// SPDX-License-Identifier: MIT
// _ShellContext in this DLL's type library against the same interface in the 1.0 release's DLL
// (taken from its package, kept as test data): every attribute and every member a caller binds
// to, in both the v-table and the dispatch view, is the same, so that a 1.0 client, early- or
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

std::wstring FormerDllPath() {
    std::wstring path = KELVO_FORMER_DLL;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

enum class View { Vtable, Dispatch };

// _ShellContext of a library in the view asked for: the dispatch view is the one the library
// gives by the IID, the v-table view the dual interface's other half.
ComPtr<ITypeInfo> ShellContextOf(ITypeLib* library, View view) {
    ComPtr<ITypeInfo> dispatchView;
    EXPECT_EQ(library->GetTypeInfoOfGuid(IID__ShellContext, &dispatchView), S_OK);
    if (!dispatchView || view == View::Dispatch) return dispatchView;
    HREFTYPE vtableType = 0;
    ComPtr<ITypeInfo> vtableView;
    EXPECT_EQ(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableType), S_OK);
    EXPECT_EQ(dispatchView->GetRefTypeInfo(vtableType, &vtableView), S_OK);
    return vtableView;
}

// Both libraries, each loaded from its DLL.
class LibrariesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(apartment_.Result(), S_OK);
        former_ = LibraryOf(FormerDllPath());
        current_ = LibraryOf(ServerDllPath());
        ASSERT_TRUE(former_ && current_);
    }

    static void ExpectVersion(ITypeLib* library, WORD major, WORD minor) {
        TLIBATTR* attributes = nullptr;
        ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
        EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_KelvoShellContext));
        EXPECT_EQ(attributes->wMajorVerNum, major);
        EXPECT_EQ(attributes->wMinorVerNum, minor);
        library->ReleaseTLibAttr(attributes);
    }

    Apartment apartment_;
    ComPtr<ITypeLib> former_;
    ComPtr<ITypeLib> current_;
};

class InterfaceCompatibilityTest : public LibrariesTest,
                                   public ::testing::WithParamInterface<View> {};

// The two are what they claim: the 1.0 release's library and this one's, 1.1.
TEST_F(LibrariesTest, AreVersionOneZeroAndOneOne) {
    ExpectVersion(former_.Get(), 1, 0);
    ExpectVersion(current_.Get(), 1, 1);
}

TEST_P(InterfaceCompatibilityTest, ShellContextIsTheSameMemberByMember) {
    const ComPtr<ITypeInfo> formerInfo = ShellContextOf(former_.Get(), GetParam());
    const ComPtr<ITypeInfo> currentInfo = ShellContextOf(current_.Get(), GetParam());
    ASSERT_TRUE(formerInfo && currentInfo);
    const std::vector<std::string> expected = Describe(formerInfo.Get());
    const std::vector<std::string> actual = Describe(currentInfo.Get());
    // The 1.0 interface has its thirteen members in either view (the dispatch one adds
    // IDispatch's seven), so an empty or cut description cannot pass as equal.
    ASSERT_GE(expected.size(), 1u + 1u + 13u);
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        EXPECT_EQ(i < actual.size() ? actual[i] : "<missing>",
                  i < expected.size() ? expected[i] : "<none in 1.0>")
            << "line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Views, InterfaceCompatibilityTest,
                         ::testing::Values(View::Vtable, View::Dispatch),
                         [](const ::testing::TestParamInfo<View>& info) {
                             return info.param == View::Vtable ? std::string("Vtable")
                                                               : std::string("Dispatch");
                         });

}  // namespace
}  // namespace kelvo::testing
