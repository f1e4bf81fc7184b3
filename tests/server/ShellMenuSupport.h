// SPDX-License-Identifier: MIT
// What the tests of the 1.2 calls share: the class through _ShellContext3, a kept menu's items
// read whole (every property of ShellMenuItem), the items of a shown menu read from its HMENU in
// the same shape, and late-bound calls by name with the error's scode and description.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <ostream>
#include <string>
#include <vector>

#include "KelvoShellContext.h"
#include "ServerTestSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {

// One item as a host reads it. From a shown menu the verb is unknown ("") and the host item 0.
struct MenuItemRecord {
    std::wstring text;
    std::wstring verb;
    bool separator = false;
    bool enabled = false;
    bool checked = false;
    bool isDefault = false;
    bool hasSubmenu = false;
    LONG hostItem = 0;

    bool operator==(const MenuItemRecord& other) const;
    // What a shown menu can tell: the verb and the host item left out.
    MenuItemRecord AsShown() const;
};
void PrintTo(const MenuItemRecord& record, std::ostream* out);
std::vector<MenuItemRecord> AsShown(const std::vector<MenuItemRecord>& records);
std::vector<std::wstring> TextsOf(const std::vector<MenuItemRecord>& records);

// A new object by ProgID through its default interface; null and a test failure when it cannot
// be made.
Microsoft::WRL::ComPtr<_ShellContext3> CreateShellContext3();

// A menu's items, and the item at a 1-based index; null and a test failure when refused.
Microsoft::WRL::ComPtr<_ShellMenuItems> ItemsOf(_ShellMenu* menu);
Microsoft::WRL::ComPtr<_ShellMenuItem> ItemAt(_ShellMenuItems* items, LONG index);
// The first item of the level whose text is `text`; null when none has it.
Microsoft::WRL::ComPtr<_ShellMenuItem> ItemWithText(_ShellMenuItems* items,
                                                    const std::wstring& text);

// Every property of the item but Items and Picture, early bound; failures are test failures.
MenuItemRecord ReadItem(_ShellMenuItem* item);
// Every item of the level through Item(1) to Item(Count).
std::vector<MenuItemRecord> ReadItems(_ShellMenuItems* items);
// The items of a menu handle, as the shown menu holds them.
std::vector<MenuItemRecord> ReadShownItems(HMENU menu);

// GetMenu early bound with its paths, options and host items.
HRESULT GetMenu(_ShellContext3* object, const Variant& paths, LONG options,
                const Variant& hostItems, Microsoft::WRL::ComPtr<_ShellMenu>* menu);

// A VT_DISPATCH variant holding its own reference to `object`.
Variant DispatchVariant(IUnknown* object);

// What a late-bound call gave: the HRESULT as a script sees it (the exception's scode for
// DISP_E_EXCEPTION), its description and the returned value.
struct LateResult {
    HRESULT result = S_OK;
    std::wstring description;
    Variant value;
};
// Calls the member `name` through GetIDsOfNames and Invoke; `arguments` first to last, each by
// value (a property get for DISPATCH_PROPERTYGET).
LateResult CallByName(IDispatch* object, const wchar_t* name,
                      const std::vector<Variant>& arguments, WORD kind = DISPATCH_METHOD);

// The description of the thread's error information after an early-bound failure of `object`'s
// interface `iid`, taken only when the object says through ISupportErrorInfo that it sets it;
// "<not supported>" when it does not, "<none>" when there is none.
std::wstring EarlyErrorDescription(IUnknown* object, REFIID iid);

// The flag properties' values in the order of FlagProperties.
std::vector<VARIANT_BOOL> FlagValues(_ShellContext* object);
// Only the flag of FlagProperties[index] set (none for -1).
std::vector<VARIANT_BOOL> OnlyFlag(int index);

// Paths in capitals, for comparing them as Windows does.
std::vector<std::wstring> UpperAll(std::vector<std::wstring> paths);

// A GUI host's thread (OLE initialised) with the object through _ShellContext3 and two files of
// a folder of the test's own; the clipboard emptied before and after each test.
class TwoFilesTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override { OleSetClipboard(nullptr); }

    // The test's owner window as a 32-bit Long, as VB passes it.
    static Variant Owner();
    std::vector<std::wstring> Files() const { return {first_, second_}; }

    OleApartment ole_;
    TempFolder folder_;
    std::wstring first_;
    std::wstring second_;
    Microsoft::WRL::ComPtr<_ShellContext3> object_;
};

}  // namespace kelvo::testing
