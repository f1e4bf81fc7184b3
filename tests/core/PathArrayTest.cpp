// SPDX-License-Identifier: MIT
// Which elements of the caller's path array a request reads, and the errors of its shape.
#include <gtest/gtest.h>

#include "PathArray.h"

namespace kelvo::core {
namespace {

// Checks the arithmetic that picks paths out of an array, using hand-built shapes instead of a
// real array. CountPathsToRead turns a shape into a number of paths or an error, and
// StorageIndexOfPath turns a path number into a position in the array's storage. OneDimension
// supplies the shapes that are present and have one dimension; the rows for a missing array or
// another dimension count spell theirs out.
PathArrayShape OneDimension(int32_t lowerBound, uint32_t elementCount) {
    return PathArrayShape{true, 1, lowerBound, elementCount};
}

TEST(PathArray, CountAndErrorsFollowTheShape) {
    struct ShapeCase {
        const char* name;
        PathArrayShape shape;
        int16_t expected;
        ErrorNumber error;
    };
    // The upper bound is lower bound + element count - 1, and the paths are indices 0 up to it:
    // bounds from -1 with 4 elements end at 2, giving 3 paths. The count must fit int16_t, so an
    // upper bound of 32766 (32767 paths) is the last one accepted.
    const ShapeCase cases[] = {
        {"missing array", PathArrayShape{false, 1, 0, 3}, 0, ErrorNumber::SubscriptOutOfRange},
        {"no dimension", PathArrayShape{true, 0, 0, 3}, 0, ErrorNumber::SubscriptOutOfRange},
        {"two dimensions", PathArrayShape{true, 2, 0, 3}, 0, ErrorNumber::SubscriptOutOfRange},
        {"lower bound 1", OneDimension(1, 3), 0, ErrorNumber::SubscriptOutOfRange},
        {"empty array", OneDimension(0, 0), 0, ErrorNumber::SubscriptOutOfRange},
        {"all indices negative", OneDimension(-3, 3), 0, ErrorNumber::SubscriptOutOfRange},
        {"lowest lower bound, one element", OneDimension(INT32_MIN, 1), 0,
         ErrorNumber::SubscriptOutOfRange},
        {"one path", OneDimension(0, 1), 1, ErrorNumber::None},
        {"lower bound -1, upper bound 2", OneDimension(-1, 4), 3, ErrorNumber::None},
        {"only element 0 at or above 0", OneDimension(-7, 8), 1, ErrorNumber::None},
        {"upper bound 32766", OneDimension(0, 32767), 32767, ErrorNumber::None},
        {"upper bound 32766 below 0 too", OneDimension(-5, 32772), 32767, ErrorNumber::None},
        {"upper bound 32767", OneDimension(0, 32768), 0, ErrorNumber::Overflow},
        {"upper bound 32767 below 0 too", OneDimension(-5, 32773), 0, ErrorNumber::Overflow},
        {"upper bound beyond 16 bits", OneDimension(0, 100000), 0, ErrorNumber::Overflow},
        {"largest element count", OneDimension(0, UINT32_MAX), 0, ErrorNumber::Overflow},
        {"widest array", OneDimension(INT32_MIN, UINT32_MAX), 0, ErrorNumber::Overflow},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Fallible<int16_t> count = CountPathsToRead(c.shape);
        EXPECT_EQ(count.error, c.error);
        // On an error only the error number is checked; the 0 in those rows is a filler.
        if (c.error == ErrorNumber::None) EXPECT_EQ(count.value, c.expected);
    }
}

TEST(PathArray, PathsStartAtIndexZeroWhateverTheLowerBound) {
    const PathArrayShape shape = OneDimension(-1, 4);
    ASSERT_EQ(CountPathsToRead(shape).value, 3);
    // Element -1 sits at storage 0 and is never read.
    EXPECT_EQ(StorageIndexOfPath(shape, 0), 1u);
    // Storage position is path index minus lower bound: 1 - (-1) = 2.
    EXPECT_EQ(StorageIndexOfPath(shape, 1), 2u);
    EXPECT_EQ(StorageIndexOfPath(shape, 2), 3u);

    const PathArrayShape zeroBased = OneDimension(0, 32767);
    EXPECT_EQ(StorageIndexOfPath(zeroBased, 0), 0u);
    // The last path of the largest count that is accepted.
    EXPECT_EQ(StorageIndexOfPath(zeroBased, 32766), 32766u);
}

}  // namespace
}  // namespace kelvo::core
