// SPDX-License-Identifier: MIT
// Twips (1/1440 inch) to pixels, as the request converts the caller's point.
#pragma once

#include <cstdint>

#include "AutomationError.h"

namespace kelvo::core {

// Nearest integer, halves to the even neighbour; overflow for NaN, infinities and values that
// round outside the signed 32-bit range.
Fallible<int32_t> RoundToInt32(double value);

// One coordinate: the rounded twips divided, truncating toward zero, by the rounded twips per
// pixel. Overflow as for RoundToInt32 (and for a quotient outside 32 bits); division by zero
// when the twips per pixel round to 0. The 1.0 call's Single twips widen to Double exactly.
Fallible<int32_t> TwipsToPixels(double twips, double twipsPerPixel);

}  // namespace kelvo::core
