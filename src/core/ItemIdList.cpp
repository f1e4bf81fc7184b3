// SPDX-License-Identifier: MIT
// Walking and copying item ID lists byte by byte. Size fields are assembled from two raw bytes so
// that an item of odd length never leads to a misaligned 16-bit read.
#include "ItemIdList.h"

#include <cstring>

#include "CheckedInt16.h"

namespace kelvo::core {

uint16_t ItemIDSize(const void* item) {
    if (item == nullptr) return 0;
    uint8_t bytes[2];
    std::memcpy(bytes, item, sizeof bytes);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

const uint8_t* NextItemID(const void* item) {
    const uint16_t size = ItemIDSize(item);
    if (size == 0) return nullptr;
    return static_cast<const uint8_t*>(item) + size;
}

Fallible<int16_t> CountItemIDs(const void* list) {
    int16_t count = 0;
    for (const uint8_t* item = static_cast<const uint8_t*>(list); ItemIDSize(item) != 0;
         item = NextItemID(item)) {
        const Fallible<int16_t> next = CheckedAdd16(count, 1);
        if (next.Failed()) return Fallible<int16_t>::Raise(next.error);
        count = next.value;
    }
    return {count, ErrorNumber::None};
}

bool IsDesktopList(const void* list) { return list != nullptr && ItemIDSize(list) == 0; }

Fallible<uint8_t*> CopyOneItemID(const void* list, int16_t itemNumber, BlockAllocator* allocator) {
    using Result = Fallible<uint8_t*>;

    const Fallible<int16_t> count = CountItemIDs(list);
    if (count.Failed()) return Result::Raise(count.error);
    if (itemNumber > count.value || itemNumber == -1) itemNumber = count.value;

    // Item numbers of 1 or less take no step; -32768 - 1 leaves the 16-bit range.
    const Fallible<int16_t> steps = CheckedSub16(itemNumber, 1);
    if (steps.Failed()) return Result::Raise(steps.error);
    const uint8_t* item = static_cast<const uint8_t*>(list);
    for (int16_t step = 0; step < steps.value; ++step) item = NextItemID(item);

    const uint16_t size = ItemIDSize(item);
    // The block holds the item and the terminator, and its size must fit the signed 16-bit range.
    const Fallible<int16_t> blockSize = Narrow16(int32_t{size} + 2);
    if (blockSize.Failed()) return Result::Raise(blockSize.error);

    if (allocator == nullptr) return {nullptr, ErrorNumber::None};
    auto* block = static_cast<uint8_t*>(allocator->Alloc(static_cast<uint32_t>(blockSize.value)));
    if (block == nullptr) return {nullptr, ErrorNumber::None};

    if (size != 0) std::memcpy(block, item, size);
    block[size] = 0;
    block[size + 1] = 0;
    return {block, ErrorNumber::None};
}

}  // namespace kelvo::core
