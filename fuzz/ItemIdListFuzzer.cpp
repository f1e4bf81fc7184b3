// SPDX-License-Identifier: MIT
// Fuzzes the item ID list byte routines: walking, counting, the desktop test, copying one item
// with any item number, and the parent comparison.
//
// Input: a mode byte, then the item number (int16), then the list:
//   bit 0 of the mode clear: records of (size, repeat) as two uint16, expanded into items, so a
//     few bytes reach 32768 items or items of 65535 bytes; a size of 0 ends the list there.
//   bit 0 set: the rest of the input taken as raw bytes; inputs whose walk would leave them are
//     skipped, since a list carries no length of its own.
//   bit 1: the allocator refuses; bit 2: no allocator; bit 3: the list starts at an odd address.
// The list sits in a block of exactly its size, so AddressSanitizer reports any read beyond it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "ItemIdList.h"
#include "ItemIdParent.h"

namespace {

using namespace kelvo::core;
using kelvo::fuzz::InputReader;

// Room for 32768 two-byte items and a few of the largest size; bigger lists only slow the runs.
constexpr size_t kMaxListBytes = 256u << 10;

// The harness's own loops run over every item of lists of 32768 items; instrumenting them would
// spend most of each run on comparisons that tell the fuzzer nothing about the routines.
#define HARNESS_ONLY __attribute__((no_sanitize("coverage")))

struct Item {
    size_t offset;
    uint16_t size;
};

// Hands out blocks of exactly the requested size and remembers what it was asked for.
class StrictAllocator final : public BlockAllocator {
  public:
    explicit StrictAllocator(bool refuse) : refuse_(refuse) {}
    void* Alloc(uint32_t bytes) override {
        ++requests;
        lastRequest = bytes;
        return refuse_ ? nullptr : std::malloc(bytes);
    }
    void Free(void* block) override { std::free(block); }

    int requests = 0;
    uint32_t lastRequest = 0;

