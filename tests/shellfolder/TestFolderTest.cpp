// SPDX-License-Identifier: MIT
// The tests' shell folder under Wine's real shell: its parsing names, its items and attributes,
// the scripted handlers that GetUIObjectOf and CreateViewObject give (their menus, on-demand
// submenu, drawn items, commands and log), its faults, and the road through the component's
// ShowMenu with the real menu driven by the keyboard.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <vector>

#include "KelvoShellContext.h"
#include "MenuDriver.h"
#include "ServerTestSupport.h"
#include "ShowMenuSupport.h"
#include "TestFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// Ids that the handlers may use: a command's menu id is FirstId plus its offset, so offset 2
// becomes id 102. The range holds 100 ids, far more than the largest script's six commands.
constexpr UINT FirstId = 100;
constexpr UINT LastId = 199;

// SHParseDisplayName, GetCurFolder and IEnumIDList::Next all give item lists from the task
// allocator, so this deleter must use CoTaskMemFree and not delete. ListOwner therefore suits a
// list from any of the three.
struct TaskFree {
    void operator()(void* block) const { CoTaskMemFree(block); }
};
using ListOwner = std::unique_ptr<ITEMIDLIST, TaskFree>;

// The prefix already ends in a backslash, which the first test checks, so the name is appended
// with nothing between.
std::wstring ItemPath(const std::wstring& name) { return TestFolderItemPrefix + name; }

// The parsed list of `path`, and the attributes of `asked` that it has; empty on failure.
ListOwner Parse(const std::wstring& path, SFGAOF asked = 0, SFGAOF* attributes = nullptr,
                HRESULT* result = nullptr) {
    PIDLIST_ABSOLUTE list = nullptr;
    SFGAOF found = 0;
    const HRESULT parsed = SHParseDisplayName(path.c_str(), nullptr, &list, asked, &found);
    // Both outputs are written before the failure check, so a caller that gets an empty list can
    // still read why. Without a requested attribute mask, `found` has nothing to report.
    if (result) *result = parsed;
    if (attributes) *attributes = found;
    if (FAILED(parsed)) {
        // A failed parse normally leaves the list null, and CoTaskMemFree accepts null, so the
        // call needs no check.
        CoTaskMemFree(list);
        return {};
    }
    return ListOwner(list);
}

int ItemCount(const ITEMIDLIST* list) {
    int count = 0;
    // An item list is a run of size-prefixed items ended by one whose cb is 0; ILNext steps
    // forward by cb bytes. The folder followed by one item counts 2, and the desktop's own empty
    // list counts 0.
    for (const ITEMIDLIST* item = list; item->mkid.cb; item = ILNext(item)) ++count;
    return count;
}

std::wstring TakeStrRet(STRRET* name, PCUITEMID_CHILD item) {
    wchar_t* text = nullptr;
    if (FAILED(StrRetToStrW(name, item, &text))) return L"<none>";
    std::wstring result = text;
    CoTaskMemFree(text);
    return result;
}

// The folder that holds the parsed item, and the item's last part, as the component binds them.
struct BoundItem {
    ListOwner list;
    ComPtr<IShellFolder> folder;
    // Points into `list` and is not allocated by itself, so it is valid just as long as `list`
    // lives. Moving a BoundItem keeps it valid, since the list's memory stays where it is.
    PCUITEMID_CHILD child = nullptr;
};

BoundItem BindItem(const std::wstring& name) {
    BoundItem bound;
    bound.list = Parse(ItemPath(name));
    if (!bound.list) return bound;
    // Success is told by `folder`: it stays null both when the name does not parse and when the
    // bind fails, so callers test `folder` before they use `child`.
    if (FAILED(SHBindToParent(bound.list.get(), IID_PPV_ARGS(&bound.folder), &bound.child))) {
        bound.folder.Reset();
    }
    return bound;
}

// The scripted handler of the items `names` (one folder), as GetUIObjectOf gives it.
ComPtr<IContextMenu3> HandlerOf(const std::vector<std::wstring>& names) {
    // Keeps every item's list alive until GetUIObjectOf has returned, because `children` holds
    // bare pointers into those lists. The vector may grow and move its elements without harm to
    // them.
    std::vector<BoundItem> items;
    std::vector<PCUITEMID_CHILD> children;
    for (const std::wstring& name : names) {
        items.push_back(BindItem(name));
        if (!items.back().folder) return {};
        children.push_back(items.back().child);
    }
    ComPtr<IContextMenu> menu;
    // One folder is asked for all the children, which is valid since they are all direct items of
    // the test folder. `names` must not be empty, as items[0] supplies that folder.
    if (FAILED(items[0].folder->GetUIObjectOf(nullptr, static_cast<UINT>(children.size()),
                                              children.data(), IID_IContextMenu, nullptr,
                                              reinterpret_cast<void**>(menu.GetAddressOf())))) {
        return {};
    }
    ComPtr<IContextMenu3> menu3;
    // The result is not checked: if the handler lacks IContextMenu3, `menu3` stays null and the
    // caller sees the same empty pointer as for any other failure.
    menu.As(&menu3);
    return menu3;
}

// Binds the folder itself and not an item in it. The parsed list is absolute, which means relative
// to the desktop, so the desktop folder is the one to bind it.
ComPtr<IShellFolder> BoundTestFolder() {
    ListOwner list = Parse(TestFolderPath);
    ComPtr<IShellFolder> desktop, folder;
    if (!list || FAILED(SHGetDesktopFolder(&desktop)) ||
        FAILED(desktop->BindToObject(list.get(), nullptr, IID_PPV_ARGS(&folder)))) {
        return {};
    }
    return folder;
}

// DestroyMenu also destroys the submenus attached to the menu, so those that a handler adds need
// no owner of their own.
struct MenuOwner {
    HMENU handle = CreatePopupMenu();
    ~MenuOwner() { DestroyMenu(handle); }
};

