// SPDX-License-Identifier: MIT
// Test fixtures for item ID lists: a builder that lays items out in a block of exactly the list's
// size (so AddressSanitizer sees any read past the terminator), optionally at an odd address, and
// an allocator that counts and can refuse.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ItemIdList.h"

namespace kelvo::core::testing {

// One item: its size field and the byte its data is filled with, so a copy shows which item it is.
struct ItemSpec {
    uint16_t size;
    uint8_t fill;
};

class BuiltList {
  public:
    // `offset` bytes of padding come before the list, to put it at an odd address.
    explicit BuiltList(const std::vector<ItemSpec>& items, size_t offset = 0) {
        size_t total = 2;
        for (const ItemSpec& item : items) total += item.size;
        length_ = total;
        storage_.reset(new uint8_t[offset + total]);
        list_ = storage_.get() + offset;
        uint8_t* at = list_;
        for (const ItemSpec& item : items) {
            itemStarts_.push_back(at);
            at[0] = static_cast<uint8_t>(item.size & 0xFF);
            at[1] = static_cast<uint8_t>(item.size >> 8);
            for (size_t i = 2; i < item.size; ++i) at[i] = item.fill;
            at += item.size;
        }
        at[0] = 0;
        at[1] = 0;
    }

    const uint8_t* Get() const { return list_; }
    size_t Length() const { return length_; }
    // Where item n (from 1) begins; the terminator is item count + 1.
    const uint8_t* Item(size_t n) const {
        return n <= itemStarts_.size() ? itemStarts_[n - 1] : list_ + length_ - 2;
    }
    std::vector<uint8_t> ItemBytes(size_t n, uint16_t size) const {
        return std::vector<uint8_t>(Item(n), Item(n) + size);
    }

  private:
    std::unique_ptr<uint8_t[]> storage_;
    uint8_t* list_ = nullptr;
    size_t length_ = 0;
    std::vector<const uint8_t*> itemStarts_;
};

inline std::vector<ItemSpec> UniformItems(size_t count, uint16_t size) {
    return std::vector<ItemSpec>(count, ItemSpec{size, 0xA5});
}

class CountingAllocator final : public BlockAllocator {
  public:
    explicit CountingAllocator(bool refuse = false) : refuse_(refuse) {}
    ~CountingAllocator() {
        for (void* block : live_) std::free(block);
    }

    void* Alloc(uint32_t bytes) override {
        requests.push_back(bytes);
        if (refuse_) return nullptr;
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        live_.push_back(block);
        return block;
    }
    void Free(void* block) override {
        for (auto it = live_.begin(); it != live_.end(); ++it) {
            if (*it == block) {
                live_.erase(it);
                std::free(block);
                return;
            }
        }
    }

    std::vector<uint32_t> requests;

  private:
    bool refuse_;
    std::vector<void*> live_;
};

}  // namespace kelvo::core::testing
