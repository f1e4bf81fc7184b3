// SPDX-License-Identifier: MIT
// Fuzzes the twips conversion against the C library's own round-half-to-even and 64-bit
// division: every result, error and error order.
//
// Input: twips (float, 4 bytes), twips per pixel (double, 8 bytes).
#include <cfenv>
#include <cmath>
#include <cstdint>

#include "FuzzSupport.h"
#include "Twips.h"

using namespace kelvo::core;

namespace {

// The reference rounding: nearbyint in the default mode sends halves to even.
Fallible<int32_t> ReferenceRound(double value) {
    if (!std::isfinite(value)) return Fallible<int32_t>::Raise(ErrorNumber::Overflow);
    const double rounded = std::nearbyint(value);
    if (rounded < -2147483648.0 || rounded > 2147483647.0) {
        return Fallible<int32_t>::Raise(ErrorNumber::Overflow);
    }
    return {static_cast<int32_t>(rounded), ErrorNumber::None};
}

void CheckRound(double value) {
    const Fallible<int32_t> actual = RoundToInt32(value);
    const Fallible<int32_t> expected = ReferenceRound(value);
    FUZZ_CHECK(actual.error == expected.error);
    if (actual.Failed()) return;
    FUZZ_CHECK(actual.value == expected.value);
    const double distance = std::fabs(value - actual.value);
    FUZZ_CHECK(distance <= 0.5);
    if (distance == 0.5) FUZZ_CHECK(actual.value % 2 == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_CHECK(std::fegetround() == FE_TONEAREST);
    kelvo::fuzz::InputReader input(data, size);
    const float twips = input.Read<float>();
    const double twipsPerPixel = input.Read<double>();

    CheckRound(twips);
    CheckRound(twipsPerPixel);

    const Fallible<int32_t> pixels = TwipsToPixels(twips, twipsPerPixel);
    const Fallible<int32_t> dividend = ReferenceRound(twips);
    const Fallible<int32_t> divisor = ReferenceRound(twipsPerPixel);
    if (dividend.Failed() || divisor.Failed()) {
        FUZZ_CHECK(pixels.error == ErrorNumber::Overflow);
        return 0;
    }
    if (divisor.value == 0) {
        FUZZ_CHECK(pixels.error == ErrorNumber::DivisionByZero);
        return 0;
    }
    const int64_t quotient = int64_t{dividend.value} / int64_t{divisor.value};
    if (quotient > INT32_MAX) {
        FUZZ_CHECK(pixels.error == ErrorNumber::Overflow);
        return 0;
    }
    FUZZ_CHECK(!pixels.Failed());
    FUZZ_CHECK(pixels.value == quotient);
    return 0;
}
