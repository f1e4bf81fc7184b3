// SPDX-License-Identifier: MIT
// The rules for reading the caller's path array, over a small view of its shape so that they
// hold the same for a SAFEARRAY in the DLL and for plain values in native tests.
#pragma once

#include <cstdint>

#include "AutomationError.h"

namespace kelvo::core {

struct PathArrayShape {
    bool exists = false;         // false for a missing (null) array
    uint32_t dimensions = 0;     // cDims
    int32_t lowerBound = 0;      // lLbound of the one dimension
    uint32_t elementCount = 0;   // cElements of the one dimension
};

// How many paths a request reads: elements 0 to the upper bound, in index order; elements below
// index 0 are ignored and the lower bound is never otherwise consulted. Subscript out of range
// for a missing array, another number of dimensions, or no element 0; overflow for an upper
// bound of 32767 or more.
Fallible<int16_t> CountPathsToRead(const PathArrayShape& shape);

// Where path `pathIndex` (0-based) lies in the array's storage.
constexpr uint32_t StorageIndexOfPath(const PathArrayShape& shape, int16_t pathIndex) {
    return static_cast<uint32_t>(int64_t{pathIndex} - shape.lowerBound);
}

}  // namespace kelvo::core