// An item as the menu holds it after QueryContextMenu.
struct ItemInfo {
    MENUITEMINFOW info{};
    wchar_t text[64] = {};
};

// Reads by position and not by id, because separators and popups have no command id to find them
// by.
ItemInfo ReadItem(HMENU menu, int position) {
    ItemInfo item;
    item.info.cbSize = sizeof item.info;
    // MIIM_STRING, MIIM_FTYPE and MIIM_BITMAP are used in place of the older MIIM_TYPE, which
    // cannot be combined with them. This lets an item's text, type and picture be read in one
    // call, even for an owner-drawn item.
    item.info.fMask =
        MIIM_ID | MIIM_STRING | MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_BITMAP | MIIM_DATA;
    // Callers read the text from `text` and not through dwTypeData: returning the struct may copy
    // it, and the pointer would then still name this function's local buffer.
    item.info.dwTypeData = item.text;
    // Counted in characters with the terminator, so up to 63 characters of text fit.
    item.info.cch = sizeof item.text / sizeof item.text[0];
    EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item.info));
    return item;
}

// GetCommandString takes a char pointer even for wide text, hence the cast, while the length of 64
// counts wide characters. The zeroed buffer reads as an empty string if a handler succeeds without
// writing, which differs from "<failed>".
std::wstring VerbW(IContextMenu* menu, UINT offset, UINT type = GCS_VERBW) {
    wchar_t text[64] = {};
    if (FAILED(menu->GetCommandString(offset, type, nullptr, reinterpret_cast<char*>(text), 64))) {
        return L"<failed>";
    }
    return text;
}

std::string VerbA(IContextMenu* menu, UINT offset, UINT type = GCS_VERBA) {
    char text[64] = {};
    if (FAILED(menu->GetCommandString(offset, type, nullptr, text, 64))) return "<failed>";
    return text;
}

// Copies char by char without a code page, which is right for ASCII alone; the verbs and help
// texts compared here are ASCII.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A scripted handler of the items `names` and the menu that its QueryContextMenu filled.
struct QueriedMenu {
    explicit QueriedMenu(const std::vector<std::wstring>& names, UINT last = LastId,
                         UINT flags = CMF_NORMAL)
        : handler(HandlerOf(names)) {
        // Without a handler `queried` keeps its initial E_FAIL, so Made() is false and a test can
        // tell a missing handler from a refused query by looking at `handler`. The query runs
        // inside this constructor, so whatever a script does at query time has happened once the
        // object exists.
        if (handler) queried = handler->QueryContextMenu(menu.handle, 0, FirstId, last, flags);
    }
    bool Made() const { return handler && SUCCEEDED(queried); }

    ComPtr<IContextMenu3> handler;
    // Declared after `handler`, so it is destroyed first: the menu with its items and submenus
    // goes while the handler that filled it still lives.
    MenuOwner menu;
    HRESULT queried = E_FAIL;
};

class TestFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ole_.Result(), S_OK);
        // The log is emptied before each test, so the counts that a test expects start from zero.
        ASSERT_TRUE(ResetTestFolderLog()) << "KelvoTestFolder.dll is not registered or loads not";
        log_ = LoadedTestFolderLog();
    }

    // A member, so OLE is up before SetUp runs and stays up until the interface pointers local to
    // a test body have been released.
    OleApartment ole_;
    TestFolderLog* log_ = nullptr;
};

TEST_F(TestFolderTest, TheClassTextAndTheParsingNamesAgreeWithTheIdentifier) {
    CLSID parsed{};
    ASSERT_EQ(CLSIDFromString(TestFolderClassText, &parsed), S_OK);
    EXPECT_TRUE(IsEqualCLSID(parsed, TestFolderClassId));
    EXPECT_EQ(std::wstring(TestFolderPath), L"::" + std::wstring(TestFolderClassText));
    // The constants are written separately, so their agreement is checked: the path is "::" and
    // the class text, and the prefix is the path and one backslash.
    EXPECT_EQ(std::wstring(TestFolderItemPrefix), std::wstring(TestFolderPath) + L"\\");
}

TEST_F(TestFolderTest, TheFolderParsesAsAFolderWithSubfolders) {
    SFGAOF attributes = 0;
    // SFGAO_CANCOPY is asked for though the folder does not have it. The exact comparison below
    // then shows that the answer leaves out what is absent, and does not just echo the mask.
    ListOwner list =
        Parse(TestFolderPath, SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_CANCOPY, &attributes);
    ASSERT_TRUE(list);
    // One item, because the folder stands directly under the desktop.
    EXPECT_EQ(ItemCount(list.get()), 1);
    EXPECT_EQ(attributes, static_cast<SFGAOF>(SFGAO_FOLDER | SFGAO_HASSUBFOLDER));

    // The folder was made by the shell and told where it stands.
    ComPtr<IShellFolder> folder = BoundTestFolder();
    ASSERT_TRUE(folder);
    ComPtr<IPersistFolder2> persist;
    ASSERT_EQ(folder.As(&persist), S_OK);
    CLSID classId{};
    EXPECT_EQ(persist->GetClassID(&classId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classId, TestFolderClassId));
    PIDLIST_ABSOLUTE current = nullptr;
    ASSERT_EQ(persist->GetCurFolder(&current), S_OK);
    // GetCurFolder hands over a list that the caller must free.
    ListOwner currentOwner(current);
    EXPECT_TRUE(ILIsEqual(current, list.get()));
}

