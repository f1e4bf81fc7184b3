// SPDX-License-Identifier: MIT
// Reading kept and shown menus alike, and late-bound calls by name.
#include "ShellMenuSupport.h"

#include <gtest/gtest.h>

#include <string>

#include "MenuDriver.h"
#include "ServerTestSupport.h"

namespace kelvo::testing {

using Microsoft::WRL::ComPtr;

// Turns menus into plain MenuItemRecord values, so that a kept menu read through its COM items and
// a shown menu read from its HMENU can be compared with ==. The kept side runs from ItemsOf to
// ReadItems, which fetches each item with ItemAt and copies it with ReadItem; the shown side is
// ReadShownItems alone. An HMENU tells neither verb nor host item, so kept records go through
// AsShown before the two are compared. The remaining helpers make late-bound calls, read the
// thread's error information and prepare the two-file fixture.
bool MenuItemRecord::operator==(const MenuItemRecord& other) const {
    return text == other.text && verb == other.verb && separator == other.separator &&
           enabled == other.enabled && checked == other.checked &&
           isDefault == other.isDefault && hasSubmenu == other.hasSubmenu &&
           hostItem == other.hostItem;
}

MenuItemRecord MenuItemRecord::AsShown() const {
    MenuItemRecord shown = *this;
    // These are the two fields ReadShownItems leaves at their defaults, so a kept record cut down
    // this way can equal a shown one.
    shown.verb.clear();
    shown.hostItem = 0;
    return shown;
}

void PrintTo(const MenuItemRecord& record, std::ostream* out) {
    std::string text;
    // Characters outside 1 to 127 print as '?', which keeps the failure message plain ASCII
    // whatever language the menu is in.
    for (wchar_t c : record.text) text += (c > 0 && c < 128) ? static_cast<char>(c) : '?';
    std::string verb(record.verb.begin(), record.verb.end());
    // A separator prints only its enabled state; operator== still compares its other fields.
    if (record.separator) {
        *out << "{separator" << (record.enabled ? " enabled" : "") << "}";
        return;
    }
    *out << "{\"" << text << "\" verb \"" << verb << "\"" << (record.enabled ? "" : " disabled")
         << (record.checked ? " checked" : "") << (record.isDefault ? " default" : "")
         << (record.hasSubmenu ? " submenu" : "");
    if (record.hostItem) *out << " host item " << record.hostItem;
    *out << "}";
}

std::vector<MenuItemRecord> AsShown(const std::vector<MenuItemRecord>& records) {
    std::vector<MenuItemRecord> shown;
    for (const MenuItemRecord& record : records) shown.push_back(record.AsShown());
    return shown;
}

std::vector<std::wstring> TextsOf(const std::vector<MenuItemRecord>& records) {
    std::vector<std::wstring> texts;
    for (const MenuItemRecord& record : records) texts.push_back(record.text);
    return texts;
}

ComPtr<_ShellContext3> CreateShellContext3() {
    ComPtr<_ShellContext3> object;
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value. The caller has to check for null, as TwoFilesTest::SetUp does.
    EXPECT_EQ(CoCreateInstance(ClassIdOf(ProgId), nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&object)),
              S_OK);
    return object;
}

ComPtr<_ShellMenuItems> ItemsOf(_ShellMenu* menu) {
    ComPtr<_ShellMenuItems> items;
    EXPECT_EQ(menu->get_Items(&items), S_OK);
    EXPECT_TRUE(items);
    return items;
}

ComPtr<_ShellMenuItem> ItemAt(_ShellMenuItems* items, LONG index) {
    ComPtr<_ShellMenuItem> item;
    EXPECT_EQ(items->get_Item(Variant::Int32(index).Value(), &item), S_OK) << "Item(" << index
                                                                            << ")";
    return item;
}

ComPtr<_ShellMenuItem> ItemWithText(_ShellMenuItems* items, const std::wstring& text) {
    LONG count = 0;
    EXPECT_EQ(items->get_Count(&count), S_OK);
    for (LONG index = 1; index <= count; ++index) {
        ComPtr<_ShellMenuItem> item = ItemAt(items, index);
        OwnedBstr itemText;
        // The match is exact, access key marks included: "&Open" is not found by "Open".
        if (item && item->get_Text(itemText.Receive()) == S_OK && itemText.Text() == text) {
            return item;
        }
    }
    return nullptr;
}

