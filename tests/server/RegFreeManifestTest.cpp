// SPDX-License-Identifier: MIT
// The assembly manifest that the built DLL carries as RT_MANIFEST resource 1: read as XML, it
// names the class, ProgID, type library and interfaces of the IDL, the version of the DLL's
// version resource and this edition's processor architecture; and an activation context made
// from it finds each of them, and nothing else.
#include <gtest/gtest.h>
#include <msxml2.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <utility>
#include <vector>

#include "KelvoShellContext.h"
#include "ServerTestSupport.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// The assembly's processorArchitecture for the edition this test is built as.
constexpr const wchar_t* ExpectedArchitecture = sizeof(void*) == 8 ? L"amd64" : L"x86";

// The buffer holds 38 characters and the terminator: two braces, 32 hex digits and four hyphens.
// StringFromGUID2 writes the digits in upper case and the manifest's attributes are compared with
// this text exactly, so a GUID in lower case there fails the test.
std::wstring GuidText(const GUID& guid) {
    wchar_t text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

// The bytes of the DLL's RT_MANIFEST resource 1; empty when it has none.
std::string ManifestOfDll() {
    // The DLL is mapped as data only, so none of its code runs and its imports are not resolved.
    // The handle serves for the resource calls below, not for GetProcAddress.
    HMODULE module = LoadLibraryExW(ServerDllPath().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // A DLL that cannot be opened gives the same empty string as one without the resource, so the
    // caller's one check for empty covers both.
    if (module == nullptr) return {};
    std::string text;
    // RT_MANIFEST expands through MAKEINTRESOURCE, whose character type follows UNICODE; the
    // explicit W form fits FindResourceW in either build.
    if (HRSRC found =
            FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */)) {
        const DWORD size = SizeofResource(module, found);
        if (HGLOBAL loaded = LoadResource(module, found)) {
            // The resource is not null-terminated, so its size sets the end. The copy has to be
            // made before FreeLibrary, because LockResource points into the mapped module.
            text.assign(static_cast<const char*>(LockResource(loaded)), size);
        }
    }
    FreeLibrary(module);
    return text;
}

// The apartment is a member, so COM is ready before SetUp and outlives the interface pointers
// local to a test body. A failed assertion in SetUp keeps the body from running.
class RegFreeManifestTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(apartment_.Result(), S_OK); }
    Apartment apartment_;
};

