// SPDX-License-Identifier: MIT
// The path array's shape checked in the order the request reads it: the array and its element 0
// first, then the 16-bit narrowing of the upper bound and of the count.
#include "PathArray.h"

#include "CheckedInt16.h"

namespace kelvo::core {

Fallible<int16_t> CountPathsToRead(const PathArrayShape& shape) {
    using Result = Fallible<int16_t>;
    if (!shape.exists || shape.dimensions != 1)
        return Result::Raise(ErrorNumber::SubscriptOutOfRange);
    // 64 bits hold every bound a 32-bit lower bound and element count can give.
    const int64_t upperBound = int64_t{shape.lowerBound} + int64_t{shape.elementCount} - 1;
    if (shape.lowerBound > 0 || upperBound < 0)
        return Result::Raise(ErrorNumber::SubscriptOutOfRange);

    const Fallible<int16_t> narrowed = Narrow16(upperBound);
    if (narrowed.Failed()) return narrowed;
    // Element 0 counts one, every further element one more: an upper bound of 32767 overflows.
    return CheckedAdd16(narrowed.value, 1);
}

}  // namespace kelvo::core
