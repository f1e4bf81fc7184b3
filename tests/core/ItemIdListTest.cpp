// SPDX-License-Identifier: MIT
// The item ID list byte format: walking, counting and copying one item, at the 16-bit limits and
// at odd addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ItemIdList.h"
#include "ItemIdListFixtures.h"

namespace kelvo::core {
namespace {

using testing::BuiltList;
using testing::CountingAllocator;
using testing::ItemSpec;
using testing::UniformItems;

// Turns a raw block into a vector so that gtest can compare it and print both sides. The caller
// must know the length, since nothing here looks for the terminator.
std::vector<uint8_t> BlockBytes(const uint8_t* block, size_t length) {
    return std::vector<uint8_t>(block, block + length);
}

// The copy must be the item's bytes followed by a two-byte terminator, in a block of that size.
void ExpectOneItemCopy(const BuiltList& list, int16_t itemNumber, size_t expectedItem,
                       uint16_t expectedSize) {
    SCOPED_TRACE(::testing::Message() << "item number " << itemNumber);
    // The allocator owns the copy: its destructor frees the blocks still alive, so the checks
    // below may read the copy without freeing it, but only within this function.
    CountingAllocator allocator;
    const Fallible<uint8_t*> copy = CopyOneItemID(list.Get(), itemNumber, &allocator);
    ASSERT_FALSE(copy.Failed());
    ASSERT_NE(copy.value, nullptr);
    // Comparing the whole request list proves that there was exactly one allocation and that it
    // had the exact size: 12 bytes for an item of 10.
    ASSERT_EQ(allocator.requests, std::vector<uint32_t>{uint32_t{expectedSize} + 2u});
    std::vector<uint8_t> expected = list.ItemBytes(expectedItem, expectedSize);
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(BlockBytes(copy.value, expected.size()), expected);
    // The copy must also stand as a list of its own, so it is walked with the same functions as
    // the source.
    EXPECT_EQ(ItemIDSize(copy.value), expectedSize);
    EXPECT_EQ(CountItemIDs(copy.value).value, expectedSize == 0 ? 0 : 1);
}

TEST(ItemIdList, NullIsNoListAndEmptyIsTheDesktop) {
    const uint8_t empty[2] = {0, 0};
    EXPECT_EQ(ItemIDSize(nullptr), 0);
    EXPECT_EQ(NextItemID(nullptr), nullptr);
    // An empty list starts at its terminator, and nothing follows a terminator. The walk therefore
    // ends in null, never in a pointer past the list.
    EXPECT_EQ(NextItemID(empty), nullptr);
    // The two cases part here: null is not the desktop, although counting and copying treat it
    // like an empty list.
    EXPECT_FALSE(IsDesktopList(nullptr));
    EXPECT_TRUE(IsDesktopList(empty));

    for (const void* list : {static_cast<const void*>(nullptr), static_cast<const void*>(empty)}) {
        SCOPED_TRACE(list == nullptr ? "null" : "empty");
        const Fallible<int16_t> count = CountItemIDs(list);
        EXPECT_FALSE(count.Failed());
        EXPECT_EQ(count.value, 0);
        // Every item number but -32768 lands on the terminator: a new empty list, not null.
        for (int16_t itemNumber : {int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{5}}) {
            CountingAllocator allocator;
            const Fallible<uint8_t*> copy = CopyOneItemID(list, itemNumber, &allocator);
            ASSERT_FALSE(copy.Failed());
            ASSERT_NE(copy.value, nullptr);
            EXPECT_EQ(allocator.requests, std::vector<uint32_t>{2});
            EXPECT_EQ(BlockBytes(copy.value, 2), (std::vector<uint8_t>{0, 0}));
            EXPECT_TRUE(IsDesktopList(copy.value));
        }
    }
}

TEST(ItemIdList, ThreeItemsAreWalkedAndEachItemNumberPicksItsItem) {
    // Each item is filled with its own byte, so a copy of the wrong item shows in its data and not
    // only in its size.
    const BuiltList list({{10, 0x11}, {20, 0x22}, {30, 0x33}});
    EXPECT_EQ(CountItemIDs(list.Get()).value, 3);
    EXPECT_FALSE(IsDesktopList(list.Get()));
    EXPECT_EQ(NextItemID(list.Item(1)), list.Item(2));
    EXPECT_EQ(NextItemID(list.Item(2)), list.Item(3));
    // The last item leads to the terminator, which is still a valid address; only the step from
    // there gives null.
    EXPECT_EQ(NextItemID(list.Item(3)), list.Item(4));
    EXPECT_EQ(NextItemID(list.Item(4)), nullptr);

    struct CopyCase {
        int16_t itemNumber;
        size_t expectedItem;
        uint16_t expectedSize;
    };
    // Numbers count from 1, and -1 means the last item. Anything above the count settles on the
    // last item, so 4 and 32767 both pick the third. 0 and the numbers below -1 settle on the
    // first.
    const CopyCase cases[] = {
        {1, 1, 10},   {2, 2, 20}, {3, 3, 30},  {-1, 3, 30},     {4, 3, 30},
        {100, 3, 30}, {0, 1, 10}, {-2, 1, 10}, {-32767, 1, 10}, {32767, 3, 30},
    };
    for (const CopyCase& c : cases)
        ExpectOneItemCopy(list, c.itemNumber, c.expectedItem, c.expectedSize);
}

TEST(ItemIdList, ItemNumberMinus32768OverflowsWithoutAllocating) {
    const uint8_t empty[2] = {0, 0};
    const BuiltList list({{10, 0x11}, {20, 0x22}, {30, 0x33}});
    // -32768 has no positive counterpart in 16 bits. It fails for a null and an empty list as
    // well, where every other number tried gives an empty copy, so the error does not depend on
    // the list.
    for (const void* source : {static_cast<const void*>(nullptr), static_cast<const void*>(empty),
                               static_cast<const void*>(list.Get())}) {
        CountingAllocator allocator;
        const Fallible<uint8_t*> copy = CopyOneItemID(source, INT16_MIN, &allocator);
        EXPECT_EQ(copy.error, ErrorNumber::Overflow);
        EXPECT_EQ(copy.value, nullptr);
        EXPECT_TRUE(allocator.requests.empty());
    }
}

TEST(ItemIdList, CountStopsAt32767Items) {
    // An item of 2 bytes is a bare size field, the smallest item that still lets the walk advance.
    // The list takes 32767 * 2 + 2 = 65536 bytes.
    const BuiltList largest(UniformItems(32767, 2));
    const Fallible<int16_t> count = CountItemIDs(largest.Get());
    EXPECT_FALSE(count.Failed());
    EXPECT_EQ(count.value, 32767);
    ExpectOneItemCopy(largest, -1, 32767, 2);

    const BuiltList tooLong(UniformItems(32768, 2));
    EXPECT_EQ(CountItemIDs(tooLong.Get()).error, ErrorNumber::Overflow);
    CountingAllocator allocator;
    // Item 1 lies right at the front and still fails: the overflow of the count applies to the
    // copy whichever item is asked for, and nothing has been allocated by then.
    for (int16_t itemNumber : {int16_t{1}, int16_t{-1}}) {
        const Fallible<uint8_t*> copy = CopyOneItemID(tooLong.Get(), itemNumber, &allocator);
        EXPECT_EQ(copy.error, ErrorNumber::Overflow);
        EXPECT_EQ(copy.value, nullptr);
    }
    EXPECT_TRUE(allocator.requests.empty());
}

TEST(ItemIdList, LargestCopyableItemIs32765Bytes) {
    // The limit comes from the copy's size with its terminator: 32765 + 2 = 32767 still fits a
    // signed 16-bit number, and 32766 + 2 does not.
    const BuiltList fits({{32765, 0x5A}});
    ExpectOneItemCopy(fits, -1, 1, 32765);

    for (uint16_t size : {uint16_t{32766}, uint16_t{32768}, uint16_t{65535}}) {
        SCOPED_TRACE(size);
        // The small first item shows that the limit concerns the item being copied and not the
        // list around it.
        const BuiltList tooBig({{4, 0x01}, {size, 0x5A}});
        CountingAllocator allocator;
        const Fallible<uint8_t*> copy = CopyOneItemID(tooBig.Get(), 2, &allocator);
        EXPECT_EQ(copy.error, ErrorNumber::Overflow);
        EXPECT_EQ(copy.value, nullptr);
        EXPECT_TRUE(allocator.requests.empty());
        // The smaller item of the same list still copies.
        ExpectOneItemCopy(tooBig, 1, 1, 4);
    }
}

TEST(ItemIdList, SizeFieldsAreUnsignedAndLowByteFirst) {
    // 258 is 02 01 in memory: read high byte first it would be 513 and walk off the list.
    const BuiltList list({{32768, 0x01}, {258, 0x02}, {65535, 0x03}, {3, 0x04}});
    // As signed 16-bit numbers 32768 and 65535 would be -32768 and -1, and the walk would go
    // backwards.
    EXPECT_EQ(ItemIDSize(list.Item(1)), 32768);
    EXPECT_EQ(ItemIDSize(list.Item(2)), 258);
    EXPECT_EQ(ItemIDSize(list.Item(3)), 65535);
    EXPECT_EQ(NextItemID(list.Item(1)), list.Item(2));
    EXPECT_EQ(NextItemID(list.Item(2)), list.Item(3));
    EXPECT_EQ(NextItemID(list.Item(3)), list.Item(4));
    EXPECT_EQ(CountItemIDs(list.Get()).value, 4);
    // Items too large to copy can still be stepped over: item 2 lies behind one of 32768 bytes,
    // and the last behind one of 65535.
    ExpectOneItemCopy(list, 2, 2, 258);
    ExpectOneItemCopy(list, -1, 4, 3);
}

TEST(ItemIdList, OddSizesAtOddAddressesAreWalkedAndCopied) {
    // Starting at offset 1 and using odd sizes puts every size field at an odd address in turn;
    // UBSan reports any aligned 16-bit read there.
    const std::vector<ItemSpec> items = {{3, 0x31}, {5, 0x32}, {7, 0x33}, {2, 0x00}, {9, 0x34}};
    for (size_t offset : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(offset);
        // At offset 0 the size fields start at 0, 3, 8, 15 and 17 with the terminator at 26;
        // offset 1 shifts them all by one, so each is at an odd offset in one of the two rounds.
        // The fourth item has size 2 and no data, and must not be taken for the terminator.
        const BuiltList list(items, offset);
        EXPECT_EQ(CountItemIDs(list.Get()).value, 5);
        for (size_t n = 1; n <= items.size(); ++n) {
            // For the last n, Item(n + 1) is the terminator.
            EXPECT_EQ(NextItemID(list.Item(n)), list.Item(n + 1));
            ExpectOneItemCopy(list, static_cast<int16_t>(n), n, items[n - 1].size);
        }
    }
}

TEST(ItemIdList, OneItemListCopiesToItself) {
    const BuiltList list({{13, 0x77}}, 1);
    CountingAllocator allocator;
    const Fallible<uint8_t*> copy = CopyOneItemID(list.Get(), -1, &allocator);
    ASSERT_FALSE(copy.Failed());
    ASSERT_NE(copy.value, nullptr);
    // The comparison covers all 15 bytes, the 13 of the item and the 2 of the terminator, so the
    // copy of a single-item list equals its source.
    EXPECT_EQ(BlockBytes(copy.value, list.Length()), BlockBytes(list.Get(), list.Length()));
}

TEST(ItemIdList, FailedAllocationGivesNullAndNoError) {
    const BuiltList list({{10, 0x11}, {20, 0x22}});
    CountingAllocator refusing(/*refuse=*/true);
    const Fallible<uint8_t*> refused = CopyOneItemID(list.Get(), -1, &refusing);
    EXPECT_FALSE(refused.Failed());
    // Failed() alone does not tell a caller that there is a block: when memory runs out there is
    // no error, only a null value. The request for 22 bytes, 20 plus the terminator, shows that
    // the allocator was really asked.
    EXPECT_EQ(refused.value, nullptr);
    EXPECT_EQ(refusing.requests, std::vector<uint32_t>{22});

    // Without an allocator the copy reads as a failed allocation; errors still come first.
    const Fallible<uint8_t*> none = CopyOneItemID(list.Get(), -1, nullptr);
    EXPECT_FALSE(none.Failed());
    EXPECT_EQ(none.value, nullptr);
    EXPECT_EQ(CopyOneItemID(list.Get(), INT16_MIN, nullptr).error, ErrorNumber::Overflow);
}

}  // namespace
}  // namespace kelvo::core