TEST_F(RegFreeManifestTest, NamesWhatTheIdlAndTheVersionResourceSay) {
    const std::string manifest = ManifestOfDll();
    ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST resource 1";
    // This is the value the manifest's version attribute must equal, so changing the version in
    // only one of the two places fails the test.
    const std::wstring version = FileVersionOf(ServerDllPath());
    ASSERT_FALSE(version.empty()) << "no version resource";

    CLSID documentClass{};
    ASSERT_EQ(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &documentClass), S_OK);
    ComPtr<IXMLDOMDocument> document;
    // MinGW's msxml2.h declares no __uuidof for these interfaces: their IIDs come from libuuid.
    ASSERT_EQ(CoCreateInstance(documentClass, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(document.GetAddressOf())),
              S_OK);
    // The first call only measures. It is given the byte count, so the length includes no
    // terminator, and MB_ERR_INVALID_CHARS makes malformed UTF-8 return 0 instead of being
    // replaced silently. The second call can then do without the flag.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, manifest.data(),
                                           static_cast<int>(manifest.size()), nullptr, 0);
    ASSERT_GT(length, 0) << "the manifest is not UTF-8";
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, manifest.data(), static_cast<int>(manifest.size()), text.data(),
                        length);
    // loadXML takes text, not bytes: the declaration's encoding no longer applies.
    const size_t declarationEnd = text.find(L"?>");
    // Only a declaration at the very start is cut, with the two characters of its end mark: <?xml
    // version="1.0"?><assembly> becomes <assembly>. Text without one stays whole, even if a later
    // processing instruction contains the same end mark.
    if (text.compare(0, 5, L"<?xml") == 0 && declarationEnd != std::wstring::npos) {
        text.erase(0, declarationEnd + 2);
    }
    BSTR source = SysAllocString(text.c_str());
    VARIANT_BOOL parsed = VARIANT_FALSE;
    // EXPECT, not ASSERT: a fatal failure would return from the test before the BSTR is freed. The
    // parse result is asserted once that is done.
    EXPECT_EQ(document->loadXML(source, &parsed), S_OK);
    SysFreeString(source);
    ASSERT_EQ(parsed, VARIANT_TRUE) << "the manifest is not well-formed XML";

    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(&root), S_OK);
    OwnedBstr rootName, rootNamespace;
    root->get_nodeName(rootName.Receive());
    root->get_namespaceURI(rootNamespace.Receive());
    // nodeName is the qualified name, so a root written with a namespace prefix would not match,
    // even in the right namespace.
    EXPECT_EQ(rootName.Text(), L"assembly");
    EXPECT_EQ(rootNamespace.Text(), L"urn:schemas-microsoft-com:asm.v1");

    const std::wstring libid = GuidText(LIBID_KelvoShellContext);
    // How many elements of each name it holds: an external proxy/stub for each interface.
    const std::pair<const wchar_t*, LONG> counts[] = {{L"assemblyIdentity", 1},
                                                      {L"file", 1},
                                                      {L"comClass", 1},
                                                      {L"typelib", 1},
                                                      {L"comInterfaceExternalProxyStub", 6}};
    for (const auto& [element, expectedCount] : counts) {
        BSTR tag = SysAllocString(element);
        ComPtr<IXMLDOMNodeList> elements;
        EXPECT_EQ(document->getElementsByTagName(tag, &elements), S_OK);
        SysFreeString(tag);
        LONG count = 0;
        // With no list the count stays 0 and is reported as a mismatch, rather than a null pointer
        // being used.
        if (elements) elements->get_length(&count);
        EXPECT_EQ(count, expectedCount) << ::testing::PrintToString(std::wstring(element));
    }

    // The class of OLE Automation's own proxy/stub, which marshals an interface from its
    // description in a type library. That is why an interface element that names it carries a
    // tlbid too.
    const std::wstring automationProxy = L"{00020424-0000-0000-C000-000000000046}";
    // One attribute to look up and the exact text it must have. The value is a std::wstring
    // because GuidText returns a temporary, to which a plain pointer would dangle.
    struct Attribute {
        const wchar_t* element;
        LONG index;             // among the elements of that name
        const wchar_t* parent;  // the element it must stand in
        const wchar_t* name;
        std::wstring value;
    };
    // The index counts from 0 in document order, so the interface rows also fix the order of those
    // elements in the manifest: _ShellContext is 0 and _ShellMenuItem is 5. Moving one there means
    // renumbering here.
    const Attribute expected[] = {
        {L"assemblyIdentity", 0, L"assembly", L"type", L"win32"},
        {L"assemblyIdentity", 0, L"assembly", L"name", L"KelvoShellContext"},
        {L"assemblyIdentity", 0, L"assembly", L"version", version},
        {L"assemblyIdentity", 0, L"assembly", L"processorArchitecture", ExpectedArchitecture},
        {L"file", 0, L"assembly", L"name", L"KelvoShellContext.dll"},
        {L"comClass", 0, L"file", L"clsid", GuidText(CLSID_ShellContext)},
        {L"comClass", 0, L"file", L"threadingModel", L"Apartment"},
        {L"comClass", 0, L"file", L"progid", ProgId},
        {L"comClass", 0, L"file", L"tlbid", libid},
        {L"typelib", 0, L"file", L"tlbid", libid},
        {L"typelib", 0, L"file", L"version", L"1.1"},
        {L"typelib", 0, L"file", L"helpdir", L""},
        {L"comInterfaceExternalProxyStub", 0, L"assembly", L"iid", GuidText(IID__ShellContext)},
        {L"comInterfaceExternalProxyStub", 0, L"assembly", L"name", L"_ShellContext"},
        {L"comInterfaceExternalProxyStub", 0, L"assembly", L"tlbid", libid},
        {L"comInterfaceExternalProxyStub", 0, L"assembly", L"proxyStubClsid32", automationProxy},
        {L"comInterfaceExternalProxyStub", 1, L"assembly", L"iid", GuidText(IID__ShellContext2)},
        {L"comInterfaceExternalProxyStub", 1, L"assembly", L"name", L"_ShellContext2"},
        {L"comInterfaceExternalProxyStub", 1, L"assembly", L"tlbid", libid},
        {L"comInterfaceExternalProxyStub", 1, L"assembly", L"proxyStubClsid32", automationProxy},
        {L"comInterfaceExternalProxyStub", 2, L"assembly", L"iid", GuidText(IID__ShellContext3)},
        {L"comInterfaceExternalProxyStub", 2, L"assembly", L"name", L"_ShellContext3"},
        {L"comInterfaceExternalProxyStub", 3, L"assembly", L"iid", GuidText(IID__ShellMenu)},
        {L"comInterfaceExternalProxyStub", 3, L"assembly", L"name", L"_ShellMenu"},
        {L"comInterfaceExternalProxyStub", 4, L"assembly", L"iid", GuidText(IID__ShellMenuItems)},
        {L"comInterfaceExternalProxyStub", 4, L"assembly", L"name", L"_ShellMenuItems"},
        {L"comInterfaceExternalProxyStub", 5, L"assembly", L"iid", GuidText(IID__ShellMenuItem)},
        {L"comInterfaceExternalProxyStub", 5, L"assembly", L"name", L"_ShellMenuItem"},
    };
    for (const Attribute& attribute : expected) {
        // Names the row in any failure below, such as "comClass 0 clsid". It goes through
        // PrintToString because the text is wide and the trace is narrow.
        SCOPED_TRACE(::testing::PrintToString(std::wstring(attribute.element) + L" " +
                                              std::to_wstring(attribute.index) + L" " +
                                              attribute.name));
        BSTR tag = SysAllocString(attribute.element);
        ComPtr<IXMLDOMNodeList> elements;
        EXPECT_EQ(document->getElementsByTagName(tag, &elements), S_OK);
        SysFreeString(tag);
        ASSERT_TRUE(elements);
        LONG count = 0;
        elements->get_length(&count);
        // Index 5 needs at least six elements. Stopping here keeps get_item from being asked for
        // one past the end, which would leave the node null.
        ASSERT_GT(count, attribute.index) << "elements of this name";
        ComPtr<IXMLDOMNode> node;
        ASSERT_EQ(elements->get_item(attribute.index, &node), S_OK);
        ComPtr<IXMLDOMNode> parent;
        ASSERT_EQ(node->get_parentNode(&parent), S_OK);
        OwnedBstr parentName;
        parent->get_nodeName(parentName.Receive());
        // The immediate parent counts: a comClass or typelib has to stand directly in the file
        // element, since that is what ties it to the DLL.
        EXPECT_EQ(parentName.Text(), attribute.parent);
        ComPtr<IXMLDOMElement> element;
        // The list hands out plain nodes, while getAttribute belongs to the element interface.
        ASSERT_EQ(node->QueryInterface(IID_IXMLDOMElement,
                                       reinterpret_cast<void**>(element.GetAddressOf())),
                  S_OK);
        BSTR name = SysAllocString(attribute.name);
        VARIANT value;
        // Makes the VariantClear below valid even if getAttribute fails and writes nothing. From
        // here to the end of the loop the checks are EXPECTs, so the name and the value are freed
        // and the next row still runs.
        VariantInit(&value);
        EXPECT_EQ(element->getAttribute(name, &value), S_OK) << "no such attribute";
        SysFreeString(name);
        EXPECT_EQ(value.vt, VT_BSTR);
        EXPECT_EQ(value.vt == VT_BSTR ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal))
                                      : L"<none>",
                  attribute.value);
        VariantClear(&value);
    }
}

