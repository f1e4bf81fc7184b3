// SPDX-License-Identifier: MIT
// Descriptions of the component's own errors, as the error information shows them to the host.
#include "AutomationError.h"

namespace kelvo::core {

const char* ErrorDescription(ErrorNumber number) {
    switch (number) {
        case ErrorNumber::Overflow:
            return "Overflow";
        case ErrorNumber::SubscriptOutOfRange:
            return "Subscript out of range";
        case ErrorNumber::DivisionByZero:
            return "Division by zero";
        case ErrorNumber::InvalidArgument:
            return "Invalid procedure call or argument";
        case ErrorNumber::TypeMismatch:
            return "Type mismatch";
        case ErrorNumber::FileNotFound:
            return "File not found";
        case ErrorNumber::None:
            break;
    }
    return "";
}

}  // namespace kelvo::core
