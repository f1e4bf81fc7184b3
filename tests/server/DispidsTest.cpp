// SPDX-License-Identifier: MIT
// The server's DISPIDs (Dispids.h) against the registered type library: each constant is the
// DISPID that the library gives its member's name, in its interface.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "Dispids.h"
#include "KelvoShellContext.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// One row of the table: a member's name, the interface to look it up in, and the value the
// server's constant has for it.
struct NamedDispid {
    // Held by address, since the IIDs are objects defined elsewhere; the test dereferences it
    // without a check, so no row may leave it null.
    const IID* iid;
    const wchar_t* name;
    DISPID dispId;
};

// The interface is part of the key because names repeat: Items and Invoke each belong to both
// _ShellMenuItem and _ShellMenu, with a constant for each. The check runs from this table to the
// library only, so a member without a row here goes unnoticed; a new DISPID needs its own row.
const NamedDispid kDispids[] = {
    {&IID__ShellContext, L"CopyClick", KELVO_DISPID_COPYCLICK},
    {&IID__ShellContext, L"CutClick", KELVO_DISPID_CUTCLICK},
    {&IID__ShellContext, L"DeleteClick", KELVO_DISPID_DELETECLICK},
    {&IID__ShellContext, L"PasteClick", KELVO_DISPID_PASTECLICK},
    {&IID__ShellContext, L"BurnCDClick", KELVO_DISPID_BURNCDCLICK},
    {&IID__ShellContext, L"NewTabClick", KELVO_DISPID_NEWTABCLICK},
    {&IID__ShellContext, L"ShellContextMenu", KELVO_DISPID_SHELLCONTEXTMENU},
    {&IID__ShellContext2, L"ShowMenu", KELVO_DISPID_SHOWMENU},
    {&IID__ShellContext2, L"ShowFolderMenu", KELVO_DISPID_SHOWFOLDERMENU},
    {&IID__ShellContext2, L"ChosenVerb", KELVO_DISPID_CHOSENVERB},
    {&IID__ShellContext2, L"ChosenText", KELVO_DISPID_CHOSENTEXT},
    {&IID__ShellContext2, L"ChosenHostItem", KELVO_DISPID_CHOSENHOSTITEM},
    {&IID__ShellMenuItem, L"Text", KELVO_DISPID_ITEM_TEXT},
    {&IID__ShellMenuItem, L"Verb", KELVO_DISPID_ITEM_VERB},
    {&IID__ShellMenuItem, L"HelpText", KELVO_DISPID_ITEM_HELPTEXT},
    {&IID__ShellMenuItem, L"IsSeparator", KELVO_DISPID_ITEM_ISSEPARATOR},
    {&IID__ShellMenuItem, L"Enabled", KELVO_DISPID_ITEM_ENABLED},
    {&IID__ShellMenuItem, L"Checked", KELVO_DISPID_ITEM_CHECKED},
    {&IID__ShellMenuItem, L"IsDefault", KELVO_DISPID_ITEM_ISDEFAULT},
    {&IID__ShellMenuItem, L"OwnerDrawn", KELVO_DISPID_ITEM_OWNERDRAWN},
    {&IID__ShellMenuItem, L"HostItem", KELVO_DISPID_ITEM_HOSTITEM},
    {&IID__ShellMenuItem, L"HasSubmenu", KELVO_DISPID_ITEM_HASSUBMENU},
    {&IID__ShellMenuItem, L"Items", KELVO_DISPID_ITEM_ITEMS},
    {&IID__ShellMenuItem, L"Picture", KELVO_DISPID_ITEM_PICTURE},
    {&IID__ShellMenuItem, L"Invoke", KELVO_DISPID_ITEM_INVOKE},
    {&IID__ShellMenuItems, L"Count", KELVO_DISPID_ITEMS_COUNT},
    {&IID__ShellMenuItems, L"Item", KELVO_DISPID_ITEMS_ITEM},
    {&IID__ShellMenuItems, L"_NewEnum", KELVO_DISPID_ITEMS_NEWENUM},
    {&IID__ShellMenu, L"Items", KELVO_DISPID_MENU_ITEMS},
    {&IID__ShellMenu, L"Invoke", KELVO_DISPID_MENU_INVOKE},
    {&IID__ShellContext3, L"GetMenu", KELVO_DISPID_GETMENU},
    {&IID__ShellContext3, L"GetFolderMenu", KELVO_DISPID_GETFOLDERMENU},
    {&IID__ShellContext3, L"InvokeVerb", KELVO_DISPID_INVOKEVERB},
    {&IID__ShellContext3, L"InvokeFolderVerb", KELVO_DISPID_INVOKEFOLDERVERB},
    {&DIID___ShellContext, L"MenuSelect", KELVO_DISPID_MENUSELECT},
    {&DIID___ShellContext, L"MenuClosed", KELVO_DISPID_MENUCLOSED},
    {&IID__IsolatedShellContext, L"Timeout", KELVO_DISPID_TIMEOUT},
    {&IID__IsolatedShellContext, L"ServerProcessId", KELVO_DISPID_SERVERPROCESSID},
};

TEST(DispidsTest, EachIsTheLibrarysDispidOfItsMember) {
    ComPtr<ITypeLib> library;
    // Asks the registry, not a file, so the library must be registered before this runs. The minor
    // version is a minimum: a request for 1.0 is met by a registered 1.2.
    ASSERT_EQ(LoadRegTypeLib(LIBID_KelvoShellContext, 1, 0, 0, &library), S_OK);
    for (const NamedDispid& expected : kDispids) {
        // Every row runs through the same assertions, so the trace is what tells which member
        // failed.
        SCOPED_TRACE(::testing::PrintToString(std::wstring(expected.name)));
        ComPtr<ITypeInfo> info;
        // A failed lookup ends the whole test, leaving later rows unchecked, because there would
        // be nothing to ask for the name.
        ASSERT_EQ(library->GetTypeInfoOfGuid(*expected.iid, &info), S_OK);
        // GetIDsOfNames takes a non-const string but only reads it, so the cast does not put the
        // literal at risk.
        LPOLESTR name = const_cast<LPOLESTR>(expected.name);
        DISPID read = DISPID_UNKNOWN;
        // With a count of 1 only the member's name is resolved; further names would be taken as
        // its parameters.
        ASSERT_EQ(info->GetIDsOfNames(&name, 1, &read), S_OK);
        // A mismatch is recorded and the loop goes on, so one run lists every wrong constant. For
        // CutClick both sides should be 0x68030001, the value the late-bound client test expects.
        EXPECT_EQ(read, expected.dispId);
    }
}

}  // namespace
}  // namespace kelvo::testing
