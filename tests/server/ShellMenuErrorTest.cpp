// SPDX-License-Identifier: MIT
// The errors of the 1.2 members as one table, each case called early bound (the generated header's
// v-table) and late bound (IDispatch::Invoke by name): the HRESULT (the exception's scode late
// bound), the description (IErrorInfo, offered through ISupportErrorInfo, early bound; EXCEPINFO
// late bound), no menu shown and nothing carried out. The server's code is linked into this
// program, so that a platform of the test's sees the kept menu's popup: the test gives that live
// popup what Wine's handlers never give, a disabled item and a submenu.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "DialogDriver.h"
#include "KelvoShellContext.h"
#include "LinkedServer.h"
#include "MenuDriver.h"
#include "Platform.h"
#include "ServerTestSupport.h"
#include "ShellMenuSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// Puts an Automation error number into the low 16 bits of an HRESULT whose upper half is 0x800A:
// Automation(5) is 0x800A0005, Automation(53) is 0x800A0035. The sum is made unsigned before the
// cast, and a number above 65535 would spill into the facility bits.
constexpr HRESULT Automation(int number) { return static_cast<HRESULT>(0x800A0000u + number); }

// The last popup the component made.
class PopupRecordingPlatform : public Platform {
  public:
    // The base class still makes the popup; this only keeps a copy of the handle. A later popup
    // replaces it, so a test must fetch lastPopup before it asks for another menu.
    HMENU CreatePopupMenu() override { return lastPopup = Platform::CreatePopupMenu(); }
    HMENU lastPopup = nullptr;
};

// What the cases call and name.
enum class Target { Object, Menu, Items, SeparatorItem, DisabledItem, SubmenuItem };

// What SetUp builds for one test. The table below is a constant made before any object or file
// exists, so its rows are handed this struct at call time and take their paths and items from it.
struct Subjects {
    ComPtr<_ShellContext3> object;
    ComPtr<_ShellMenu> menu;
    ComPtr<_ShellMenuItems> items;
    // `foreign` has the same text as `copy` and was made for the same paths, but it comes from a
    // second menu, so belonging to that menu is what the row using it tests.
    ComPtr<_ShellMenuItem> copy, separator, disabled, submenu, foreign;
    LONG count = 0;
    std::wstring first, second, otherFolderFile, missing, folder;

    // The pointer is borrowed: no reference is added, and it lasts as long as the Subjects does.
    // Callers ask it for the interface they need.
    IUnknown* Of(Target target) const {
        switch (target) {
            case Target::Object: return object.Get();
            case Target::Menu: return menu.Get();
            case Target::Items: return items.Get();
            case Target::SeparatorItem: return separator.Get();
            case Target::DisabledItem: return disabled.Get();
            case Target::SubmenuItem: return submenu.Get();
        }
        return nullptr;
    }
};

// The interface whose error support is asked about after an early-bound call. The three item
// targets share the default branch, so a new Target that is not an item needs a case of its own
// here.
const IID& InterfaceOf(Target target) {
    switch (target) {
        case Target::Object: return IID__ShellContext3;
        case Target::Menu: return IID__ShellMenu;
        case Target::Items: return IID__ShellMenuItems;
        default: return IID__ShellMenuItem;
    }
}

// One row is one mistake. The arguments and the description are functions because many of them
// hold paths or items that exist only once SetUp has run.
struct ErrorCase {
    const char* name;
    Target target;
    // Used in two ways: CallEarly compares it to choose the v-table member, and the late-bound
    // call looks the member up by it. A property therefore goes by its plain name, `Item` and not
    // `get_Item`.
    const wchar_t* member;
    // Every argument, first to last, as a script passes them.
    std::function<std::vector<Variant>(const Subjects&)> arguments;
    HRESULT expected;
    std::function<std::wstring(const Subjects&)> description;
};

