// SPDX-License-Identifier: MIT
// A client whose only thread is in the multithreaded apartment (PowerShell 7, a .NET console
// program) using 1.2's kept menu: the object and every menu object it hands out live in COM's
// host apartment and reach the client through the type library's proxies, which need each
// interface's registration (ProxyStubClsid and TypeLib under Interface\{IID}). The items are
// walked as For Each walks them, every property read, "&Copy" invoked, and Delete by verb.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "DialogDriver.h"
#include "KelvoShellContext.h"
#include "ServerTestSupport.h"
#include "ShellMenuSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

bool IsProxy(IUnknown* object) {
    ComPtr<IMarshal> marshal;
    ComPtr<IUnknown> unknown(object);
    return SUCCEEDED(unknown.As(&marshal)) &&
           ModuleFileOf(VtableOf(object)).find(L"KelvoShellContext") == std::wstring::npos;
}

TEST(MtaShellMenuTest, GetMenuWalkAndCopyThroughTheProxies) {
    Apartment apartment(COINIT_MULTITHREADED);
    ASSERT_EQ(apartment.Result(), S_OK);
    TempFolder folder;
    const std::vector<std::wstring> files = {folder.AddFile(L"a.txt", "a"),
                                             folder.AddFile(L"b.txt", "b")};

    ComPtr<_ShellContext3> object;
    ASSERT_EQ(CoCreateInstance(ClassIdOf(ProgId), nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&object)),
              S_OK)
        << "E_NOINTERFACE (0x80004002) here: _ShellContext3 has no proxy registration";
    EXPECT_TRUE(IsProxy(object.Get())) << "a proxy, not the object itself";

    ComPtr<_ShellMenu> menu;
    ASSERT_EQ(GetMenu(object.Get(), Variant::StringArray(files, 0), smoNewTab,
                      Variant::String(L"Copy &path"), &menu),
              S_OK)
        << TakeErrorDescription();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(IsProxy(menu.Get()));
    ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
    ASSERT_TRUE(items);
    EXPECT_TRUE(IsProxy(items.Get()));

    // For Each: _NewEnum, then Next one at a time.
    ComPtr<IUnknown> enumerator;
    ASSERT_EQ(items->get__NewEnum(&enumerator), S_OK);
    ComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(enumerator.As(&walk), S_OK);
    std::vector<MenuItemRecord> walked;
    ComPtr<_ShellMenuItem> copy;
    for (;;) {
        Variant next;
        ULONG fetched = 0;
        if (walk->Next(1, next.Get(), &fetched) != S_OK) break;
        ASSERT_EQ(fetched, 1u);
        ASSERT_EQ(next.Value().vt, VT_DISPATCH);
        ComPtr<_ShellMenuItem> item;
        ASSERT_EQ(next.Value().pdispVal->QueryInterface(IID_PPV_ARGS(&item)), S_OK);
        walked.push_back(ReadItem(item.Get()));
        ComPtr<IPictureDisp> picture;
        EXPECT_EQ(item->get_Picture(&picture), S_OK);
        if (walked.back().text == L"&Copy") copy = item;
    }
    EXPECT_EQ(walked, ReadItems(items.Get())) << "For Each and Item(i) agree";
    const std::vector<std::wstring> expectedTop = {L"Open in New &Tab", L"Copy &path", L"",
                                                   L"&Select", L"&Open", L""};
    const std::vector<std::wstring> texts = TextsOf(walked);
    ASSERT_GE(texts.size(), expectedTop.size());
    EXPECT_EQ(std::vector<std::wstring>(texts.begin(), texts.begin() + 6), expectedTop);
    ASSERT_TRUE(copy) << "no \"&Copy\" item";
    EXPECT_EQ(walked.at(1).hostItem, 1);

    EXPECT_EQ(copy->Invoke(Variant::Missing().Value()), S_OK) << TakeErrorDescription();
    VARIANT_BOOL copied = VARIANT_FALSE;
    EXPECT_EQ(object->get_CopyClick(&copied), S_OK);
    EXPECT_EQ(copied, VARIANT_TRUE);
    EXPECT_EQ(ChosenVerb(object.Get()), L"copy");
    EXPECT_EQ(ChosenText(object.Get()), L"&Copy");
    // The clipboard is not checked: COM's host apartment is made with CoInitialize, not
    // OleInitialize, so the shell's OleSetClipboard fails there and Wine's Copy leaves nothing
    // on it (seen: no format on the clipboard for any thread of the process).

    // The menu's Invoke by verb, and with its own item passed back through the proxy (COM
    // hands the object itself back to its apartment, so it is known as this menu's).
    for (const Variant& item : {Variant::String(L"copy"), DispatchVariant(copy.Get())}) {
        EXPECT_EQ(object->put_CopyClick(VARIANT_FALSE), S_OK);
        EXPECT_EQ(menu->Invoke(item.Value(), Variant::Missing().Value()), S_OK)
            << TakeErrorDescription();
        EXPECT_EQ(object->get_CopyClick(&copied), S_OK);
        EXPECT_EQ(copied, VARIANT_TRUE);
        EXPECT_EQ(ChosenText(object.Get()), L"&Copy");
    }

    // A command whose effect shows: Delete by verb through the proxy, its confirmation (shown by
    // the host apartment's thread, in this process) answered.
    const std::wstring doomed = folder.AddFile(L"c.txt", "c");
    DialogDriver confirmation(std::chrono::seconds(15), IDYES);
    BSTR verb = SysAllocString(L"delete");
    EXPECT_EQ(object->InvokeVerb(Variant::String(doomed).Value(), verb, Variant::Missing().Value(),
                                 smoNone),
              S_OK)
        << TakeErrorDescription();
    SysFreeString(verb);
    EXPECT_TRUE(confirmation.Finish().found) << "no confirmation";
    EXPECT_EQ(GetFileAttributesW(doomed.c_str()), INVALID_FILE_ATTRIBUTES) << "the file is gone";
    VARIANT_BOOL deleted = VARIANT_FALSE;
    EXPECT_EQ(object->get_DeleteClick(&deleted), S_OK);
    EXPECT_EQ(deleted, VARIANT_TRUE);
}

}  // namespace
}  // namespace kelvo::testing