TEST_F(TestFolderTest, AnyNameParsesIntoOneItemThatKeepsItsName) {
    // Names with a script, one of them in capitals, and names without any. "crash-query" parses
    // like the others, since its fault waits for QueryContextMenu and parsing a name must not set
    // it off.
    const std::wstring names[] = {L"ondemand",           L"bitmaps", L"crash-query", L"ONDEMAND",
                                  L"a name of any kind", L"x"};
    ComPtr<IShellFolder> desktop;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    for (const std::wstring& name : names) {
        SCOPED_TRACE(name);
        SFGAOF attributes = 0;
        ListOwner list =
            Parse(ItemPath(name), SFGAO_FOLDER | SFGAO_CANCOPY | SFGAO_CANLINK | SFGAO_CANDELETE,
                  &attributes);
        ASSERT_TRUE(list);
        EXPECT_EQ(ItemCount(list.get()), 2) << "the folder, then the item";
        EXPECT_EQ(attributes, TestFolderItemAttributes) << "no folder, no delete";

        STRRET text{};
        // The desktop is given the absolute list and so answers with the full parsing name. The
        // item's own folder, asked further down with SHGDN_INFOLDER, answers with the bare name
        // even for parsing.
        ASSERT_EQ(desktop->GetDisplayNameOf(list.get(), SHGDN_FORPARSING, &text), S_OK);
        EXPECT_EQ(TakeStrRet(&text, list.get()), ItemPath(name));

        BoundItem bound = BindItem(name);
        ASSERT_TRUE(bound.folder);
        ASSERT_EQ(bound.folder->GetDisplayNameOf(bound.child, SHGDN_NORMAL, &text), S_OK);
        EXPECT_EQ(TakeStrRet(&text, bound.child), name);
        ASSERT_EQ(
            bound.folder->GetDisplayNameOf(bound.child, SHGDN_INFOLDER | SHGDN_FORPARSING, &text),
            S_OK);
        EXPECT_EQ(TakeStrRet(&text, bound.child), name);
        // The value is both question and answer: all bits set asks for everything, and the folder
        // must clear the bits that its item lacks.
        SFGAOF itemAttributes = ~0u;
        EXPECT_EQ(bound.folder->GetAttributesOf(1, &bound.child, &itemAttributes), S_OK);
        EXPECT_EQ(itemAttributes, TestFolderItemAttributes);
    }
}

TEST_F(TestFolderTest, ANameOfTwoLevelsDoesNotParse) {
    // Starts as success, so the last check holds only if Parse really reported a failure.
    HRESULT result = S_OK;
    EXPECT_FALSE(Parse(ItemPath(L"ondemand\\deeper"), 0, nullptr, &result));
    EXPECT_TRUE(FAILED(result));
}

TEST_F(TestFolderTest, TheFolderListsItsFixedNamesInOrderAndComparesByName) {
    ComPtr<IShellFolder> folder = BoundTestFolder();
    ASSERT_TRUE(folder);
    ComPtr<IEnumIDList> items;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items), S_OK);
    std::vector<std::wstring> listed;
    std::vector<ListOwner> lists;
    PITEMID_CHILD item = nullptr;
    while (items->Next(1, &item, nullptr) == S_OK) {
        // Each list that Next returns belongs to the caller, so it gets its owner before the
        // assertion below can leave the test.
        lists.emplace_back(item);
        STRRET text{};
        ASSERT_EQ(folder->GetDisplayNameOf(item, SHGDN_NORMAL, &text), S_OK);
        listed.push_back(TakeStrRet(&text, item));
    }
    EXPECT_EQ(listed,
              std::vector<std::wstring>(std::begin(TestFolderNames), std::end(TestFolderNames)));
    // Must stop the test here, because the comparisons below index the first two lists.
    ASSERT_GE(lists.size(), 2u);

    // By name: "bitmaps" (the second) comes before "ondemand" (the first).
    const HRESULT ordered = folder->CompareIDs(0, lists[0].get(), lists[1].get());
    // CompareIDs puts its order in the low 16 bits as a signed number. For -1, HRESULT_CODE yields
    // 65535, and the cast to short makes that -1 again; without the cast the reversed comparison
    // below could not match.
    EXPECT_EQ(static_cast<short>(HRESULT_CODE(ordered)), 1);
    EXPECT_EQ(
        static_cast<short>(HRESULT_CODE(folder->CompareIDs(0, lists[1].get(), lists[0].get()))),
        -1);
    EXPECT_EQ(HRESULT_CODE(folder->CompareIDs(0, lists[0].get(), lists[0].get())), 0);

    ComPtr<IEnumIDList> folders;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &folders), S_OK);
    EXPECT_EQ(folders->Next(1, &item, nullptr), S_FALSE) << "no item is a folder";
}

// What a scripted menu's item is to hold after QueryContextMenu.
enum class Picture { None, Bitmap, Callback, OwnerDrawn };
struct ExpectedItem {
    const wchar_t* text;  // null for a separator
    int offset;           // -1 for a popup or a separator
    const char* verb;
    UINT state;  // of MFS_CHECKED, MFS_DISABLED, MFS_DEFAULT
    Picture picture;
    int submenuItems;  // -1: no submenu
};