// The v-table takes the options as a typed enum, so a variant cannot be passed on as it is. One
// that is not VT_I4 becomes 0 here, which means a wrongly typed option can only be tested late
// bound.
LONG OptionsOf(const Variant& value) { return value.Value().vt == VT_I4 ? value.Value().lVal : 0; }
// Hands out the variant's own BSTR without copying it, so the variant must outlive the call. Any
// type other than VT_BSTR gives a null BSTR.
BSTR TextOf(const Variant& value) {
    return value.Value().vt == VT_BSTR ? value.Value().bstrVal : nullptr;
}

// The case's member through the v-table.
HRESULT CallEarly(const Subjects& s, const ErrorCase& c, const std::vector<Variant>& a) {
    // Held as a std::wstring so that the comparisons below look at the characters; comparing two
    // `const wchar_t*` would compare addresses.
    const std::wstring member = c.member;
    if (c.target == Target::Object) {
        ComPtr<_ShellMenu> menu;
        if (member == L"GetMenu") {
            // The indexes follow the member's parameter order and are not range checked, so a row
            // must give every argument, with Missing() for an optional one that is left out.
            return s.object->GetMenu(a[0].Value(), static_cast<ShellMenuOptions>(OptionsOf(a[1])),
                                     a[2].Value(), &menu);
        }
        if (member == L"GetFolderMenu") {
            return s.object->GetFolderMenu(TextOf(a[0]),
                                           static_cast<ShellMenuOptions>(OptionsOf(a[1])),
                                           a[2].Value(), &menu);
        }
        if (member == L"InvokeVerb") {
            return s.object->InvokeVerb(a[0].Value(), TextOf(a[1]), a[2].Value(),
                                        static_cast<ShellMenuOptions>(OptionsOf(a[3])));
        }
        if (member == L"InvokeFolderVerb") {
            return s.object->InvokeFolderVerb(TextOf(a[0]), TextOf(a[1]), a[2].Value(),
                                              static_cast<ShellMenuOptions>(OptionsOf(a[3])));
        }
    } else if (c.target == Target::Menu && member == L"Invoke") {
        return s.menu->Invoke(a[0].Value(), a[1].Value());
    } else if (c.target == Target::Items && member == L"Item") {
        ComPtr<_ShellMenuItem> item;
        return s.items->get_Item(a[0].Value(), &item);
    } else if (member == L"Invoke") {
        ComPtr<_ShellMenuItem> item;
        // Of() gives only IUnknown, so the item interface is asked for before its v-table can be
        // used. All three item targets come through here.
        s.Of(c.target)->QueryInterface(IID_PPV_ARGS(&item));
        return item->Invoke(a[0].Value());
    }
    // Reached by a row whose target and member have no branch above. The failure is not fatal, so
    // the table goes on, and E_UNEXPECTED also makes that row's result comparison fail.
    ADD_FAILURE() << "no early call for this case";
    return E_UNEXPECTED;
}

// Gives a braced list the type std::vector<Variant>. A lambda cannot deduce its return type from a
// bare braced list, so the rows wrap theirs in this.
std::vector<Variant> Args(std::initializer_list<Variant> values) { return values; }
Variant Missing() { return Variant::Missing(); }
Variant Text(const std::wstring& text) { return Variant::String(text); }
Variant Number(LONG value) { return Variant::Int32(value); }
// For descriptions that do not depend on the test's files. The lambda keeps the pointer and not a
// copy, so the text must live as long as the table, as literals and the constants below do.
std::function<std::wstring(const Subjects&)> Says(const wchar_t* text) {
    return [text](const Subjects&) { return std::wstring(text); };
}

