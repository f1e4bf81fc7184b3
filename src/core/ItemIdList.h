// SPDX-License-Identifier: MIT
// The shell's item ID list byte format: items back to back, each led by a 2-byte little-endian
// size that counts itself, closed by a 2-byte zero. Sizes are read and written as raw bytes,
// since items have any length and a size field may sit at any address.
#pragma once

#include <cstdint>

#include "AutomationError.h"

namespace kelvo::core {

// Allocate a block (null on failure) and free one; the shell's task allocator in the DLL.
class BlockAllocator {
public:
    virtual void* Alloc(uint32_t bytes) = 0;
    virtual void Free(void* block) = 0;

protected:
    ~BlockAllocator() = default;
};

// The size field of the item at `item`; 0 for null.
uint16_t ItemIDSize(const void* item);

// The item that follows `item`; null for null or for the terminator.
const uint8_t* NextItemID(const void* item);

// Items before the terminator, 0 for null; overflow at the 32768th item.
Fallible<int16_t> CountItemIDs(const void* list);

// True for the empty list (the desktop); false for null and for any other list.
bool IsDesktopList(const void* list);

// A new one-item list holding item `itemNumber` (from 1; -1 or beyond the count: the last; 0 and
// other negatives: the first) of `list`, allocated from `allocator`. Null when the allocation
// fails or there is no allocator; overflow (nothing allocated) for itemNumber -32768 or an item
// of more than 32765 bytes.
Fallible<uint8_t*> CopyOneItemID(const void* list, int16_t itemNumber, BlockAllocator* allocator);

}  // namespace kelvo::core
