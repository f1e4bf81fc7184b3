// SPDX-License-Identifier: MIT
// GetMenu and GetFolderMenu through the registered server, with the real shell: the kept menu
// holds, item by item, what ShowMenu and ShowFolderMenu show for the same arguments (read from the
// shown menu while it is up), nothing is shown while it is built, and invoking its items carries
// out exactly what choosing them in the shown menu does.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "KelvoShellContext.h"
#include "MenuDriver.h"
#include "ServerTestSupport.h"
#include "ShellMenuSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// The verbs Wine's handlers give their items (the item handler's canonical verbs, the folder
// handler's "paste" and "properties"); every other item, the component's and the host's included,
// has none.
std::wstring WineVerbOf(const std::wstring& text, bool folderMenu) {
    // Looked up by the exact text, ampersand and letter case included. Two texts share one verb:
    // both "&Select" and "&Open" give "open".
    static const std::map<std::wstring, std::wstring> itemVerbs = {
        {L"&Select", L"open"},      {L"&Open", L"open"},     {L"C&ut", L"cut"},
        {L"&Copy", L"copy"},        {L"Create &Link", L"link"}, {L"&Delete", L"delete"},
        {L"&Properties", L"properties"}, {L"&Rename", L"rename"},
    };
    static const std::map<std::wstring, std::wstring> folderVerbs = {
        {L"Paste", L"paste"}, {L"Properties", L"properties"}};
    // The two menus spell their items differently: "Properties" is found in the folder's table
    // alone, "&Properties" in the items' table alone. With the wrong table an expected verb would
    // come out empty.
    const auto& verbs = folderMenu ? folderVerbs : itemVerbs;
    const auto found = verbs.find(text);
    // A text in neither table is not an error here but the expectation of an empty verb. An item
    // added to the tables' menus with a verb of its own therefore fails the comparison until its
    // text is entered above.
    return found == verbs.end() ? L"" : found->second;
}

// Builds on the fixture's object, folder and two files. Kept reports a refusal with EXPECT,
// because ASSERT cannot be used in a function that returns a value, so the calling test goes on
// and has to check the pointer itself before using it.
class GetMenuTest : public TwoFilesTest {
  protected:
    // The kept menu of the arguments; null and a failure when it is refused.
    ComPtr<_ShellMenu> Kept(const Variant& paths, LONG options = 0,
                            const Variant& hostItems = Variant::Missing()) {
        ComPtr<_ShellMenu> menu;
        EXPECT_EQ(GetMenu(object_.Get(), paths, options, hostItems, &menu), S_OK)
            << TakeErrorDescription();
        EXPECT_TRUE(menu);
        return menu;
    }
};

// An action for MenuDriver: reads the shown menu's items, then dismisses it.
MenuDriver::Action ReadThenDismiss(std::vector<MenuItemRecord>* shown) {
    // The action keeps just the pointer, so the vector must outlive the driver that runs it. The
    // items are copied into records before the dismissal, and the records can be compared once the
    // menu is gone.
    return [shown](const OpenMenu& menu) {
        *shown = ReadShownItems(menu.menu);
        return MenuDriver::Dismiss()(menu);
    };
}