const wchar_t kOptionBit[] = L"Options holds a bit that ShellMenuOptions does not define";
const wchar_t kPathsNotStrings[] = L"Paths must be a string or a one-dimensional array of strings";
const wchar_t kNotAWindow[] = L"hWnd is not a window of this process";
const wchar_t kVerbEmpty[] = L"Verb must not be empty";
const wchar_t kIndex[] = L"Index is not the number of an item of this list";
const wchar_t kNotAnItem[] = L"Item must be an item of this menu or a verb (a string)";
const wchar_t kSeparator[] = L"A separator cannot be invoked";
const wchar_t kSubmenu[] = L"A submenu cannot be invoked: invoke one of its items";
// Passed as hWnd by the rows that expect kNotAWindow; they hold only while no window of this
// process has this handle.
const LONG NoWindow = 0x7FFF0;
// A shell parsing name, not a file system path. The same text ends kNamespaceItem below, so the
// two must be changed together.
const wchar_t kMyComputer[] = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
const wchar_t kNamespaceItem[] =
    L"Items of several folders must be files or folders; not one: "
    L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

// All rows run in one test on the same Subjects, once for each binding that applies to them. A row
// must therefore leave the menu, the files and the clipboard as it found them, or the rows after
// it fail for its sake.
const ErrorCase kCases[] = {
    // GetMenu and GetFolderMenu.
    {"GetMenu: an option bit of none", Target::Object, L"GetMenu",
     [](auto& s) { return Args({Text(s.first), Number(128), Missing()}); }, Automation(5),
     Says(kOptionBit)},
    {"GetMenu: paths numbers", Target::Object, L"GetMenu",
     [](auto&) { return Args({Variant::Int32Array({1, 2}), Number(0), Missing()}); },
     Automation(13), Says(kPathsNotStrings)},
    {"GetMenu: paths a Variant array holding a number", Target::Object, L"GetMenu",
     [](auto& s) { return Args({Variant::MixedArray(s.first, 4), Number(0), Missing()}); },
     Automation(13), Says(kPathsNotStrings)},
    {"GetMenu: a missing path", Target::Object, L"GetMenu",
     [](auto& s) {
         // The first path exists and the second does not, so the description has to name the
         // element that failed and not just the first one.
         return Args({Variant::StringArray({s.first, s.missing}, 0), Number(0), Missing()});
     },
     Automation(53), [](auto& s) { return L"File not found: " + s.missing; }},
    {"GetMenu: a namespace item among paths of two folders", Target::Object, L"GetMenu",
     [](auto& s) {
         // The first two files lie in different folders, which is what brings in the rule for
         // items of several folders; the namespace item comes last.
         return Args({Variant::StringArray({s.first, s.otherFolderFile, kMyComputer}, 0),
                      Number(0), Missing()});
     },
     Automation(5), Says(kNamespaceItem)},
    {"GetMenu: host items a number", Target::Object, L"GetMenu",
     [](auto& s) { return Args({Text(s.first), Number(0), Number(3)}); }, Automation(13),
     Says(L"HostItems must be a string or a one-dimensional array of strings")},
    {"GetFolderMenu: a missing folder", Target::Object, L"GetFolderMenu",
     [](auto& s) { return Args({Text(s.missing), Number(0), Missing()}); }, Automation(53),
     [](auto& s) { return L"File not found: " + s.missing; }},
    {"GetFolderMenu: a file", Target::Object, L"GetFolderMenu",
     [](auto& s) { return Args({Text(s.first), Number(0), Missing()}); }, Automation(53),
     [](auto& s) { return L"Not a folder: " + s.first; }},
    {"GetFolderMenu: an option bit of none", Target::Object, L"GetFolderMenu",
     [](auto& s) { return Args({Text(s.folder), Number(256), Missing()}); }, Automation(5),
     Says(kOptionBit)},
    // InvokeVerb and InvokeFolderVerb.
    {"InvokeVerb: hWnd not a window", Target::Object, L"InvokeVerb",
     [](auto& s) { return Args({Text(s.first), Text(L"copy"), Number(NoWindow), Number(0)}); },
     Automation(5), Says(kNotAWindow)},
    {"InvokeVerb: hWnd a string", Target::Object, L"InvokeVerb",
     [](auto& s) { return Args({Text(s.first), Text(L"copy"), Text(L"w"), Number(0)}); },
     Automation(13), Says(L"hWnd must be a window handle (a number)")},
    {"InvokeVerb: an empty verb", Target::Object, L"InvokeVerb",
     [](auto& s) { return Args({Text(s.first), Text(L""), Missing(), Number(0)}); },
     Automation(5), Says(kVerbEmpty)},
    {"InvokeVerb: an option bit of none", Target::Object, L"InvokeVerb",
     [](auto& s) { return Args({Text(s.first), Text(L"copy"), Missing(), Number(1024)}); },
     Automation(5), Says(kOptionBit)},
    {"InvokeVerb: paths numbers", Target::Object, L"InvokeVerb",
     [](auto&) { return Args({Number(7), Text(L"copy"), Missing(), Number(0)}); },
     Automation(13), Says(kPathsNotStrings)},
    {"InvokeVerb: a missing path", Target::Object, L"InvokeVerb",
     [](auto& s) { return Args({Text(s.missing), Text(L"copy"), Missing(), Number(0)}); },
     Automation(53), [](auto& s) { return L"File not found: " + s.missing; }},
    {"InvokeVerb: a namespace item among paths of two folders", Target::Object, L"InvokeVerb",
     [](auto& s) {
         // Here the namespace item stands between the two files, so the check is also seen to work
         // when the offending path is not the last.
         return Args({Variant::StringArray({s.first, kMyComputer, s.otherFolderFile}, 0),
                      Text(L"copy"), Missing(), Number(0)});
     },
     Automation(5), Says(kNamespaceItem)},
    {"InvokeVerb: a verb the shell lacks", Target::Object, L"InvokeVerb",
     [](auto& s) { return Args({Text(s.first), Text(L"launch"), Missing(), Number(0)}); },
     Automation(5), Says(L"The shell offers no command for these items with the verb: launch")},
    {"InvokeFolderVerb: an empty verb", Target::Object, L"InvokeFolderVerb",
     [](auto& s) { return Args({Text(s.folder), Text(L""), Missing(), Number(0)}); },
     Automation(5), Says(kVerbEmpty)},
    {"InvokeFolderVerb: a missing folder", Target::Object, L"InvokeFolderVerb",
     [](auto& s) { return Args({Text(s.missing), Text(L"paste"), Missing(), Number(0)}); },
     Automation(53), [](auto& s) { return L"File not found: " + s.missing; }},
    {"InvokeFolderVerb: hWnd not a window", Target::Object, L"InvokeFolderVerb",
     [](auto& s) { return Args({Text(s.folder), Text(L"paste"), Number(NoWindow), Number(0)}); },
     Automation(5), Says(kNotAWindow)},
    // The items' list.
    {"Item(0)", Target::Items, L"Item", [](auto&) { return Args({Number(0)}); }, Automation(9),
     Says(kIndex)},
    {"Item(Count + 1)", Target::Items, L"Item",
     [](auto& s) { return Args({Number(s.count + 1)}); }, Automation(9), Says(kIndex)},
    {"Item(-1)", Target::Items, L"Item", [](auto&) { return Args({Number(-1)}); }, Automation(9),
     Says(kIndex)},
    {"Item(\"two\")", Target::Items, L"Item", [](auto&) { return Args({Text(L"two")}); },
     Automation(13), Says(L"Type mismatch")},
    // ShellMenu.Invoke.
    {"Invoke of a separator", Target::Menu, L"Invoke",
     [](auto& s) { return Args({DispatchVariant(s.separator.Get()), Missing()}); },
     Automation(5), Says(kSeparator)},
    {"Invoke of a disabled item", Target::Menu, L"Invoke",
     [](auto& s) { return Args({DispatchVariant(s.disabled.Get()), Missing()}); },
     Automation(5), Says(L"The item is disabled: &Open")},
    {"Invoke of a submenu", Target::Menu, L"Invoke",
     [](auto& s) { return Args({DispatchVariant(s.submenu.Get()), Missing()}); },
     Automation(5), Says(kSubmenu)},
    {"Invoke of another menu's item", Target::Menu, L"Invoke",
     [](auto& s) { return Args({DispatchVariant(s.foreign.Get()), Missing()}); },
     Automation(5), Says(L"The item belongs to another menu")},
    {"Invoke of a verb the menu lacks", Target::Menu, L"Invoke",
     [](auto&) { return Args({Text(L"frobnicate"), Missing()}); }, Automation(5),
     Says(L"No item of this menu has the verb: frobnicate")},
    {"Invoke of an empty verb", Target::Menu, L"Invoke",
     [](auto&) { return Args({Text(L""), Missing()}); }, Automation(5), Says(kVerbEmpty)},
    {"Invoke of a number", Target::Menu, L"Invoke",
     [](auto&) { return Args({Number(9), Missing()}); }, Automation(13), Says(kNotAnItem)},
    {"Invoke of an object that is no item", Target::Menu, L"Invoke",
     [](auto& s) { return Args({DispatchVariant(s.items.Get()), Missing()}); }, Automation(13),
     Says(kNotAnItem)},
    {"Invoke with hWnd not a window", Target::Menu, L"Invoke",
     [](auto& s) { return Args({DispatchVariant(s.copy.Get()), Number(NoWindow)}); },
     Automation(5), Says(kNotAWindow)},
    // ShellMenuItem.Invoke.
    {"a separator's Invoke", Target::SeparatorItem, L"Invoke",
     [](auto&) { return Args({Missing()}); }, Automation(5), Says(kSeparator)},
    {"a disabled item's Invoke", Target::DisabledItem, L"Invoke",
     [](auto&) { return Args({Missing()}); }, Automation(5),
     Says(L"The item is disabled: &Open")},
    {"a submenu's Invoke", Target::SubmenuItem, L"Invoke", [](auto&) { return Args({Missing()}); },
     Automation(5), Says(kSubmenu)},
};

