// SPDX-License-Identifier: MIT
// The component's own errors: the automation error numbers it raises, their descriptions, and
// Fallible<T>, the result of a routine that may raise one. No Windows header: this is shared by
// the native tests and the DLL.
#pragma once

#include <cstdint>

namespace kelvo::core {

enum class ErrorNumber : int32_t {
    None = 0,
    InvalidArgument = 5,
    Overflow = 6,
    SubscriptOutOfRange = 9,
    DivisionByZero = 11,
    TypeMismatch = 13,
    FileNotFound = 53,
};

// The error's own name as automation clients know it: "Overflow", "Subscript out of range",
// "Division by zero", "Invalid procedure call or argument", "Type mismatch", "File not found";
// "" for None.
const char* ErrorDescription(ErrorNumber number);

// The HRESULT of severity error in FACILITY_CONTROL with the error number as its code.
constexpr uint32_t AutomationHResult(ErrorNumber number) {
    return 0x800A0000u + static_cast<uint32_t>(number);
}

// A value, or the error that stopped it from being computed: an error number, or another kind
// of error whose zero value (None) means there is none.
template <typename T, typename Error = ErrorNumber>
struct [[nodiscard]] Fallible {
    T value{};
    Error error = Error{};

    static Fallible Raise(Error raised) { return Fallible{T{}, raised}; }
    bool Failed() const { return error != Error{}; }
};

}  // namespace kelvo::core