// Builds the kept menu and reads it first, then shows the menu for equal arguments while a driver
// reads and dismisses it, and compares the two lists. The texts that must be there or absent guard
// against both lists being wrong in the same way.
TEST_F(GetMenuTest, TheKeptMenuHoldsWhatTheShownMenuShowsItemByItem) {
    struct MenuCase {
        const char* name;
        bool folderMenu;  // GetFolderMenu / ShowFolderMenu of the test's folder
        LONG options;
        // A function rather than a value, so that each call gets a Variant of its own. The
        // temporary lives until the end of the full expression, which covers the call that its
        // Value() is passed to.
        std::function<Variant()> hostItems;
        // Expectations of the case beyond the comparison: texts that must be there, or absent.
        std::vector<std::wstring> present;
        std::vector<std::wstring> absent;
    };
    // The plain case pins down what is absent without options: no "&Rename" and no "Open in New
    // &Tab". Later cases ask for these by option and expect them in the list. An empty list of
    // texts checks nothing.
    const MenuCase cases[] = {
        {"plain", false, 0, [] { return Variant::Missing(); }, {L"&Select", L"&Copy"},
         {L"&Rename", L"Open in New &Tab"}},
        {"the component's fixed items", false, smoNewTab | smoBurn,
         [] { return Variant::Missing(); }, {L"Open in New &Tab", L"&Burn to CD/DVD"}, {}},
        {"host items, an empty one keeping its place", false, 0,
         [] { return Variant::StringArray({L"Copy &path", L"", L"Open &terminal here"}, 0); },
         {L"Copy &path", L"Open &terminal here"}, {}},
        {"rename asked for", false, smoRename, [] { return Variant::Missing(); }, {L"&Rename"},
         {}},
        {"explore", false, smoExplore, [] { return Variant::Missing(); }, {L"&Open"},
         {L"&Select"}},
        {"extended verbs", false, smoExtendedVerbs, [] { return Variant::Missing(); },
         {L"&Copy"}, {}},
        {"everything at once", false, smoNewTab | smoBurn | smoRename,
         [] { return Variant::String(L"Copy &path"); },
         {L"Open in New &Tab", L"Copy &path", L"&Rename"}, {}},
        {"the folder's own menu", true, 0, [] { return Variant::Missing(); }, {L"Paste"},
         {L"&Copy"}},
        {"the folder's own menu with fixed and host items", true, smoNewTab,
         [] { return Variant::String(L"Open &terminal here"); },
         {L"Open in New &Tab", L"Open &terminal here", L"Paste"}, {}},
    };
    const Variant paths = Variant::StringArray({first_, second_}, 0);
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<_ShellMenu> menu;
        if (c.folderMenu) {
            // The string belongs to the test, which frees it after the call. The check between is
            // an EXPECT, so a failure still reaches SysFreeString, where an ASSERT would return
            // and leak it.
            BSTR path = SysAllocString(folder_.Path().c_str());
            EXPECT_EQ(object_->GetFolderMenu(path, static_cast<ShellMenuOptions>(c.options),
                                             c.hostItems().Value(), &menu),
                      S_OK)
                << TakeErrorDescription();
            SysFreeString(path);
        } else {
            EXPECT_EQ(GetMenu(object_.Get(), paths, c.options, c.hostItems(), &menu), S_OK)
                << TakeErrorDescription();
        }
        // A null menu would be dereferenced next. ASSERT leaves the whole test, so the cases after
        // this one do not run.
        ASSERT_TRUE(menu);
        const std::vector<MenuItemRecord> kept = ReadItems(ItemsOf(menu.Get()).Get());

        // Declared before the driver, and so destroyed after it: the driver's action writes
        // through a pointer to this vector.
        std::vector<MenuItemRecord> shown;
        // The driver has to exist before the menu is shown, since the menu is read and dismissed
        // while it is up.
        MenuDriver driver(ReadThenDismiss(&shown));
        if (c.folderMenu) {
            BSTR path = SysAllocString(folder_.Path().c_str());
            EXPECT_EQ(object_->ShowFolderMenu(path, 300, 300, Owner().Value(),
                                              static_cast<ShellMenuOptions>(c.options),
                                              c.hostItems().Value()),
                      S_OK);
            SysFreeString(path);
        } else {
            EXPECT_EQ(object_->ShowMenu(paths.Value(), 300, 300, Owner().Value(),
                                        static_cast<ShellMenuOptions>(c.options),
                                        c.hostItems().Value()),
                      S_OK);
        }
        driver.Finish();
        PumpThreadMessages();
        // Without this check a menu that never came up would leave the vector empty and be
        // reported as a difference in the items.
        ASSERT_TRUE(driver.Seen()) << "no menu appeared";

        // AsShown reduces the kept records to what can be read from a shown menu. Compared as they
        // are, "&Copy" would differ by its verb alone. The vectors' equality covers the number of
        // items and their order too.
        EXPECT_EQ(AsShown(kept), shown) << "texts, states, default and order";
        const std::vector<std::wstring> keptTexts = TextsOf(kept);
        for (const std::wstring& text : c.present) {
            EXPECT_NE(std::find(keptTexts.begin(), keptTexts.end(), text), keptTexts.end())
                << "no \"" << std::string(text.begin(), text.end()) << "\"";
        }
        for (const std::wstring& text : c.absent) {
            EXPECT_EQ(std::find(keptTexts.begin(), keptTexts.end(), text), keptTexts.end())
                << "\"" << std::string(text.begin(), text.end()) << "\" is there";
        }
        // The verbs and host items, which the shown menu does not tell.
        const Variant hostItems = c.hostItems();
        for (const MenuItemRecord& item : kept) {
            EXPECT_EQ(item.verb, item.separator ? L"" : WineVerbOf(item.text, c.folderMenu))
                << ::testing::PrintToString(item);
            // Zero stands for an item that is not the host's, so the shell's items, the
            // component's and the separators are checked for it as well.
            LONG expectedHostItem = 0;
            if (item.text == L"Copy &path") expectedHostItem = 1;
            if (item.text == L"Open &terminal here") {
                // The number is the place in the host's list, counted from 1. Given as a single
                // string the item is 1; in the array of "Copy &path", an empty text and this one
                // it is 3, because the empty one still takes place 2.
                expectedHostItem = hostItems.Value().vt == VT_BSTR ? 1 : 3;
            }
            EXPECT_EQ(item.hostItem, expectedHostItem) << ::testing::PrintToString(item);
        }
    }
}