// Each test gets a fresh fixture: two menus for the same two files, the first with its popup
// altered, the second used only for its foreign item.
class ShellMenuErrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ole_.Result(), S_OK);
        ASSERT_EQ(CreateLinkedObject(IID_PPV_ARGS(&s_.object)), S_OK);
        s_.first = folder_.AddFile(L"first.txt", "one");
        s_.second = folder_.AddFile(L"second.txt", "two");
        // Lies in a subfolder so that, together with first.txt, it makes a selection of two
        // folders. first.txt and second.txt share one folder.
        s_.otherFolderFile = folder_.AddFile(L"sub\\other.txt", "three");
        // Only the path is formed; no file is made there, which the "File not found" rows depend
        // on.
        s_.missing = folder_.PathOf(L"missing.txt");
        s_.folder = folder_.Path();

        const Variant paths = Variant::StringArray({s_.first, s_.second}, 0);
        ASSERT_EQ(GetMenu(s_.object.Get(), paths, 0, Variant::Missing(), &s_.menu), S_OK);
        // Taken before the second GetMenu below, because the platform remembers only its latest
        // popup and the changes must go into the menu that s_.menu keeps.
        HMENU popup = platform_.lastPopup;
        ASSERT_TRUE(IsMenu(popup));
        ComPtr<_ShellMenu> other;
        ASSERT_EQ(GetMenu(s_.object.Get(), paths, 0, Variant::Missing(), &other), S_OK);
        s_.foreign = ItemWithText(ItemsOf(other.Get()).Get(), L"&Copy");

        // What Wine's handler never gives, made in the kept menu's own popup: "&Open" disabled,
        // and a submenu at the top.
        s_.items = ItemsOf(s_.menu.Get());
        // Index i here is taken as position i in the popup and as Item(i + 1) in the list. That
        // works because separators count as entries in both.
        const std::vector<MenuItemRecord> before = ReadItems(s_.items.Get());
        int open = -1;
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i].text == L"&Open") open = static_cast<int>(i);
        }
        ASSERT_GE(open, 0);
        // EnableMenuItem returns the earlier state, or -1 when there is no such item, so anything
        // but -1 is success. It must come before the insertion at position 0, which moves every
        // entry down by one and would make `open` point at the wrong one.
        ASSERT_NE(EnableMenuItem(popup, static_cast<UINT>(open), MF_BYPOSITION | MF_GRAYED),
                  static_cast<UINT>(-1));
        // This is the Win32 function and not the platform's override, so lastPopup stays as it is.
        // Once inserted, the submenu belongs to the popup and is destroyed with it, so the test
        // never destroys it.
        HMENU more = CreatePopupMenu();
        ASSERT_TRUE(AppendMenuW(more, MF_STRING, 1, L"&Inside"));
        ASSERT_TRUE(InsertMenuW(popup, 0, MF_BYPOSITION | MF_POPUP | MF_STRING,
                                reinterpret_cast<UINT_PTR>(more), L"&More"));
        // Read after the insertion so that "&More" is counted; the row for Item(Count + 1) then
        // asks for exactly one past the end.
        ASSERT_EQ(s_.items->get_Count(&s_.count), S_OK);
        s_.copy = ItemWithText(s_.items.Get(), L"&Copy");
        s_.disabled = ItemWithText(s_.items.Get(), L"&Open");
        s_.submenu = ItemWithText(s_.items.Get(), L"&More");
        // List positions start at 1. The loop ends at the first separator found, since the
        // condition also tests s_.separator.
        for (LONG index = 1; index <= s_.count && !s_.separator; ++index) {
            ComPtr<_ShellMenuItem> item = ItemAt(s_.items.Get(), index);
            VARIANT_BOOL separator = VARIANT_FALSE;
            if (item && item->get_IsSeparator(&separator) == S_OK && separator) s_.separator = item;
        }
        // Stops here if any item was not found, before the rows use them as targets and arguments.
        ASSERT_TRUE(s_.copy && s_.disabled && s_.submenu && s_.separator && s_.foreign);
        // Shows that the component sees the changes made straight to the popup. If "&Open" still
        // counted as enabled, the rows for a disabled item would really open the files.
        const MenuItemRecord disabled = ReadItem(s_.disabled.Get());
        ASSERT_FALSE(disabled.enabled);
        ASSERT_TRUE(ReadItem(s_.submenu.Get()).hasSubmenu);
        // Files left on the clipboard by something else would look like a copy made by a failing
        // call.
        OleSetClipboard(nullptr);
    }
    // Runs before the members are destroyed, so OLE is still initialised on this thread.
    void TearDown() override { OleSetClipboard(nullptr); }

    // Members are destroyed in reverse order, so this one comes first: the COM pointers in s_ are
    // released before OLE is shut down. platform_ likewise has to stand before installed_, which
    // refers to it.
    OleApartment ole_;
    PopupRecordingPlatform platform_;
    ScopedPlatform installed_{platform_};
    TempFolder folder_;
    Subjects s_;
};