// Checks one level of a menu, item by item; a submenu has merely its items counted, and a caller
// that wants them checked passes the submenu in a second call. The menu must have been filled with
// FirstId as its first id.
void ExpectMenu(IContextMenu* handler, HMENU menu, const std::vector<ExpectedItem>& expected) {
    ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const ExpectedItem& want = expected[i];
        SCOPED_TRACE(want.text ? want.text : L"<separator>");
        const ItemInfo item = ReadItem(menu, static_cast<int>(i));
        if (!want.text) {
            EXPECT_TRUE(item.info.fType & MFT_SEPARATOR);
            continue;
        }
        EXPECT_EQ(std::wstring(item.text), want.text);
        EXPECT_EQ(item.info.fState & (MFS_CHECKED | MFS_DISABLED | MFS_DEFAULT), want.state);
        // Separates a submenu that is there but still empty (0) from no submenu at all (-1).
        // "&More" before its first WM_INITMENUPOPUP is the first kind.
        EXPECT_EQ(item.info.hSubMenu ? GetMenuItemCount(item.info.hSubMenu) : -1,
                  want.submenuItems);
        switch (want.picture) {
            case Picture::None:
                EXPECT_EQ(item.info.hbmpItem, nullptr);
                break;
            case Picture::Bitmap: {
                BITMAP bitmap{};
                // GetObjectW returns the size of BITMAP just for a real bitmap, so this also rules
                // out a null handle and the callback marker before the dimensions are read.
                ASSERT_EQ(GetObjectW(item.info.hbmpItem, sizeof bitmap, &bitmap),
                          static_cast<int>(sizeof bitmap));
                EXPECT_EQ(bitmap.bmWidth, 16);
                EXPECT_EQ(bitmap.bmHeight, 16);
                break;
            }
            case Picture::Callback:
                EXPECT_EQ(item.info.hbmpItem, HBMMENU_CALLBACK);
                break;
            case Picture::OwnerDrawn:
                EXPECT_TRUE(item.info.fType & MFT_OWNERDRAW);
                EXPECT_EQ(item.info.dwItemData, TestFolderOwnerItemData);
                break;
        }
        // Must come before the verb checks: popups have a null `verb`, from which no string can be
        // built.
        if (want.offset < 0) continue;
        const UINT offset = static_cast<UINT>(want.offset);
        EXPECT_EQ(item.info.wID, FirstId + offset);
        const std::string help = std::string("Help for ") + want.verb;
        EXPECT_EQ(VerbW(handler, offset), Widen(want.verb));
        EXPECT_EQ(VerbA(handler, offset), want.verb);
        EXPECT_EQ(VerbW(handler, offset, GCS_HELPTEXTW), Widen(help));
        EXPECT_EQ(VerbA(handler, offset, GCS_HELPTEXTA), help);
    }
}

TEST_F(TestFolderTest, EachScriptAddsItsDocumentedMenu) {
    struct ScriptCase {
        const wchar_t* name;
        int commands;
        std::vector<ExpectedItem> items;
    };
    // `commands` counts the commands a script reserves, not the visible items. "ondemand" shows
    // two items but reserves 3, as its still empty submenu will need two ids later; "bitmaps"
    // shows seven, one of them a separator, and reserves 6. The scripts with later faults can be
    // listed here, since this test opens no submenu and invokes nothing.
    const ScriptCase cases[] = {
        {L"ondemand",
         3,
         {{L"&First", 0, "first", 0, Picture::None, -1},
          {L"&More", -1, nullptr, 0, Picture::None, 0}}},
        {L"bitmaps",
         6,
         {{L"&Bitmap", 0, "bitmap", 0, Picture::Bitmap, -1},
          {L"&Drawn", 1, "drawn", 0, Picture::Callback, -1},
          {L"owner", 2, "ownerdrawn", 0, Picture::OwnerDrawn, -1},
          {nullptr, -1, nullptr, 0, Picture::None, -1},
          {L"&Checked", 3, "checked", MFS_CHECKED, Picture::None, -1},
          {L"&Disabled", 4, "disabled", MFS_DISABLED, Picture::None, -1},
          {L"&Default", 5, "default", MFS_DEFAULT, Picture::None, -1}}},
        {L"exit-on-submenu",
         3,
         {{L"&First", 0, "first", 0, Picture::None, -1},
          {L"&More", -1, nullptr, 0, Picture::None, 0}}},
        {L"crash-invoke", 1, {{L"&Crash", 0, "crash", 0, Picture::None, -1}}},
        {L"exit-invoke", 1, {{L"&Exit", 0, "exit", 0, Picture::None, -1}}},
        {L"Bitmaps", 6, {}},  // letter case does not matter: checked by the count alone
        {L"no script of its own", 1, {{L"&Plain", 0, "plain", 0, Picture::None, -1}}},
    };
    LONG queries = 0;
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        QueriedMenu queried({c.name});
        ASSERT_TRUE(queried.handler) << "GetUIObjectOf gave no IContextMenu3";
        // A successful QueryContextMenu returns in its code the highest offset used plus one, so
        // offsets 0 to 2 give 3. The host relies on it to know which ids are taken.
        EXPECT_EQ(queried.queried, MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, c.commands));
        ++queries;
        if (!c.items.empty()) ExpectMenu(queried.handler.Get(), queried.menu.handle, c.items);
        // Offsets start at 0, so the count itself is the first offset that must be refused.
        EXPECT_EQ(VerbW(queried.handler.Get(), static_cast<UINT>(c.commands)), L"<failed>")
            << "no command beyond the last";
    }
    // One query for each case: asking for verbs and help texts must not count as a query.
    EXPECT_EQ(log_->queries, queries);
    EXPECT_EQ(log_->lastQueryFlags, static_cast<UINT>(CMF_NORMAL));
}

TEST_F(TestFolderTest, AHandlerAddsNothingWhereItsCommandsDoNotFit) {
    const struct {
        const char* name;
        UINT last;
        UINT flags;
    } cases[] = {
        {"a range one short", FirstId + 1, CMF_NORMAL},
        {"the default item only", LastId, CMF_DEFAULTONLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueriedMenu queried({L"ondemand"}, c.last, c.flags);
        ASSERT_TRUE(queried.handler);
        // Still a success, with a count of zero: the host goes on with its menu and no ids are
        // taken.
        EXPECT_EQ(queried.queried, MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 0));
        EXPECT_EQ(GetMenuItemCount(queried.menu.handle), 0);
    }
}