// Compares with a list written out here, not with another menu of the component's, so a change
// that alters kept and shown menus alike is still noticed.
TEST_F(GetMenuTest, TheMenuOfTwoFilesWithEveryAddedItemReadsInFull) {
    ComPtr<_ShellMenu> menu = Kept(Variant::StringArray({first_, second_}, 0), smoNewTab | smoBurn,
                                   Variant::VariantArray({L"Copy &path"}, 0));
    ASSERT_TRUE(menu);
    // The component's separator carries no state; Wine's handler inserts its own disabled.
    MenuItemRecord separator;
    separator.separator = true;
    separator.enabled = true;
    MenuItemRecord shellSeparator;
    // Its enabled member is left as the record's default, in contrast to the separator above. The
    // two must stay distinct, as the comparison takes the state into account.
    shellSeparator.separator = true;
    auto item = [](const wchar_t* text, const wchar_t* verb, bool isDefault = false,
                   LONG hostItem = 0) {
        MenuItemRecord record;
        record.text = text;
        record.verb = verb;
        record.enabled = true;
        record.isDefault = isDefault;
        record.hostItem = hostItem;
        return record;
    };
    // The order is the component's fixed items, the host's item, the component's separator, then
    // the shell's items. "&Select" is the one default, and "&Rename" is missing because smoRename
    // was not asked for.
    const std::vector<MenuItemRecord> expected = {
        item(L"Open in New &Tab", L""), item(L"&Burn to CD/DVD", L""),
        item(L"Copy &path", L"", false, 1), separator,
        item(L"&Select", L"open", true), item(L"&Open", L"open"), shellSeparator,
        item(L"C&ut", L"cut"), item(L"&Copy", L"copy"), shellSeparator,
        item(L"Create &Link", L"link"), item(L"&Delete", L"delete"), shellSeparator,
        item(L"&Properties", L"properties"),
    };
    EXPECT_EQ(ReadItems(ItemsOf(menu.Get()).Get()), expected);
}

