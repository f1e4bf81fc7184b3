// SPDX-License-Identifier: MIT
// Twips to pixels: half-to-even rounding of both operands, truncating division, and the errors.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "Twips.h"

namespace kelvo::core {
namespace {

// Checks RoundToInt32 and TwipsToPixels against tables of inputs with the value or error each must
// give. One rounding table serves two tests, first in the rounding mode the thread already has and
// then in three other modes, so its rows must hold whatever the mode. The pixel table builds on
// the same rounding rule: both operands are rounded first, and only then divided as integers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct RoundCase {
    double value;
    int32_t expected;
    ErrorNumber error;
};

// Holds ties, their closest neighbours and the edges of the 32-bit range. 0.49999999999999994 is
// the double just below 0.5; adding 0.5 and taking the floor would give 1 for it, because the sum
// itself rounds to 1.0. At the lower edge -2147483648.5 is a tie whose even side is INT32_MIN, so
// it fits, while the tie at the upper edge goes out of range.
const RoundCase kRoundCases[] = {
    {0.5, 0, ErrorNumber::None},
    {1.5, 2, ErrorNumber::None},
    {2.5, 2, ErrorNumber::None},
    {-0.5, 0, ErrorNumber::None},
    {-1.5, -2, ErrorNumber::None},
    {-2.5, -2, ErrorNumber::None},
    {14.4, 14, ErrorNumber::None},
    {14.5, 14, ErrorNumber::None},
    {15.5, 16, ErrorNumber::None},
    {0.49999999999999994, 0, ErrorNumber::None},
    {-0.50000000000000011, -1, ErrorNumber::None},
    {-0.0, 0, ErrorNumber::None},
    {5e-324, 0, ErrorNumber::None},
    {2147483647.0, INT32_MAX, ErrorNumber::None},
    {2147483646.5, 2147483646, ErrorNumber::None},
    {2147483647.4, INT32_MAX, ErrorNumber::None},
    {2147483647.5, 0, ErrorNumber::Overflow},  // rounds to 2^31
    {-2147483648.5, INT32_MIN, ErrorNumber::None},
    {-2147483648.6, 0, ErrorNumber::Overflow},
    {-2147483649.0, 0, ErrorNumber::Overflow},
    {4503599627370497.0, 0, ErrorNumber::Overflow},
    {1e30, 0, ErrorNumber::Overflow},
    {-1e30, 0, ErrorNumber::Overflow},
    {kNaN, 0, ErrorNumber::Overflow},
    {kInf, 0, ErrorNumber::Overflow},
    {-kInf, 0, ErrorNumber::Overflow},
};

TEST(Twips, RoundToInt32SendsHalvesToEvenAndRejectsWhatDoesNotFit) {
    for (const RoundCase& c : kRoundCases) {
        // Hexadecimal output is exact; with the default six digits 0.49999999999999994 and 0.5
        // would both print as 0.5.
        SCOPED_TRACE(::testing::Message() << std::hexfloat << c.value);
        const Fallible<int32_t> rounded = RoundToInt32(c.value);
        EXPECT_EQ(rounded.error, c.error);
        if (c.error == ErrorNumber::None) EXPECT_EQ(rounded.value, c.expected);
    }
}

TEST(Twips, RoundingDoesNotDependOnTheHostsRoundingMode) {
    // A host may leave the FPU rounding upward or toward zero; halves must still go to even.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        // Without the mode in force the rows would pass while proving nothing about it, so a
        // refusal ends the test.
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const RoundCase& c : kRoundCases) {
            const Fallible<int32_t> rounded = RoundToInt32(c.value);
            EXPECT_EQ(rounded.error, c.error) << c.value << " mode " << mode;
            if (c.error == ErrorNumber::None) EXPECT_EQ(rounded.value, c.expected) << c.value;
        }
    }
    // The rounding mode belongs to the thread and outlives the test, so it is put back for the
    // tests that run after this one.
    std::fesetround(FE_TONEAREST);
}

TEST(Twips, TwipsToPixelsRoundsThenTruncates) {
    struct PixelCase {
        float twips;
        double twipsPerPixel;
        int32_t expected;
        ErrorNumber error;
    };
    // Each row can be traced by hand: 1440 at 15.5 is 1440 / 16 = 90, and -20 at 15 is -1 because
    // the division drops the fraction toward zero. A divisor of 0.5 is a tie that rounds to 0,
    // hence the division error. INT32_MIN divided by -1 would be 2^31, one more than int32_t
    // holds, so it must come back as an overflow rather than reach the integer division.
    const PixelCase cases[] = {
        {29.0f, 15.0, 1, ErrorNumber::None},  // the quotient truncates, it is not rounded
        {-20.0f, 15.0, -1, ErrorNumber::None},
        {-29.0f, 15.0, -1, ErrorNumber::None},
        {14.5f, 15.0, 0, ErrorNumber::None},
        {15.5f, 15.0, 1, ErrorNumber::None},
        {1440.0f, 14.4, 102, ErrorNumber::None},  // the divisor is 14, not 14.4
        {1440.0f, 15.5, 90, ErrorNumber::None},
        {1500.0f, 15.0, 100, ErrorNumber::None},
        {-0.0f, 15.0, 0, ErrorNumber::None},
        {1440.0f, -15.0, -96, ErrorNumber::None},
        {1440.0f, 1.5, 720, ErrorNumber::None},
        {1440.0f, 0.4, 0, ErrorNumber::DivisionByZero},
        {1440.0f, 0.5, 0, ErrorNumber::DivisionByZero},
        {1440.0f, -0.5, 0, ErrorNumber::DivisionByZero},
        {0.0f, 0.0, 0, ErrorNumber::DivisionByZero},
        {std::numeric_limits<float>::quiet_NaN(), 15.0, 0, ErrorNumber::Overflow},
        {std::numeric_limits<float>::infinity(), 15.0, 0, ErrorNumber::Overflow},
        {-std::numeric_limits<float>::infinity(), 15.0, 0, ErrorNumber::Overflow},
        {1e30f, 15.0, 0, ErrorNumber::Overflow},
        {100.0f, kNaN, 0, ErrorNumber::Overflow},
        {100.0f, kInf, 0, ErrorNumber::Overflow},
        {100.0f, 1e30, 0, ErrorNumber::Overflow},
        {kNaN, 0.4, 0, ErrorNumber::Overflow},  // the point is rounded before the divisor
        // A float cannot hold -2147483649: the nearest is -2^31, which fits.
        {-2147483649.0f, 15.0, INT32_MIN / 15, ErrorNumber::None},
        {-2147483648.0f, 1.0, INT32_MIN, ErrorNumber::None},
        {-2147483648.0f, -1.0, 0, ErrorNumber::Overflow},
        // The float nearest INT32_MAX is 2^31, one past it.
        {2147483647.0f, 15.0, 0, ErrorNumber::Overflow},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.twips << " twips at " << c.twipsPerPixel);
        const Fallible<int32_t> pixels = TwipsToPixels(c.twips, c.twipsPerPixel);
        EXPECT_EQ(pixels.error, c.error);
        // The result is defined by the table only for rows without an error.
        if (c.error == ErrorNumber::None) EXPECT_EQ(pixels.value, c.expected);
    }
}

}  // namespace
}  // namespace kelvo::core
