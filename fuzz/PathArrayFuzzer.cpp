// SPDX-License-Identifier: MIT
// Fuzzes the path array rules over every shape: which error a shape raises, how many paths are
// read, and that each path read lies inside the array's storage.
//
// Input: exists (uint8, bit 0), dimensions (uint32), lower bound (int32), element count (uint32).
#include <cstdint>

#include "FuzzSupport.h"
#include "PathArray.h"

using namespace kelvo::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::InputReader input(data, size);
    PathArrayShape shape;
    shape.exists = (input.Read<uint8_t>() & 1) != 0;
    shape.dimensions = input.Read<uint32_t>();
    shape.lowerBound = input.Read<int32_t>();
    shape.elementCount = input.Read<uint32_t>();

    const Fallible<int16_t> count = CountPathsToRead(shape);
    const int64_t lower = shape.lowerBound;
    const int64_t upper = lower + int64_t{shape.elementCount} - 1;
    const bool hasElementZero = lower <= 0 && upper >= 0;
    if (!shape.exists || shape.dimensions != 1 || !hasElementZero) {
        FUZZ_CHECK(count.error == ErrorNumber::SubscriptOutOfRange);
        return 0;
    }
    if (upper >= 32767) {
        FUZZ_CHECK(count.error == ErrorNumber::Overflow);
        return 0;
    }
    FUZZ_CHECK(!count.Failed());
    FUZZ_CHECK(count.value >= 1 && int64_t{count.value} == upper + 1);

    // Path 0 is element 0 and the last path the upper bound, each inside the storage.
    const int16_t probes[] = {0, static_cast<int16_t>(count.value / 2),
                              static_cast<int16_t>(count.value - 1)};
    for (int16_t path : probes) {
        const uint32_t storage = StorageIndexOfPath(shape, path);
        FUZZ_CHECK(storage < shape.elementCount);
        FUZZ_CHECK(int64_t{storage} + lower == path);
    }
    return 0;
}
