// SPDX-License-Identifier: MIT
// Telling whether two absolute lists share their parent folder, on their bytes alone.
#include <gtest/gtest.h>

#include <vector>

#include "ItemIdListFixtures.h"
#include "ItemIdParent.h"

namespace kelvo::core {
namespace {

using testing::BuiltList;
using testing::ItemSpec;
using testing::UniformItems;

// The specs are shared by the rows, so two lists that use the same one hold identical bytes for
// that item. Only the bytes decide, as no folder behind them exists.
TEST(ItemIdParent, ParentsCompareByEveryItemButTheLast) {
    const ItemSpec drive{20, 0xC0};
    const ItemSpec folder{14, 0xF0};
    const ItemSpec otherFolder{14, 0xF1};  // same size, other bytes
    const ItemSpec longerFolder{15, 0xF0};
    const ItemSpec fileA{30, 0x0A};
    const ItemSpec fileB{8, 0x0B};
    struct ParentCase {
        const char* name;
        std::vector<ItemSpec> a;
        std::vector<ItemSpec> b;
        bool same;
    };
    // The last item is left out and everything before it must match in number, size and content.
    // Two lists of one item match because nothing is left to compare. An empty list has no last
    // item and therefore no parent, so even two empty lists give false.
    const ParentCase cases[] = {
        {"two files of one folder", {drive, folder, fileA}, {drive, folder, fileB}, true},
        {"a list and itself", {drive, folder, fileA}, {drive, folder, fileA}, true},
        {"two items on the desktop", {fileA}, {fileB}, true},
        {"a folder and its own file", {drive, folder}, {drive, folder, fileA}, false},
        {"a file one level deeper", {drive, folder, fileA}, {drive, folder, folder, fileA}, false},
        {"same-named file of another folder",
         {drive, folder, fileA},
         {drive, otherFolder, fileA},
         false},
        {"parent item of another size",
         {drive, folder, fileA},
         {drive, longerFolder, fileA},
         false},
        {"an item on the desktop and a deeper one", {fileA}, {drive, fileA}, false},
        {"the desktop and an item on it", {}, {fileA}, false},
        {"the desktop twice", {}, {}, false},
    };
    for (const ParentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Odd offsets on one side keep the comparison honest about unaligned size fields.
        const BuiltList a(c.a, 0);
        const BuiltList b(c.b, 1);
        // Asking both ways also puts the list at the odd address on each side in turn.
        EXPECT_EQ(HaveSameParentBytes(a.Get(), b.Get()), c.same);
        EXPECT_EQ(HaveSameParentBytes(b.Get(), a.Get()), c.same);
    }
}

TEST(ItemIdParent, NullHasNoParent) {
    const BuiltList list({{10, 0x01}, {12, 0x02}});
    EXPECT_FALSE(HaveSameParentBytes(nullptr, list.Get()));
    EXPECT_FALSE(HaveSameParentBytes(list.Get(), nullptr));
    EXPECT_FALSE(HaveSameParentBytes(nullptr, nullptr));
}

TEST(ItemIdParent, ListsBeyondTheCountLimitCompareWithoutError) {
    // 40000 items exceed the 32767 that CountItemIDs can report, so the comparison cannot depend
    // on that count.
    std::vector<ItemSpec> items = UniformItems(40000, 2);
    const BuiltList a(items);
    // Lists a and b differ only in their last item, which is not part of the parent.
    items.back() = ItemSpec{6, 0x66};
    const BuiltList b(items);
    EXPECT_TRUE(HaveSameParentBytes(a.Get(), b.Get()));
    // One different item in the middle is enough to separate the parents, even this far into the
    // list.
    items[20000] = ItemSpec{3, 0x01};
    const BuiltList c(items);
    EXPECT_FALSE(HaveSameParentBytes(a.Get(), c.Get()));
}

}  // namespace
}  // namespace kelvo::core
