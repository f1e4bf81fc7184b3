// SPDX-License-Identifier: MIT
// What the fuzz targets share: a reader that takes little-endian fields from the front of the
// input (zero once it runs out, so hand-made seeds stay readable), and a check that aborts with
// the broken invariant so libFuzzer keeps the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace kelvo::fuzz {

class InputReader {
  public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    T Read() {
        uint8_t bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T) && offset_ < size_; ++i) bytes[i] = data_[offset_++];
        uint64_t bits = 0;
        for (size_t i = sizeof(T); i-- > 0;) bits = (bits << 8) | bytes[i];
        T value;
        std::memcpy(&value, &bits, sizeof value);  // low bytes on a little-endian host
        return value;
    }

    const uint8_t* Rest() const { return data_ + offset_; }
    size_t Remaining() const { return size_ - offset_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace kelvo::fuzz
