// SPDX-License-Identifier: MIT
// Twips to pixels with round-half-to-even done by hand, so the result never depends on the
// floating-point rounding mode the host process happens to run with.
#include "Twips.h"

#include <cmath>

namespace kelvo::core {

Fallible<int32_t> RoundToInt32(double value) {
    if (!std::isfinite(value)) return Fallible<int32_t>::Raise(ErrorNumber::Overflow);
    // Rounding the magnitude keeps `magnitude - whole` exact, and half-to-even is symmetric.
    const double magnitude = std::fabs(value);
    double whole = std::floor(magnitude);
    const double fraction = magnitude - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    const double rounded = value < 0 ? -whole : whole;
    if (rounded < static_cast<double>(INT32_MIN) || rounded > static_cast<double>(INT32_MAX)) {
        return Fallible<int32_t>::Raise(ErrorNumber::Overflow);
    }
    return {static_cast<int32_t>(rounded), ErrorNumber::None};
}

Fallible<int32_t> TwipsToPixels(double twips, double twipsPerPixel) {
    const Fallible<int32_t> dividend = RoundToInt32(twips);
    if (dividend.Failed()) return dividend;
    const Fallible<int32_t> divisor = RoundToInt32(twipsPerPixel);
    if (divisor.Failed()) return divisor;
    if (divisor.value == 0) return Fallible<int32_t>::Raise(ErrorNumber::DivisionByZero);
    // The one 32-bit quotient that does not fit 32 bits.
    if (dividend.value == INT32_MIN && divisor.value == -1) {
        return Fallible<int32_t>::Raise(ErrorNumber::Overflow);
    }
    return {dividend.value / divisor.value, ErrorNumber::None};
}

}  // namespace kelvo::core