TEST_F(GetMenuTest, BuildingTheMenuShowsNothingAndAnEmptyListGivesAnEmptyMenu) {
    {
        // The driver dismisses a menu if one does appear, so that the failure is reported by the
        // check on Seen instead of leaving a menu open.
        MenuDriver driver(MenuDriver::Dismiss(), 1000);
        ComPtr<_ShellMenu> menu = Kept(Variant::String(first_), smoNewTab);
        ASSERT_TRUE(menu);
        driver.Finish();
        EXPECT_FALSE(driver.Seen()) << "GetMenu showed a menu";
        LONG count = 0;
        EXPECT_EQ(ItemsOf(menu.Get())->get_Count(&count), S_OK);
        EXPECT_GT(count, 5);
    }
    // Three forms of naming no file: an empty string, an array without elements, and an array
    // whose elements are all empty.
    const Variant empties[] = {Variant::String(L""), Variant::StringArray({}, 0),
                               Variant::VariantArray({L"", L""}, 1)};
    for (const Variant& paths : empties) {
        // Fixed and host items are asked for on purpose: they must not make up a menu by
        // themselves when there is no file for them.
        ComPtr<_ShellMenu> menu =
            Kept(paths, smoNewTab | smoBurn, Variant::String(L"Copy &path"));
        ASSERT_TRUE(menu);
        ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
        // Starts at a value other than the expected 0, so that a call which leaves it untouched
        // cannot pass.
        LONG count = -1;
        EXPECT_EQ(items->get_Count(&count), S_OK);
        EXPECT_EQ(count, 0) << "a menu for nothing";
        ComPtr<IUnknown> enumerator;
        ASSERT_EQ(items->get__NewEnum(&enumerator), S_OK);
        ComPtr<IEnumVARIANT> walk;
        ASSERT_EQ(enumerator.As(&walk), S_OK);
        Variant next;
        // Starts at 9 so that the 0 expected below must have been written by Next. An empty
        // collection still hands out an enumerator; asking it for one item gives S_FALSE and none
        // fetched.
        ULONG fetched = 9;
        EXPECT_EQ(walk->Next(1, next.Get(), &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
    }
}

// Invokes the same kept item three ways, through the item, through the menu with the item, and
// through the menu with a verb, and expects the same flag, chosen verb and text, and clipboard
// files from each.
TEST_F(GetMenuTest, InvokingCopyPutsTheFilesOnTheClipboardAsChoosingItDoes) {
    const std::vector<std::wstring> files = {first_, second_};
    ComPtr<_ShellMenu> menu = Kept(Variant::StringArray(files, 0));
    ASSERT_TRUE(menu);
    ComPtr<_ShellMenuItem> copy = ItemWithText(ItemsOf(menu.Get()).Get(), L"&Copy");
    ASSERT_TRUE(copy);
    // Starting from cleared flags, the one found set afterwards must come from the invocation.
    PutAllFlags(object_.Get(), VARIANT_FALSE);

    EXPECT_EQ(copy->Invoke(Variant::Missing().Value()), S_OK) << TakeErrorDescription();
    EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(5)) << "CopyClick alone";
    EXPECT_EQ(ChosenVerb(object_.Get()), L"copy");
    EXPECT_EQ(ChosenText(object_.Get()), L"&Copy");
    EXPECT_EQ(ChosenHostItem(object_.Get()), 0);
    // Both lists are put in upper case, so a difference in the letter case of the paths does not
    // count.
    EXPECT_EQ(UpperAll(ClipboardFiles()), UpperAll(files));

    // The menu stays usable: the same through ShellMenu.Invoke, by the item and by its verb (in
    // any letter case), with the owner window given.
    const Variant byItem = DispatchVariant(copy.Get());
    // The chosen verb is still expected as "copy" below: the object reports the item's own verb,
    // not the caller's spelling.
    const Variant byVerb = Variant::String(L"COPY");
    for (const Variant* item : {&byItem, &byVerb}) {
        // Without emptying the clipboard, the files left by the previous invocation would satisfy
        // the check even if this one did nothing.
        OleSetClipboard(nullptr);
        PutAllFlags(object_.Get(), VARIANT_FALSE);
        EXPECT_EQ(menu->Invoke(item->Value(), Owner().Value()), S_OK) << TakeErrorDescription();
        EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[5]), VARIANT_TRUE) << "CopyClick";
        EXPECT_EQ(ChosenVerb(object_.Get()), L"copy");
        EXPECT_EQ(ChosenText(object_.Get()), L"&Copy");
        EXPECT_EQ(UpperAll(ClipboardFiles()), UpperAll(files));
    }
}