TEST_F(TestFolderTest, TheFoldersOwnMenuIsTheBackgroundScript) {
    ComPtr<IShellFolder> folder = BoundTestFolder();
    ASSERT_TRUE(folder);
    ComPtr<IContextMenu> handler;
    // Asking the folder for a view object of type IContextMenu yields the menu of its background,
    // where GetUIObjectOf yields the menu of items.
    ASSERT_EQ(folder->CreateViewObject(nullptr, IID_PPV_ARGS(&handler)), S_OK);
    MenuOwner menu;
    EXPECT_EQ(handler->QueryContextMenu(menu.handle, 0, FirstId, LastId, CMF_NORMAL),
              MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 3));
    ExpectMenu(handler.Get(), menu.handle,
               {{L"&Background", 0, "background", 0, Picture::None, -1},
                {nullptr, -1, nullptr, 0, Picture::None, -1},
                {L"&Sort by", -1, nullptr, 0, Picture::None, 2}});
    // Position 2, because the separator takes position 1. Unlike the on-demand submenu this one is
    // filled during the query, so no WM_INITMENUPOPUP is sent first.
    const HMENU sortBy = GetSubMenu(menu.handle, 2);
    ExpectMenu(handler.Get(), sortBy,
               {{L"&Name", 1, "sortname", 0, Picture::None, -1},
                {L"&Size", 2, "sortsize", 0, Picture::None, -1}});

    // The braces set cbSize, the first member, and zero all the rest. The other short invocations
    // in these tests do the same.
    CMINVOKECOMMANDINFO invoke{sizeof invoke};
    invoke.lpVerb = "sortsize";
    EXPECT_EQ(handler->InvokeCommand(&invoke), S_OK);
    ASSERT_EQ(log_->invocationCount, 1);
    EXPECT_EQ(std::wstring(log_->invocations[0].items), L"") << "made for no item";
    EXPECT_STREQ(log_->invocations[0].verb, "sortsize");
    EXPECT_EQ(log_->invocations[0].offset, 2);

    ComPtr<IShellView> view;
    // The folder has a menu for its background but no view, so the shell view is refused.
    EXPECT_EQ(folder->CreateViewObject(nullptr, IID_PPV_ARGS(&view)), E_NOINTERFACE);
}

TEST_F(TestFolderTest, TheHandlerIsOfTheFoldersDllAndItsReleaseIsCounted) {
    {
        // The inner block ends the life of both pointers. They refer to one object, so the log
        // must show one handler made, and one released only after the last of them has gone.
        ComPtr<IContextMenu3> handler = HandlerOf({L"ondemand"});
        ASSERT_TRUE(handler);
        ComPtr<IContextMenu2> handler2;
        EXPECT_EQ(handler.As(&handler2), S_OK);
        HMODULE module = nullptr;
        // Finds the module that contains the handler's vtable, which shows whose code is called.
        // The flag for an unchanged count means that there is no reference to give back with
        // FreeLibrary.
        ASSERT_TRUE(GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(VtableOf(handler.Get())), &module));
        EXPECT_EQ(module, GetModuleHandleW(TestFolderDllName));
        EXPECT_EQ(log_->handlersMade, 1);
        EXPECT_EQ(log_->handlersReleased, 0);
    }
    EXPECT_EQ(log_->handlersReleased, 1);
}

TEST_F(TestFolderTest, TheOnDemandSubmenuIsFilledOnceOnItsFirstInitMenuPopup) {
    // Each road the message may come by: IContextMenu2's and IContextMenu3's.
    const struct {
        const char* name;
        bool throughMsg2;
    } roads[] = {{"HandleMenuMsg", false}, {"HandleMenuMsg2", true}};
    // Expected totals over both roads: the log is not emptied between them, so the second road
    // ends with 4 inits and 2 fills.
    LONG fills = 0, inits = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        QueriedMenu queried({L"ondemand"});
        ASSERT_TRUE(queried.Made());
        IContextMenu3* handler = queried.handler.Get();
        const HMENU menu = queried.menu.handle;
        const HMENU more = GetSubMenu(menu, 1);
        ASSERT_TRUE(more);
        const auto send = [&](HMENU popup, UINT position) {
            const WPARAM wParam = reinterpret_cast<WPARAM>(popup);
            // The low word is the popup's position in its parent; the high word is FALSE because
            // this is not a window menu.
            const LPARAM lParam = MAKELPARAM(position, FALSE);
            if (road.throughMsg2) {
                // Starts at -1, so that the check for 0 proves that the handler wrote an answer.
                LRESULT result = -1;
                handler->HandleMenuMsg2(WM_INITMENUPOPUP, wParam, lParam, &result);
                EXPECT_EQ(result, 0);
            } else {
                handler->HandleMenuMsg(WM_INITMENUPOPUP, wParam, lParam);
            }
        };
        send(menu, 0);
        EXPECT_EQ(GetMenuItemCount(more), 0) << "the top level's popup fills nothing";
        EXPECT_EQ(log_->submenuInits, inits);

        // The message comes each time a submenu opens. The second round must leave two items and
        // not four, or reopening the submenu would double them.
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(time);
            send(more, 1);
            ASSERT_EQ(GetMenuItemCount(more), 2);
            EXPECT_EQ(std::wstring(ReadItem(more, 0).text), L"Sub &One");
            EXPECT_EQ(ReadItem(more, 0).info.wID, FirstId + 1);
            EXPECT_EQ(std::wstring(ReadItem(more, 1).text), L"Sub &Two");
            EXPECT_EQ(ReadItem(more, 1).info.wID, FirstId + 2);
        }
        // The expected totals advance inside the checks: both messages count as inits, but just
        // the first one fills.
        EXPECT_EQ(log_->submenuInits, inits += 2);
        EXPECT_EQ(log_->submenuFills, fills += 1);
        EXPECT_EQ(VerbW(handler, 2), L"subtwo");
    }
}

