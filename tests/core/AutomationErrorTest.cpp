// SPDX-License-Identifier: MIT
// The component's own errors and the signed 16-bit arithmetic that raises the overflow error.
#include <gtest/gtest.h>

#include <string>

#include "AutomationError.h"
#include "CheckedInt16.h"

namespace kelvo::core {
namespace {

// The three HRESULTs share the high half 0x800A and differ in the low half, which holds 6, 9 and
// 0x0B, that is 11. A description or HRESULT that drifts from its error fails in its own row.
TEST(AutomationError, EachErrorHasItsNumberDescriptionAndHResult) {
    struct ErrorCase {
        ErrorNumber number;
        const char* description;
        uint32_t hresult;
    };
    const ErrorCase cases[] = {
        {ErrorNumber::Overflow, "Overflow", 0x800A0006u},
        {ErrorNumber::SubscriptOutOfRange, "Subscript out of range", 0x800A0009u},
        {ErrorNumber::DivisionByZero, "Division by zero", 0x800A000Bu},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(std::string(ErrorDescription(c.number)), c.description);
        EXPECT_EQ(AutomationHResult(c.number), c.hresult);
    }
    // None has a description too, an empty string and not null: building a std::string from a null
    // pointer would be undefined.
    EXPECT_EQ(std::string(ErrorDescription(ErrorNumber::None)), "");
}

TEST(CheckedInt16, ResultsOutsideSixteenBitsRaiseOverflow) {
    struct SumCase {
        int16_t a;
        int16_t b;
        bool add;
        int16_t expected;
        ErrorNumber error;
    };
    // The rows sit on both sides of each limit. Subtraction can overflow upwards as well: 32767 -
    // (-1) would be 32768.
    const SumCase cases[] = {
        {32766, 1, true, 32767, ErrorNumber::None},   {32767, 1, true, 0, ErrorNumber::Overflow},
        {-32768, -1, true, 0, ErrorNumber::Overflow}, {-32767, 1, false, -32768, ErrorNumber::None},
        {-32768, 1, false, 0, ErrorNumber::Overflow}, {32767, -1, false, 0, ErrorNumber::Overflow},
        {-1, 1, false, -2, ErrorNumber::None},
    };
    for (const SumCase& c : cases) {
        const Fallible<int16_t> r = c.add ? CheckedAdd16(c.a, c.b) : CheckedSub16(c.a, c.b);
        EXPECT_EQ(r.error, c.error) << c.a << (c.add ? " + " : " - ") << c.b;
        // The value is compared only on success, so the 0 in the overflow rows promises nothing
        // about it.
        if (c.error == ErrorNumber::None) EXPECT_EQ(r.value, c.expected);
    }
    // Narrow16 takes a wider integer, and -32768 is the lowest that still fits.
    EXPECT_EQ(Narrow16(-32769).error, ErrorNumber::Overflow);
    EXPECT_EQ(Narrow16(32768).error, ErrorNumber::Overflow);
    EXPECT_EQ(Narrow16(-32768).value, -32768);
}

}  // namespace
}  // namespace kelvo::core