TEST_F(GetMenuTest, TheComponentsAndTheHostsItemsSetWhatTheyStandForAndCarryOutNothing) {
    struct ItemCase {
        const wchar_t* text;
        int flag;  // index into FlagProperties, or -1
        LONG hostItem;
    };
    const ItemCase cases[] = {
        {L"Open in New &Tab", 0, 0},
        {L"&Burn to CD/DVD", 1, 0},
        {L"Copy &path", -1, 1},
        {L"Open &terminal here", -1, 3},
    };
    ComPtr<_ShellMenu> menu =
        Kept(Variant::String(first_), smoNewTab | smoBurn,
             Variant::StringArray({L"Copy &path", L"", L"Open &terminal here"}, 0));
    ASSERT_TRUE(menu);
    ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
        ComPtr<_ShellMenuItem> item = ItemWithText(items.Get(), c.text);
        ASSERT_TRUE(item);
        // All flags start set, so the check also proves that the invocation clears the others. For
        // a host item, with -1, none may remain set.
        PutAllFlags(object_.Get(), VARIANT_TRUE);
        EXPECT_EQ(item->Invoke(Owner().Value()), S_OK) << TakeErrorDescription();
        EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(c.flag));
        EXPECT_EQ(ChosenText(object_.Get()), c.text);
        EXPECT_EQ(ChosenVerb(object_.Get()), L"");
        EXPECT_EQ(ChosenHostItem(object_.Get()), c.hostItem);
        // Nothing in this test empties the clipboard, so the check relies on there being no files
        // on it at the start.
        EXPECT_TRUE(ClipboardFiles().empty()) << "the shell carried out something";
        // "#32770" is the window class of standard dialogs. With no title given, any top-level
        // dialog on the desktop matches, so one left open by something else fails this too.
        EXPECT_FALSE(FindWindowW(L"#32770", nullptr)) << "a dialog of the shell's";
    }
}

TEST_F(GetMenuTest, ForEachWalksTheItemsInMenuOrder) {
    ComPtr<_ShellMenu> menu = Kept(Variant::StringArray({first_, second_}, 0), smoNewTab);
    ASSERT_TRUE(menu);
    ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
    const std::vector<MenuItemRecord> byIndex = ReadItems(items.Get());

    ComPtr<IUnknown> enumerator;
    ASSERT_EQ(items->get__NewEnum(&enumerator), S_OK);
    ComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(enumerator.As(&walk), S_OK);
    std::vector<MenuItemRecord> walked;
    // Asks for three at a time to cover both a full and a partial batch. With eight items the
    // calls give 3, 3 and 2, the last with S_FALSE; with nine, a fourth call gives S_FALSE and
    // none. The items of a partial batch are therefore read before the loop ends.
    for (;;) {
        // Left uninitialised: just the first fetched elements hold something, and the loop below
        // must not read or clear beyond them.
        VARIANT next[3];
        ULONG fetched = 0;
        const HRESULT hr = walk->Next(3, next, &fetched);
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << hr;
        for (ULONG i = 0; i < fetched; ++i) {
            EXPECT_EQ(next[i].vt, VT_DISPATCH);
            ComPtr<_ShellMenuItem> item;
            EXPECT_EQ(next[i].pdispVal->QueryInterface(IID_PPV_ARGS(&item)), S_OK);
            if (item) walked.push_back(ReadItem(item.Get()));
            // Releases the reference that Next handed over. The item pointer holds one of its own
            // from QueryInterface.
            VariantClear(&next[i]);
        }
        if (hr == S_FALSE) break;
    }
    EXPECT_EQ(walked, byIndex);

    // Skip past the end and Reset, as a script's loop restarted.
    EXPECT_EQ(walk->Reset(), S_OK);
    // Moves to the second item, so that the clone made next shows whether it takes over the
    // position: its first item must be the one at index 1.
    EXPECT_EQ(walk->Skip(1), S_OK);
    ComPtr<IEnumVARIANT> copy;
    ASSERT_EQ(walk->Clone(&copy), S_OK);
    Variant second;
    ASSERT_EQ(copy->Next(1, second.Get(), nullptr), S_OK);
    ComPtr<_ShellMenuItem> item;
    ASSERT_EQ(second.Value().pdispVal->QueryInterface(IID_PPV_ARGS(&item)), S_OK);
    EXPECT_EQ(ReadItem(item.Get()), byIndex.at(1));
    // The clone's Next has not moved this enumerator, which is still past one item. With ten items
    // nine are left, so skipping ten runs past the end and gives S_FALSE.
    EXPECT_EQ(walk->Skip(static_cast<ULONG>(byIndex.size())), S_FALSE);

    // Script engines ask for the enumerator late bound with no EXCEPINFO or argument-error
    // pointer: as a method or a property at once (VBScript's For Each, Windows' JScript), or as a
    // method alone (Wine's JScript Enumerator).
    for (WORD kind : {WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET), WORD(DISPATCH_PROPERTYGET),
                      WORD(DISPATCH_METHOD)}) {
        SCOPED_TRACE(kind);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        Variant result;
        EXPECT_EQ(items->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_NEUTRAL, kind, &none,
                                result.Get(), nullptr, nullptr),
                  S_OK);
        EXPECT_TRUE(result.Value().vt == VT_UNKNOWN || result.Value().vt == VT_DISPATCH)
            << result.Value().vt;
        ComPtr<IEnumVARIANT> scripted;
        if (result.Value().vt == VT_UNKNOWN || result.Value().vt == VT_DISPATCH) {
            // punkVal serves both types: the two pointers share the VARIANT's storage, and
            // IDispatch derives from IUnknown.
            EXPECT_EQ(result.Value().punkVal->QueryInterface(IID_PPV_ARGS(&scripted)), S_OK);
        }
    }
}

