// SPDX-License-Identifier: MIT
// The subclass failure message: its pieces, and how it is cut to a small buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FailureMessage.h"

namespace kelvo::core {
namespace {

// This helper suits only messages that fit in 512 bytes. The formatter returns the length of the
// full message without its NUL, which equals strlen only when nothing was cut off.
std::string Format(int32_t handle, int32_t number, const char* description) {
    char buffer[512];
    const size_t length =
        FormatSubclassFailureMessage(handle, number, description, buffer, sizeof buffer);
    EXPECT_EQ(length, std::strlen(buffer));
    return std::string(buffer, length);
}

TEST(FailureMessage, PiecesFollowOneAnother) {
    struct MessageCase {
        int32_t handle;
        int32_t number;
        const char* description;
        const char* expected;
    };
    // The handle is printed as an unsigned 32-bit value in capital hex digits without leading
    // zeros: -1 gives FFFFFFFF and -0x7FFFFFF0 gives 80000010. The error number stays signed
    // decimal, down to INT32_MIN, which has no positive counterpart to print after a minus sign. A
    // null description reads as an empty one.
    const MessageCase cases[] = {
        {0, 0, "", "Error subclassing window &H0\r\n\r\nErr# 0: "},
        {0, 0, nullptr, "Error subclassing window &H0\r\n\r\nErr# 0: "},
        {0x3A0F6, 0, "", "Error subclassing window &H3A0F6\r\n\r\nErr# 0: "},
        {0xABCDEF, 7, "Out of memory",
         "Error subclassing window &HABCDEF\r\n\r\nErr# 7: Out of memory"},
        {0x10, -7, "", "Error subclassing window &H10\r\n\r\nErr# -7: "},
        {-1, 6, "Overflow", "Error subclassing window &HFFFFFFFF\r\n\r\nErr# 6: Overflow"},
        {-0x7FFFFFF0, 0, "", "Error subclassing window &H80000010\r\n\r\nErr# 0: "},
        {INT32_MIN, INT32_MIN, "", "Error subclassing window &H80000000\r\n\r\nErr# -2147483648: "},
        {INT32_MAX, INT32_MAX, "x",
         "Error subclassing window &H7FFFFFFF\r\n\r\nErr# 2147483647: x"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Format(c.handle, c.number, c.description), c.expected);
    }
}

TEST(FailureMessage, SmallBuffersGetTheStartAndTheFullLength) {
    const std::string full = "Error subclassing window &H3A0F6\r\n\r\nErr# 11: Division by zero";
    // The full message has 61 characters. Capacity 61 therefore still loses the last one to the
    // NUL, and 62 is the first that holds everything.
    for (size_t capacity : {size_t{1}, size_t{5}, full.size(), full.size() + 1, full.size() + 9}) {
        SCOPED_TRACE(capacity);
        // Four extra "#" characters behind the stated capacity reveal a write past it.
        std::vector<char> buffer(capacity + 4, '#');
        const size_t length =
            FormatSubclassFailureMessage(0x3A0F6, 11, "Division by zero", buffer.data(), capacity);
        EXPECT_EQ(length, full.size());
        // One place always goes to the NUL: capacity 5 keeps "Erro", and capacity 1 keeps nothing.
        const size_t kept = std::min(capacity - 1, full.size());
        EXPECT_EQ(std::string(buffer.data()), full.substr(0, kept));
        // Nothing is written past the capacity.
        for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << i;
    }
    // With no room at all only the length is given.
    EXPECT_EQ(FormatSubclassFailureMessage(0x3A0F6, 11, "Division by zero", nullptr, 0),
              full.size());
}

}  // namespace
}  // namespace kelvo::core