// How a case is called: through the v-table, through IDispatch as the member's kind, and through
// IDispatch as a method alone, which is how JScript calls a property that takes arguments
// (`items.Item(99)`, `items(99)`).
enum class Binding { Early, Late, LateAsMethod };

TEST_F(ShellMenuErrorTest, EveryMistakeRaisesItsNumberAndDescriptionAndDoesNothing) {
    for (Binding binding : {Binding::Early, Binding::Late, Binding::LateAsMethod}) {
        for (const ErrorCase& c : kCases) {
            // The members that are methods are called as methods already.
            if (binding == Binding::LateAsMethod && c.target != Target::Items) continue;
            const bool late = binding != Binding::Early;
            SCOPED_TRACE(std::string(c.name) + (!late ? ", early bound"
                                                : binding == Binding::Late
                                                    ? ", late bound"
                                                    : ", late bound as a method"));
            // Cleared for every row, so a flag found set afterwards was set by this call.
            PutAllFlags(s_.object.Get(), VARIANT_FALSE);
            // Kept in a variable until the call has returned, because CallEarly passes on the
            // variants' own strings and not copies.
            const std::vector<Variant> arguments = c.arguments(s_);
            // Started before the call, since a menu shown by mistake would hold the call until it
            // is closed. The driver dismisses such a menu, so the row fails instead of hanging.
            MenuDriver noMenu(MenuDriver::Dismiss(), 300);
            HRESULT result;
            std::wstring description;
            if (late) {
                ComPtr<IDispatch> dispatch;
                ASSERT_EQ(s_.Of(c.target)->QueryInterface(IID_PPV_ARGS(&dispatch)), S_OK);
                // Only the list's Item is a property. It is read with DISPATCH_PROPERTYGET in the
                // Late pass and with DISPATCH_METHOD in the LateAsMethod pass; for every other
                // target the kind is DISPATCH_METHOD.
                const WORD kind = binding == Binding::Late && c.target == Target::Items
                                      ? DISPATCH_PROPERTYGET
                                      : DISPATCH_METHOD;
                const LateResult outcome = CallByName(dispatch.Get(), c.member, arguments, kind);
                result = outcome.result;
                description = outcome.description;
            } else {
                // Error information stays with the thread until it is taken or replaced, so
                // without this a call that set none could pass with the description of an earlier
                // row.
                SetErrorInfo(0, nullptr);
                result = CallEarly(s_, c, arguments);
                description = EarlyErrorDescription(s_.Of(c.target), InterfaceOf(c.target));
            }
            noMenu.Finish();
            EXPECT_EQ(result, c.expected);
            EXPECT_EQ(description, c.description(s_));
            EXPECT_FALSE(noMenu.Seen()) << "a menu was shown";
            EXPECT_TRUE(ProcessDialogs().empty()) << "a dialog was shown";
            // -1 is the index of no flag, so the expected value has none of them set.
            EXPECT_EQ(FlagValues(s_.object.Get()), OnlyFlag(-1)) << "a flag was set";
            EXPECT_EQ(ChosenVerb(s_.object.Get()), L"");
            EXPECT_TRUE(ClipboardFiles().empty()) << "the shell copied";
            // Catches a command that was carried out without touching the clipboard, such as one
            // that deletes or renames the files.
            EXPECT_TRUE(GetFileAttributesW(s_.first.c_str()) != INVALID_FILE_ATTRIBUTES &&
                        GetFileAttributesW(s_.second.c_str()) != INVALID_FILE_ATTRIBUTES);
        }
    }
}