MenuItemRecord ReadItem(_ShellMenuItem* item) {
    MenuItemRecord record;
    OwnedBstr text, verb, helpText;
    EXPECT_EQ(item->get_Text(text.Receive()), S_OK);
    EXPECT_EQ(item->get_Verb(verb.Receive()), S_OK);
    EXPECT_EQ(item->get_HelpText(helpText.Receive()), S_OK);
    record.text = text.Text();
    record.verb = verb.Text();
    // Each getter is paired with the field it fills through member pointers, so one loop puts all
    // five properties through the same checks.
    const struct {
        HRESULT (STDMETHODCALLTYPE _ShellMenuItem::*get)(VARIANT_BOOL*);
        bool MenuItemRecord::*fact;
    } facts[] = {
        {&_ShellMenuItem::get_IsSeparator, &MenuItemRecord::separator},
        {&_ShellMenuItem::get_Enabled, &MenuItemRecord::enabled},
        {&_ShellMenuItem::get_Checked, &MenuItemRecord::checked},
        {&_ShellMenuItem::get_IsDefault, &MenuItemRecord::isDefault},
        {&_ShellMenuItem::get_HasSubmenu, &MenuItemRecord::hasSubmenu},
    };
    for (const auto& fact : facts) {
        // VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so a getter that returns S_OK without writing
        // its answer leaves 7 and fails the check below.
        VARIANT_BOOL value = 7;  // neither of the two answers
        EXPECT_EQ((item->*fact.get)(&value), S_OK);
        EXPECT_TRUE(value == VARIANT_TRUE || value == VARIANT_FALSE) << value;
        record.*fact.fact = value == VARIANT_TRUE;
    }
    // MenuItemRecord has no field for this property: the answer is checked for its form but takes
    // no part in comparisons.
    VARIANT_BOOL ownerDrawn = 7;
    EXPECT_EQ(item->get_OwnerDrawn(&ownerDrawn), S_OK);
    EXPECT_TRUE(ownerDrawn == VARIANT_TRUE || ownerDrawn == VARIANT_FALSE);
    EXPECT_EQ(item->get_HostItem(&record.hostItem), S_OK);
    return record;
}

std::vector<MenuItemRecord> ReadItems(_ShellMenuItems* items) {
    std::vector<MenuItemRecord> records;
    LONG count = -1;
    EXPECT_EQ(items->get_Count(&count), S_OK);
    for (LONG index = 1; index <= count; ++index) {
        ComPtr<_ShellMenuItem> item = ItemAt(items, index);
        // Ends the list instead of handing null to ReadItem, so the result can be shorter than
        // Count.
        if (!item) break;
        records.push_back(ReadItem(item.Get()));
    }
    return records;
}

std::vector<MenuItemRecord> ReadShownItems(HMENU menu) {
    std::vector<MenuItemRecord> records;
    // GetMenuItemCount gives -1 for a handle it cannot read; the loop then does not run and the
    // result is empty.
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        wchar_t text[512] = L"";
        // Built afresh for each entry, because GetMenuItemInfoW writes the text's length back into
        // cch.
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        // One less than the buffer, so the terminating null always has room; a longer text is cut.
        info.cch = 511;
        MenuItemRecord record;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) {
            ADD_FAILURE() << "cannot read the shown menu's entry " << position;
            // An entry that cannot be read still takes its place as an empty record, so the
            // entries after it keep their positions.
            records.push_back(record);
            continue;
        }
        record.separator = (info.fType & MFT_SEPARATOR) != 0;
        if (!record.separator) record.text = text;
        record.enabled = !(info.fState & (MFS_DISABLED | MFS_GRAYED));
        record.checked = (info.fState & MFS_CHECKED) != 0;
        record.isDefault = (info.fState & MFS_DEFAULT) != 0;
        record.hasSubmenu = info.hSubMenu != nullptr;
        records.push_back(record);
    }
    return records;
}

