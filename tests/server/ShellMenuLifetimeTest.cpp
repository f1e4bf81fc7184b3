// SPDX-License-Identifier: MIT
// The kept menu's objects through the registered server: each keeps what it needs for as long as
// it lives, in whatever order the host releases them (items after their menu, the list before
// its items, an enumerator after everything), and everything they allocate from the task
// allocator is freed again when the last goes.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "Clipboard.h"
#include "KelvoShellContext.h"
#include "MallocSpy.h"
#include "ServerTestSupport.h"
#include "ShellMenuSupport.h"
#include "ShowMenuSupport.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

class ShellMenuLifetimeTest : public TwoFilesTest {
  protected:
    ComPtr<_ShellMenu> Kept(LONG options = smoNewTab) {
        ComPtr<_ShellMenu> menu;
        EXPECT_EQ(GetMenu(object_.Get(), Variant::StringArray(Files(), 0), options,
                          Variant::String(L"Copy &path"), &menu),
                  S_OK);
        return menu;
    }

    // Invokes `copy` (the "&Copy" item) and checks that the shell copied both files.
    void ExpectCopies(_ShellMenuItem* copy) {
        OleSetClipboard(nullptr);
        PutAllFlags(object_.Get(), VARIANT_FALSE);
        EXPECT_EQ(copy->Invoke(Variant::Missing().Value()), S_OK) << TakeErrorDescription();
        EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[5]), VARIANT_TRUE) << "CopyClick";
        EXPECT_EQ(UpperAll(ClipboardFiles()), UpperAll(Files()));
    }
};

TEST_F(ShellMenuLifetimeTest, AnItemOutlivesItsMenuAndItsList) {
    ComPtr<_ShellMenu> menu = Kept();
    ASSERT_TRUE(menu);
    ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
    const std::vector<MenuItemRecord> expected = ReadItems(items.Get());
    ComPtr<_ShellMenuItem> copy = ItemWithText(items.Get(), L"&Copy");
    ASSERT_TRUE(copy);
    const MenuItemRecord copyRecord = ReadItem(copy.Get());
    items.Reset();
    menu.Reset();

    EXPECT_EQ(ReadItem(copy.Get()), copyRecord) << "read after its menu went";
    ComPtr<IPictureDisp> picture;
    EXPECT_EQ(copy->get_Picture(&picture), S_OK);
    ExpectCopies(copy.Get());
    EXPECT_EQ(ChosenText(object_.Get()), L"&Copy");
}

TEST_F(ShellMenuLifetimeTest, TheListGoesBeforeItsItems) {
    ComPtr<_ShellMenu> menu = Kept();
    ASSERT_TRUE(menu);
    ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
    const std::vector<MenuItemRecord> expected = ReadItems(items.Get());
    std::vector<ComPtr<_ShellMenuItem>> held;
    for (LONG index = 1; index <= static_cast<LONG>(expected.size()); ++index) {
        held.push_back(ItemAt(items.Get(), index));
    }
    items.Reset();
    menu.Reset();

    std::vector<MenuItemRecord> read;
    for (const ComPtr<_ShellMenuItem>& item : held) read.push_back(ReadItem(item.Get()));
    EXPECT_EQ(read, expected);
    // An item's own list of a submenu-less item is empty, and lives on its own too.
    ComPtr<_ShellMenuItems> none;
    ASSERT_EQ(held.back()->get_Items(&none), S_OK);
    held.clear();
    LONG count = -1;
    EXPECT_EQ(none->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(ShellMenuLifetimeTest, AnEnumeratorOutlivesEverythingAndTheServerCanUnloadAfter) {
    ComPtr<IEnumVARIANT> walk;
    std::vector<MenuItemRecord> expected;
    {
        ComPtr<_ShellMenu> menu = Kept();
        ASSERT_TRUE(menu);
        ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
        expected = ReadItems(items.Get());
        ComPtr<IUnknown> enumerator;
        ASSERT_EQ(items->get__NewEnum(&enumerator), S_OK);
        ASSERT_EQ(enumerator.As(&walk), S_OK);
    }
    std::vector<MenuItemRecord> walked;
    ComPtr<_ShellMenuItem> copy;
    for (;;) {
        Variant next;
        if (walk->Next(1, next.Get(), nullptr) != S_OK) break;
        ComPtr<_ShellMenuItem> item;
        ASSERT_EQ(next.Value().pdispVal->QueryInterface(IID_PPV_ARGS(&item)), S_OK);
        walked.push_back(ReadItem(item.Get()));
        if (walked.back().text == L"&Copy") copy = item;
    }
    EXPECT_EQ(walked, expected);
    walk.Reset();
    ASSERT_TRUE(copy);
    ExpectCopies(copy.Get());
    copy.Reset();

    OleSetClipboard(nullptr);
    object_.Reset();
    EXPECT_EQ(ServerCanUnloadNow(), S_OK) << "an object of the server is still alive";
}

TEST_F(ShellMenuLifetimeTest, AKeptMenuReadWholeFreesEveryBlockItAllocated) {
    // Reads every property of every item, Picture and the items' own lists included.
    const auto readAll = [&] {
        ComPtr<_ShellMenu> menu = Kept(smoNewTab | smoBurn);
        ASSERT_TRUE(menu);
        ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
        LONG count = 0;
        ASSERT_EQ(items->get_Count(&count), S_OK);
        ASSERT_GT(count, 5);
        for (LONG index = 1; index <= count; ++index) {
            ComPtr<_ShellMenuItem> item = ItemAt(items.Get(), index);
            ASSERT_TRUE(item);
            ReadItem(item.Get());
            ComPtr<IPictureDisp> picture;
            EXPECT_EQ(item->get_Picture(&picture), S_OK);
            ComPtr<_ShellMenuItems> subitems;
            EXPECT_EQ(item->get_Items(&subitems), S_OK);
        }
    };
    ASSERT_TRUE(BstrCacheDisabled()) << "OANOCACHE=1 is to be set";
    readAll();  // the shell's and the server's one-time allocations
    MallocSpy spy;
    readAll();
    OleSetClipboard(nullptr);
    EXPECT_GT(spy.Allocated(), 0) << "the spy saw nothing";
    EXPECT_EQ(spy.Outstanding(), 0) << "blocks left allocated";
}

}  // namespace
}  // namespace kelvo::testing