// What the system makes of the manifest: a context from resource 1 whose assembly is this one,
// holding the class, the ProgID, the library and both interfaces, and not a neighbouring GUID.
TEST_F(RegFreeManifestTest, AContextFromResourceOneFindsTheClassLibraryAndInterfaces) {
    HANDLE context = CreateContextFromDll(ServerDllPath());
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "CreateActCtxW: error " << GetLastError();
    ULONG_PTR cookie = 0;
    // The lookups below pass no context and so search the one active on this thread. After this
    // call the test uses only EXPECTs, so a failure cannot skip the deactivation at the end.
    ASSERT_TRUE(ActivateActCtx(context, &cookie));

    // Assemblies in a context are numbered from 1, and the first is the one whose manifest the
    // context was made from.
    DWORD assemblyIndex = 1;
    // The call fills in a structure followed by the strings it points to, all within this buffer,
    // so the vector must not be resized or released while they are read.
    std::vector<unsigned char> detail(4096);
    SIZE_T written = 0;
    EXPECT_TRUE(QueryActCtxW(0, context, &assemblyIndex,
                             AssemblyDetailedInformationInActivationContext, detail.data(),
                             detail.size(), &written));
    const auto* assembly =
        reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(detail.data());
    // A buffer that is too small also reports a size, the one needed, so the pointer is tested as
    // well. With no identity the string is empty and each search below fails with a readable
    // message.
    const std::wstring identity = written > 0 && assembly->lpAssemblyEncodedAssemblyIdentity
                                      ? assembly->lpAssemblyEncodedAssemblyIdentity
                                      : L"";
    // The encoded identity is a single string with its attributes in it, so each part is searched
    // for separately and their order does not matter. A 64-bit build looks for
    // processorArchitecture="amd64".
    for (const std::wstring& part :
         {std::wstring(L"KelvoShellContext"),
          L"version=\"" + FileVersionOf(ServerDllPath()) + L"\"",
          std::wstring(L"processorArchitecture=\"") + ExpectedArchitecture + L"\"",
          std::wstring(L"type=\"win32\"")}) {
        EXPECT_NE(identity.find(part), std::wstring::npos)
            << ::testing::PrintToString(part) << " in " << ::testing::PrintToString(identity);
    }

    GUID neighbour = CLSID_ShellContext;
    // Flipping the lowest bit of the last byte always gives a different GUID, 0x46 becoming 0x47
    // for instance, so a match on anything less than all 16 bytes would show.
    neighbour.Data4[7] ^= 1;
    struct GuidSection {
        const char* what;
        ULONG section;
        const GUID* guid;
        bool found;
    };
    // The entries expected to be absent matter as much as the others: without them a lookup that
    // succeeded for every key would pass.
    const GuidSection guids[] = {
        {"the class", ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, &CLSID_ShellContext, true},
        {"another class", ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, &neighbour, false},
        {"the library", ACTIVATION_CONTEXT_SECTION_COM_TYPE_LIBRARY_REDIRECTION,
         &LIBID_KelvoShellContext, true},
        {"the 1.0 interface", ACTIVATION_CONTEXT_SECTION_COM_INTERFACE_REDIRECTION,
         &IID__ShellContext, true},
        {"the 1.1 interface", ACTIVATION_CONTEXT_SECTION_COM_INTERFACE_REDIRECTION,
         &IID__ShellContext2, true},
        {"IUnknown", ACTIVATION_CONTEXT_SECTION_COM_INTERFACE_REDIRECTION, &IID_IUnknown, false},
    };
    for (const GuidSection& entry : guids) {
        ACTCTX_SECTION_KEYED_DATA data{};
        // The size must be set before the call, which otherwise fails; the entries expected to be
        // absent would then pass for the wrong reason.
        data.cbSize = sizeof(data);
        // Flags of 0 ask for no context handle in the result, so there is nothing to release after
        // each lookup. The comparison with FALSE turns the BOOL into a bool that can be compared
        // with the expectation.
        EXPECT_EQ(FindActCtxSectionGuid(0, nullptr, entry.section, entry.guid, &data) != FALSE,
                  entry.found)
            << entry.what;
    }
    // The ProgID section is keyed by string, hence the other function. The first pair spells out
    // its type so that the braced list has one to deduce; the second converts to it.
    for (const auto& [name, found] :
         {std::pair<const wchar_t*, bool>{ProgId, true}, {L"KelvoShellContext.Other", false}}) {
        ACTCTX_SECTION_KEYED_DATA data{};
        data.cbSize = sizeof(data);
        EXPECT_EQ(
            FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_COM_PROGID_REDIRECTION,
                                     name, &data) != FALSE,
            found)
            << ::testing::PrintToString(std::wstring(name));
    }

    // The context is taken off the thread with the cookie from its activation before the handle's
    // reference is given up.
    DeactivateActCtx(0, cookie);
    ReleaseActCtx(context);
}

}  // namespace
}  // namespace kelvo::testing