TEST_F(ShellMenuErrorTest, TheItemsThatCanBeInvokedStillCanAfterTheErrors) {
    // The menu the errors were made on is not spoiled: its Copy works.
    EXPECT_EQ(s_.menu->Invoke(DispatchVariant(s_.copy.Get()).Value(), Variant::Missing().Value()),
              S_OK);
    // Entry 5 of the table is CopyClick, the flag that reports a chosen Copy.
    EXPECT_EQ(GetFlag(s_.object.Get(), FlagProperties[5]), VARIANT_TRUE);
    // The menu was made for two files, so both must be on the clipboard. Letter case is levelled
    // because Windows paths do not depend on it.
    EXPECT_EQ(UpperAll(ClipboardFiles()), UpperAll({s_.first, s_.second}));
    // And the submenu's own item is one of this menu once its list has been read.
    ComPtr<_ShellMenuItems> inside;
    ASSERT_EQ(s_.submenu->get_Items(&inside), S_OK);
    LONG count = 0;
    EXPECT_EQ(inside->get_Count(&count), S_OK);
    // SetUp appended a single entry to the submenu.
    EXPECT_EQ(count, 1);
    ComPtr<_ShellMenuItem> item = ItemAt(inside.Get(), 1);
    // Fatal, because the next line reads through the pointer.
    ASSERT_TRUE(item);
    EXPECT_EQ(ReadItem(item.Get()).text, L"&Inside");
}

}  // namespace
}  // namespace kelvo::testing