TEST_F(TestFolderTest, DrawnItemsAreMeasuredAndPaintedByTheHandler) {
    struct DrawCase {
        const char* name;
        UINT offset;
        SIZE size;
        COLORREF colour;
        // Pointers to members let one loop check a separate counter for each case, so a handler
        // that counts the wrong item is caught.
        LONG TestFolderLog::*measures;
        LONG TestFolderLog::*draws;
    };
    const DrawCase cases[] = {
        {"&Drawn", 1, TestFolderDrawnSize, TestFolderDrawnColour, &TestFolderLog::drawnMeasures,
         &TestFolderLog::drawnDraws},
        {"owner", 2, TestFolderOwnerSize, TestFolderOwnerColour, &TestFolderLog::ownerMeasures,
         &TestFolderLog::ownerDraws},
    };
    QueriedMenu queried({L"bitmaps"});
    ASSERT_TRUE(queried.Made());
    IContextMenu3* handler = queried.handler.Get();
    const HMENU menu = queried.menu.handle;

    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's DC and not from `dc`: a new memory DC holds a monochrome bitmap, and
    // one compatible with it would lose the colours checked below.
    const HBITMAP canvas = CreateCompatibleBitmap(screen, 100, 40);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(dc, canvas);
    const COLORREF background = RGB(1, 2, 3);
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT all{0, 0, 100, 40};
        // The canvas is repainted for each case, so pixels left by the first item cannot pass for
        // the second one's.
        const HBRUSH brush = CreateSolidBrush(background);
        FillRect(dc, &all, brush);
        DeleteObject(brush);

        // The width and height start at 0 and are for the handler to fill in. The id is the
        // menu's, not the offset: "&Drawn" is 101 and "owner" 102.
        MEASUREITEMSTRUCT measure{ODT_MENU, 0, FirstId + c.offset, 0, 0, 0};
        LRESULT result = 0;
        EXPECT_EQ(
            handler->HandleMenuMsg2(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure), &result),
            S_OK);
        EXPECT_EQ(result, TRUE);
        EXPECT_EQ(measure.itemWidth, static_cast<UINT>(c.size.cx));
        EXPECT_EQ(measure.itemHeight, static_cast<UINT>(c.size.cy));
        EXPECT_EQ(log_->*c.measures, 1);

        DRAWITEMSTRUCT draw{};
        draw.CtlType = ODT_MENU;
        draw.itemID = FirstId + c.offset;
        draw.itemAction = ODA_DRAWENTIRE;
        // For a menu item this field carries the menu's handle in place of a window's.
        draw.hwndItem = reinterpret_cast<HWND>(menu);
        draw.hDC = dc;
        // Starts at (10, 10), so the pixel (11, 11) lies just inside and (5, 5) outside. The
        // second shows that the handler stays within the rectangle it was given.
        draw.rcItem = RECT{10, 10, 10 + c.size.cx, 10 + c.size.cy};
        // Drawing goes through HandleMenuMsg and measuring through HandleMenuMsg2, so both entry
        // points are covered.
        EXPECT_EQ(handler->HandleMenuMsg(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)), S_OK);
        EXPECT_EQ(log_->*c.draws, 1);
        EXPECT_EQ(GetPixel(dc, 11, 11), c.colour) << "inside the rectangle";
        EXPECT_EQ(GetPixel(dc, 5, 5), background) << "outside it";
    }
    // The canvas must leave the DC first, since a bitmap that is still selected cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);

    // An item that the handler does not draw: no answer, nothing counted.
    MEASUREITEMSTRUCT plain{ODT_MENU, 0, FirstId + 0, 7, 7, 0};
    EXPECT_EQ(handler->HandleMenuMsg(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&plain)), S_FALSE);
    EXPECT_EQ(plain.itemWidth, 7u);
    EXPECT_EQ(log_->drawnMeasures + log_->ownerMeasures, 2);
}

TEST_F(TestFolderTest, TypingOChoosesTheOwnerDrawnItemThroughMenuChar) {
    QueriedMenu queried({L"bitmaps"});
    ASSERT_TRUE(queried.Made());
    IContextMenu3* handler = queried.handler.Get();
    const HMENU menu = queried.menu.handle;
    const struct {
        WCHAR typed;
        HRESULT expected;
        LRESULT answer;
    } cases[] = {{L'o', S_OK, MAKELRESULT(2, MNC_EXECUTE)},
                 {L'O', S_OK, MAKELRESULT(2, MNC_EXECUTE)},
                 {L'x', S_FALSE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.typed));
        // The start value of -1 shows that the handler sets the answer to 0 even for a key that it
        // does not take.
        LRESULT answer = -1;
        EXPECT_EQ(handler->HandleMenuMsg2(WM_MENUCHAR, MAKEWPARAM(c.typed, MF_POPUP),
                                          reinterpret_cast<LPARAM>(menu), &answer),
                  c.expected);
        EXPECT_EQ(answer, c.answer);
    }
    // Counts the messages received, so the unanswered 'x' is among them.
    EXPECT_EQ(log_->menuChars, 3);
}

