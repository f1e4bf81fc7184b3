// SPDX-License-Identifier: MIT
// The text of the message box shown when the host's window cannot be subclassed:
// "Error subclassing window &H<handle in hex>" CR LF CR LF "Err# <number>: <description>".
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo::core {

// Writes the message, NUL-terminated and cut to fit `capacity`, and returns its full length.
// The handle is upper-case hex without leading zeros (a negative one as eight digits, its two's
// complement); the number is decimal with a minus sign when negative.
size_t FormatSubclassFailureMessage(int32_t windowHandle, int32_t errorNumber,
                                    const char* description, char* out, size_t capacity);

}  // namespace kelvo::core