// Goes through IDispatch alone, as a script does, from GetMenu by name to the menu, its items, an
// item's text and finally Invoke with a verb.
TEST_F(GetMenuTest, LateBoundAScriptReadsTheDefaultMembersAndInvokesByVerb) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object_.As(&dispatch), S_OK);
    const std::vector<std::wstring> files = {first_, second_};
    LateResult got = CallByName(dispatch.Get(), L"GetMenu",
                                {Variant::VariantArray(files, 0), Variant::Int32(smoNewTab)});
    ASSERT_EQ(got.result, S_OK) << got.description;
    ASSERT_EQ(got.value.Value().vt, VT_DISPATCH);
    // Borrowed from the result above, which holds the reference and must stay in scope as long as
    // this pointer is used.
    IDispatch* menu = got.value.Value().pdispVal;

    // menu(1) is menu.Items.Item(1), whose default member is its text.
    DISPPARAMS noArguments{nullptr, nullptr, 0, 0};
    Variant items;
    ASSERT_EQ(menu->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &noArguments,
                           items.Get(), nullptr, nullptr),
              S_OK);
    ASSERT_EQ(items.Value().vt, VT_DISPATCH);
    LateResult count = CallByName(items.Value().pdispVal, L"Count", {}, DISPATCH_PROPERTYGET);
    ASSERT_EQ(count.result, S_OK);
    EXPECT_EQ(count.value.Value().vt, VT_I4);
    EXPECT_GT(count.value.Value().lVal, 5);
    // The index is passed as a double, a type script numbers can arrive in, and must be converted.
    // Counting starts at 1, so this is the first item, the component's own, as smoNewTab was
    // given.
    LateResult first = CallByName(items.Value().pdispVal, L"Item", {Variant::Double(1.0)},
                                  DISPATCH_PROPERTYGET);
    ASSERT_EQ(first.result, S_OK) << first.description;
    ASSERT_EQ(first.value.Value().vt, VT_DISPATCH);
    Variant text;
    ASSERT_EQ(first.value.Value().pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET,
                                                   &noArguments, text.Get(), nullptr, nullptr),
              S_OK);
    ASSERT_EQ(text.Value().vt, VT_BSTR);
    EXPECT_STREQ(text.Value().bstrVal, L"Open in New &Tab");

    LateResult invoked = CallByName(menu, L"Invoke", {Variant::String(L"copy")});
    EXPECT_EQ(invoked.result, S_OK) << invoked.description;
    EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[5]), VARIANT_TRUE) << "CopyClick";
    EXPECT_EQ(UpperAll(ClipboardFiles()), UpperAll(files));
}

}  // namespace
}  // namespace kelvo::testing