TEST_F(TestFolderTest, InvokeCommandRecordsEachKnownCommandAndRefusesTheRest) {
    QueriedMenu queried({L"ondemand"});
    ASSERT_TRUE(queried.Made());
    struct InvokeCase {
        const char* name;
        const char* verbA;     // a string verb, or null for `offset` given as a number
        const wchar_t* verbW;  // with CMIC_MASK_UNICODE: lpVerbW's string, or null
        UINT offset;
        HRESULT expected;
        const char* recordedVerb;
        LONG recordedOffset;
    };
    const InvokeCase cases[] = {
        {"offset 0", nullptr, nullptr, 0, S_OK, "first", 0},
        {"a submenu's offset before it was filled", nullptr, nullptr, 2, S_OK, "subtwo", 2},
        {"an ANSI verb", "subone", nullptr, 0, S_OK, "subone", 1},
        {"an ANSI verb in capitals", "FIRST", nullptr, 0, S_OK, "first", 0},
        {"a wide verb", "ignored", L"subtwo", 0, S_OK, "subtwo", 2},
        {"an unknown ANSI verb", "nonesuch", nullptr, 0, E_INVALIDARG, nullptr, 0},
        {"an unknown wide verb", "first", L"nonesuch", 0, E_INVALIDARG, nullptr, 0},
        {"an offset beyond the commands", nullptr, nullptr, 3, E_INVALIDARG, nullptr, 0},
    };
    LONG recorded = 0;
    for (const InvokeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMINVOKECOMMANDINFOEX invoke{};
        invoke.cbSize = sizeof invoke;
        // The mask decides which verb field counts. With CMIC_MASK_UNICODE the wide verb wins:
        // "subtwo" runs although lpVerb says "ignored", and an unknown wide verb is refused even
        // beside a valid ANSI "first".
        invoke.fMask = CMIC_MASK_FLAG_NO_UI | (c.verbW ? CMIC_MASK_UNICODE : 0);
        // An offset travels in the pointer itself, with nothing above the low word, which is how a
        // handler tells it from the address of a string. Offset 0 is thus a null pointer and still
        // a valid command.
        invoke.lpVerb = c.verbA ? c.verbA : MAKEINTRESOURCEA(c.offset);
        invoke.lpVerbW = c.verbW;
        invoke.nShow = SW_SHOWNORMAL;
        // The longer structure begins with the fields of the shorter one, and cbSize tells the
        // handler that the rest is there.
        EXPECT_EQ(queried.handler->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&invoke)),
                  c.expected);
        if (c.recordedVerb) ++recorded;
        // Refused commands must leave no record. The assertion also protects the index below,
        // which takes the newest record: with one recorded, it is at 0.
        ASSERT_EQ(log_->invocationCount, recorded);
        if (!c.recordedVerb) continue;
        const TestFolderInvocation& record = log_->invocations[recorded - 1];
        EXPECT_EQ(std::wstring(record.items), L"ondemand");
        EXPECT_STREQ(record.verb, c.recordedVerb);
        EXPECT_EQ(record.offset, c.recordedOffset);
        EXPECT_EQ(record.byString, c.verbA || c.verbW ? 1 : 0);
        EXPECT_EQ(record.mask, invoke.fMask);
        EXPECT_EQ(record.show, SW_SHOWNORMAL);
    }
}

TEST_F(TestFolderTest, SeveralItemsGetTheFirstOnesScriptAndAreAllRecorded) {
    QueriedMenu queried({L"bitmaps", L"ondemand"});
    ASSERT_TRUE(queried.handler);
    // Six is the count of "bitmaps", the first item; "ondemand" would have given 3.
    EXPECT_EQ(queried.queried, MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 6));
    CMINVOKECOMMANDINFO invoke{sizeof invoke};
    invoke.lpVerb = "checked";
    EXPECT_EQ(queried.handler->InvokeCommand(&invoke), S_OK);
    ASSERT_EQ(log_->invocationCount, 1);
    EXPECT_EQ(std::wstring(log_->invocations[0].items), L"bitmaps|ondemand");
}

TEST_F(TestFolderTest, SleepQuerySleepsForTheTimeItsVariableGivesThenAddsItsItem) {
    // Short times only: unset, the variable means two minutes.
    const struct {
        const char* text;
        DWORD milliseconds;
    } cases[] = {{"300", 300}, {"0", 0}, {"25", 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Set before the handler is made and queried, in the process that the handler runs in. "0"
        // must mean no sleep and not count as unset.
        ASSERT_TRUE(SetEnvironmentVariableA(TestFolderSleepVariable, c.text));
        QueriedMenu queried({L"sleep-query"});
        // Cleared before the first assertion that can leave the loop, so the value cannot reach
        // another test. The query is already over by now.
        SetEnvironmentVariableA(TestFolderSleepVariable, nullptr);
        ASSERT_TRUE(queried.handler);
        EXPECT_EQ(queried.queried, MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 1));
        // Compares the time that the handler logged; the test does not measure the real delay,
        // which a busy machine could stretch.
        EXPECT_EQ(log_->lastSleepMs, c.milliseconds);
        ExpectMenu(queried.handler.Get(), queried.menu.handle,
                   {{L"&Slept", 0, "slept", 0, Picture::None, -1}});
    }
}

// The faults, each in a child process of the test (a death test): the handler of `name`, and
// the step that makes it fail its host.
enum class FaultStep { Query, InitSubmenu, Invoke };
// Has no branch for Query, since that fault strikes while `queried` is being built. A plain return
// means that no fault happened, also when the handler could not be made; the death test then sees
// a normal exit and fails.
void CommitFault(const wchar_t* name, FaultStep step) {
    QueriedMenu queried({name});
    if (!queried.Made()) return;
    IContextMenu3* handler = queried.handler.Get();
    if (step == FaultStep::InitSubmenu) {
        // The popup is item 1 of the menu, "&More", and the lParam of 1 gives that same position.
        handler->HandleMenuMsg(WM_INITMENUPOPUP,
                               reinterpret_cast<WPARAM>(GetSubMenu(queried.menu.handle, 1)), 1);
    } else if (step == FaultStep::Invoke) {
        CMINVOKECOMMANDINFO invoke{sizeof invoke};
        invoke.lpVerb = MAKEINTRESOURCEA(0);
        handler->InvokeCommand(&invoke);
    }
}

bool EndedByAccessViolation(int status) {
    // A process that dies of an unhandled exception has the exception's code as its exit status.
    // That code has its top bit set and is negative as an int, so it is compared unsigned.
    return static_cast<DWORD>(status) == EXCEPTION_ACCESS_VIOLATION;
}
bool EndedByTheFoldersExit(int status) { return static_cast<UINT>(status) == TestFolderExitCode; }

