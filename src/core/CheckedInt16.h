// SPDX-License-Identifier: MIT
// Arithmetic on signed 16-bit counts, item numbers and sizes: a result outside -32768..32767
// raises the overflow error instead of wrapping.
#pragma once

#include <cstdint>

#include "AutomationError.h"

namespace kelvo::core {

constexpr Fallible<int16_t> Narrow16(int64_t value) {
    if (value < INT16_MIN || value > INT16_MAX) return {0, ErrorNumber::Overflow};
    return {static_cast<int16_t>(value), ErrorNumber::None};
}
constexpr Fallible<int16_t> CheckedAdd16(int16_t a, int16_t b) {
    return Narrow16(int64_t{a} + int64_t{b});
}
constexpr Fallible<int16_t> CheckedSub16(int16_t a, int16_t b) {
    return Narrow16(int64_t{a} - int64_t{b});
}

}  // namespace kelvo::core