  private:
    bool refuse_;
};

HARNESS_ONLY uint16_t SizeAt(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Lays out the records; returns false for a list too large to be worth a run.
HARNESS_ONLY bool BuildFromRecords(InputReader& input, std::vector<uint8_t>& bytes) {
    uint8_t fill = 1;
    while (input.Remaining() >= 4) {
        const uint16_t size = input.Read<uint16_t>();
        const uint16_t repeat = input.Read<uint16_t>();
        if (size == 0) break;
        // A size of 1 would overlap its neighbour's size field; raw mode covers such bytes.
        if (size == 1) continue;
        const size_t start = bytes.size();
        const size_t length = size_t{size} * repeat;
        if (start + length > kMaxListBytes) return false;
        bytes.resize(start + length, fill++);
        for (uint8_t* item = bytes.data() + start; item < bytes.data() + start + length;
             item += size) {
            item[0] = static_cast<uint8_t>(size & 0xFF);
            item[1] = static_cast<uint8_t>(size >> 8);
        }
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return true;
}

// Walks the bytes with bounds checks; false when a size field would lie outside them.
HARNESS_ONLY bool WalkWithinBounds(const std::vector<uint8_t>& bytes, std::vector<Item>& items,
                                   size_t& terminator) {
    size_t offset = 0;
    for (;;) {
        if (offset + 2 > bytes.size()) return false;
        const uint16_t size = SizeAt(bytes, offset);
        if (size == 0) break;
        items.push_back({offset, size});
        offset += size;
    }
    terminator = offset;
    return true;
}

HARNESS_ONLY void CheckWalk(const uint8_t* list, const std::vector<Item>& items,
                            size_t terminator) {
    for (size_t i = 0; i < items.size(); ++i) {
        const uint8_t* item = list + items[i].offset;
        FUZZ_CHECK(ItemIDSize(item) == items[i].size);
        const size_t next = i + 1 < items.size() ? items[i + 1].offset : terminator;
        FUZZ_CHECK(NextItemID(item) == list + next);
    }
}

void CheckCopy(const uint8_t* list, const std::vector<Item>& items, size_t terminator,
               int16_t itemNumber, bool refuse, bool noAllocator) {
    const size_t count = items.size();
    StrictAllocator allocator(refuse);
    const Fallible<uint8_t*> copy =
        CopyOneItemID(list, itemNumber, noAllocator ? nullptr : &allocator);

    // Which item the number names, and whether the copy must overflow.
    bool overflow = count > 32767 || itemNumber == INT16_MIN;
    size_t chosen = 0;  // 0-based; == count means the terminator of an empty list
    if (!overflow) {
        int32_t number = itemNumber;
        if (number > static_cast<int32_t>(count) || number == -1)
            number = static_cast<int32_t>(count);
        chosen = number <= 1 ? 0 : static_cast<size_t>(number - 1);
    }
    const size_t itemOffset = count == 0 ? terminator : items[chosen].offset;
    const uint16_t itemSize = count == 0 ? 0 : items[chosen].size;
    if (!overflow && itemSize > 32765) overflow = true;

    if (overflow) {
        FUZZ_CHECK(copy.error == ErrorNumber::Overflow);
        FUZZ_CHECK(copy.value == nullptr);
        FUZZ_CHECK(allocator.requests == 0);
        return;
    }
    FUZZ_CHECK(!copy.Failed());
    if (noAllocator) {
        FUZZ_CHECK(copy.value == nullptr);
        return;
    }
    FUZZ_CHECK(allocator.requests == 1);
    FUZZ_CHECK(allocator.lastRequest == uint32_t{itemSize} + 2u);
    if (refuse) {
        FUZZ_CHECK(copy.value == nullptr);
        return;
    }
    FUZZ_CHECK(copy.value != nullptr);
    // Exactly the item, then two zeros; the block is exactly that long.
    FUZZ_CHECK(std::memcmp(copy.value, list + itemOffset, itemSize) == 0);
    FUZZ_CHECK(copy.value[itemSize] == 0 && copy.value[itemSize + 1] == 0);
    FUZZ_CHECK(ItemIDSize(copy.value) == itemSize);
    if (itemSize >= 2) {
        // A well-formed item copies to a one-item list, whose parent is the desktop.
        const Fallible<int16_t> copyCount = CountItemIDs(copy.value);
        FUZZ_CHECK(!copyCount.Failed() && copyCount.value == 1);
        FUZZ_CHECK(HaveSameParentBytes(list, copy.value) == (count == 1));
    }
    allocator.Free(copy.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input(data, size);
    const uint8_t mode = input.Read<uint8_t>();
    const int16_t itemNumber = input.Read<int16_t>();
    const bool raw = (mode & 1) != 0;
    const bool refuse = (mode & 2) != 0;
    const bool noAllocator = (mode & 4) != 0;
    const size_t offset = (mode & 8) != 0 ? 1 : 0;

    std::vector<uint8_t> bytes;
    if (raw) {
        bytes.assign(input.Rest(), input.Rest() + input.Remaining());
    } else if (!BuildFromRecords(input, bytes)) {
        return -1;
    }
    std::vector<Item> items;
    size_t terminator = 0;
    if (!WalkWithinBounds(bytes, items, terminator)) return -1;

    std::unique_ptr<uint8_t[]> block(new uint8_t[offset + bytes.size()]);
    uint8_t* list = block.get() + offset;
    std::memcpy(list, bytes.data(), bytes.size());

    CheckWalk(list, items, terminator);
    FUZZ_CHECK(ItemIDSize(list + terminator) == 0);
    FUZZ_CHECK(NextItemID(list + terminator) == nullptr);

    const Fallible<int16_t> count = CountItemIDs(list);
    if (items.size() > 32767) {
        FUZZ_CHECK(count.error == ErrorNumber::Overflow);
    } else {
        FUZZ_CHECK(!count.Failed() && static_cast<size_t>(count.value) == items.size());
    }
    FUZZ_CHECK(IsDesktopList(list) == items.empty());
    FUZZ_CHECK(HaveSameParentBytes(list, list) == !items.empty());

    CheckCopy(list, items, terminator, itemNumber, refuse, noAllocator);
    // The last item and the first, as the request and the folder walk ask for them.
    CheckCopy(list, items, terminator, -1, false, false);
    CheckCopy(list, items, terminator, 1, false, false);
    return 0;
}