TEST_F(TestFolderTest, TheFaultingHandlersEndTheirProcessAsDocumented) {
    struct FaultCase {
        const wchar_t* name;
        FaultStep step;
        bool (*ended)(int);
    };
    const FaultCase cases[] = {
        {L"crash-query", FaultStep::Query, EndedByAccessViolation},
        {L"exit-on-submenu", FaultStep::InitSubmenu, EndedByTheFoldersExit},
        {L"crash-invoke", FaultStep::Invoke, EndedByAccessViolation},
        {L"exit-invoke", FaultStep::Invoke, EndedByTheFoldersExit},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The child process takes the fault and the test goes on to the next case. The predicate
        // judges the exit status, and the empty pattern accepts whatever the child printed.
        EXPECT_EXIT(
            {
                CommitFault(c.name, c.step);
                ExitProcess(0);  // the handler failed to fail
            },
            c.ended, "");
    }
    // The same steps on the well-behaved script end nothing.
    CommitFault(L"ondemand", FaultStep::InitSubmenu);
    // Runs in the test's own process, where a fault would end the whole run. The invocations of
    // the children are not in this log, so the count below is this one call.
    CommitFault(L"ondemand", FaultStep::Invoke);
    EXPECT_EQ(log_->invocationCount, 1);
}

// --- Through the component: its 1.1 ShowMenu with the real menu, driven by the keyboard. ---
class TestFolderShowMenuTest : public TestFolderTest {
  protected:
    void SetUp() override {
        TestFolderTest::SetUp();
        // In-process, so the component and the handlers it obtains run in this process, where
        // `log_` can see what they do.
        ASSERT_EQ(CoCreateInstance(ClassIdOf(ProgId), nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&object_)),
                  S_OK);
    }

    HRESULT Show(const std::wstring& path) {
        // The window handle is passed as a 32-bit integer. That loses nothing in a 64-bit process,
        // because window handles have just 32 significant bits.
        const Variant owner =
            Variant::Int32(static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow())));
        return object_->ShowMenu(Variant::String(path).Value(), 300, 300, owner.Value(),
                                 static_cast<ShellMenuOptions>(0), Variant().Value());
    }

    // Belongs to the derived class, so it is released before the base's `ole_` shuts OLE down.
    ComPtr<_ShellContext2> object_;
};

TEST_F(TestFolderShowMenuTest, ChoosingAScriptedCommandInvokesItAndReadsItsVerb) {
    struct ChoiceCase {
        const char* name;
        const wchar_t* item;
        MenuDriver::Action action;
        // The texts the driver should see at the top level, in order, with an empty string for a
        // separator.
        std::vector<std::wstring> topLevel;
        const wchar_t* text;
        const char* verb;
        LONG offset;
        LONG fills;
        bool drawn;  // the handler measured and drew its two items as the menu showed them
    };
    const std::vector<std::wstring> onDemand{L"&First", L"&More"};
    const ChoiceCase cases[] = {
        {"the top level's &First", L"ondemand", MenuDriver::Choose(L"&First"), onDemand, L"&First",
         "first", 0, 0, false},
        {"Sub &Two of the on-demand submenu", L"ondemand",
         MenuDriver::ChooseInSubmenu(L"&More", L"Sub &Two"), onDemand, L"Sub &Two", "subtwo", 2, 1,
         false},
        {"&Checked below the drawn items",
         L"bitmaps",
         MenuDriver::Choose(L"&Checked"),
         {L"&Bitmap", L"&Drawn", L"owner", L"", L"&Checked", L"&Disabled", L"&Default"},
         L"&Checked",
         "checked",
         3,
         0,
         true},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log for each case, so the counts below are for one ShowMenu. `log_` is not
        // fetched again and stays usable.
        ASSERT_TRUE(ResetTestFolderLog());
        // Must exist before Show is called, because the choice is made while Show is still
        // running.
        MenuDriver driver(c.action);
        EXPECT_EQ(Show(ItemPath(c.item)), S_OK);
        driver.Finish();
        PumpThreadMessages();

        // Stops here if no menu came, as the next line reads through the result.
        ASSERT_TRUE(driver.Seen()) << "no menu appeared";
        EXPECT_EQ(driver.Seen()->Texts(), c.topLevel);
        EXPECT_EQ(ChosenVerb(object_.Get()), Widen(c.verb));
        EXPECT_EQ(ChosenText(object_.Get()), c.text);
        ASSERT_EQ(log_->invocationCount, 1);
        EXPECT_EQ(std::wstring(log_->invocations[0].items), c.item);
        EXPECT_STREQ(log_->invocations[0].verb, c.verb);
        EXPECT_EQ(log_->invocations[0].offset, c.offset);
        EXPECT_EQ(log_->invocations[0].byString, 0) << "the component invokes by offset";
        // Stays 0 when "&First" is chosen, since "&More" is not opened on the way; opening it
        // gives exactly 1.
        EXPECT_EQ(log_->submenuFills, c.fills);
        for (LONG TestFolderLog::*count :
             {&TestFolderLog::drawnMeasures, &TestFolderLog::drawnDraws,
              &TestFolderLog::ownerMeasures, &TestFolderLog::ownerDraws}) {
            // Asks whether there was any measuring or drawing, not how often, because a real menu
            // repaints as the selection moves. For the cases without drawn items all four counters
            // must be 0.
            EXPECT_EQ(log_->*count > 0, c.drawn);
        }
        EXPECT_EQ(log_->handlersMade, 1);
        // Checked while `object_` is still alive, so the release must have come from the end of
        // ShowMenu and not from the component's own end.
        EXPECT_EQ(log_->handlersReleased, 1) << "the component keeps no handler";
    }
}

}  // namespace
}  // namespace kelvo::testing