HRESULT GetMenu(_ShellContext3* object, const Variant& paths, LONG options,
                const Variant& hostItems, ComPtr<_ShellMenu>* menu) {
    // ReleaseAndGetAddressOf drops a menu left from an earlier call, so the same ComPtr can be
    // passed again without a leak.
    return object->GetMenu(paths.Value(), static_cast<ShellMenuOptions>(options),
                           hostItems.Value(), menu->ReleaseAndGetAddressOf());
}

Variant DispatchVariant(IUnknown* object) {
    Variant value;
    IDispatch* dispatch = nullptr;
    // The reference QueryInterface adds is stored in the variant as it is, with no second AddRef.
    // For a null object the result is a VT_DISPATCH holding null.
    if (object) object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    value.Get()->vt = VT_DISPATCH;
    value.Get()->pdispVal = dispatch;
    return value;
}

LateResult CallByName(IDispatch* object, const wchar_t* name,
                      const std::vector<Variant>& arguments, WORD kind) {
    LateResult outcome;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names = const_cast<LPOLESTR>(name);
    outcome.result = object->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(outcome.result)) return outcome;
    // Invoke takes them last first; borrowed, never cleared here.
    std::vector<VARIANTARG> reversed;
    // Arguments {a, b, c} become {c, b, a}. Only the VARIANT structures are copied, so strings and
    // arrays still belong to `arguments`.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) reversed.push_back(it->Value());
    // No named arguments are passed. A property put needs DISPID_PROPERTYPUT as one, so this form
    // suits methods and property gets.
    DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO exception{};
    UINT argumentError = 0;
    outcome.result = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters,
                                    outcome.value.Get(), &exception, &argumentError);
    if (outcome.result == DISP_E_EXCEPTION) {
        // Automation lets a server put off filling in the exception; scode and description can be
        // relied on only after this callback has run.
        if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
        outcome.result = exception.scode;
        if (exception.bstrDescription) outcome.description = exception.bstrDescription;
    }
    ClearException(&exception);
    // Leaves no error information on the thread that a later EarlyErrorDescription could take for
    // its own.
    SetErrorInfo(0, nullptr);
    return outcome;
}

std::wstring EarlyErrorDescription(IUnknown* object, REFIID iid) {
    ComPtr<ISupportErrorInfo> support;
    // InterfaceSupportsErrorInfo says no with S_FALSE, which is a success code, hence the
    // comparison with S_OK instead of FAILED.
    if (FAILED(object->QueryInterface(IID_PPV_ARGS(&support))) ||
        support->InterfaceSupportsErrorInfo(iid) != S_OK) {
        SetErrorInfo(0, nullptr);
        return L"<not supported>";
    }
    return TakeErrorDescription();
}

std::vector<VARIANT_BOOL> FlagValues(_ShellContext* object) {
    std::vector<VARIANT_BOOL> values;
    for (const FlagProperty& flag : FlagProperties) values.push_back(GetFlag(object, flag));
    return values;
}

std::vector<VARIANT_BOOL> OnlyFlag(int index) {
    // The length must match FlagProperties, or a comparison with FlagValues fails on size alone.
    // An index runs from 0 to 5: OnlyFlag(2) sets the third value.
    std::vector<VARIANT_BOOL> flags(6, VARIANT_FALSE);
    if (index >= 0) flags[static_cast<size_t>(index)] = VARIANT_TRUE;
    return flags;
}

std::vector<std::wstring> UpperAll(std::vector<std::wstring> paths) {
    for (std::wstring& path : paths) path = Upper(path);
    return paths;
}

void TwoFilesTest::SetUp() {
    ASSERT_EQ(ole_.Result(), S_OK);
    object_ = CreateShellContext3();
    ASSERT_TRUE(object_);
    first_ = folder_.AddFile(L"first.txt", "one");
    second_ = folder_.AddFile(L"second.txt", "two");
    OleSetClipboard(nullptr);
}

Variant TwoFilesTest::Owner() {
    // Window handles carry only 32 significant bits even in a 64-bit process, so the cast loses
    // nothing.
    return Variant::Int32(static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow())));
}

}  // namespace kelvo::testing
