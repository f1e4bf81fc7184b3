// SPDX-License-Identifier: MIT
// Builds the subclass failure message into a caller's buffer, without the C library's formatted
// output, which would double the size of the DLL.
#include "FailureMessage.h"

namespace kelvo::core {

namespace {

// Appends to a fixed buffer, keeping room for the NUL and counting what did not fit as well.
class TextWriter {
  public:
    TextWriter(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

    void Put(char c) {
        if (out_ != nullptr && length_ + 1 < capacity_) out_[length_] = c;
        ++length_;
    }
    void Put(const char* text) {
        for (; text != nullptr && *text != '\0'; ++text) Put(*text);
    }
    void PutHex(uint32_t value) {
        char digits[8];
        size_t count = 0;
        do {
            digits[count++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (count > 0) Put(digits[--count]);
    }
    void PutDecimal(int32_t value) {
        // 64 bits so that the magnitude of INT32_MIN is representable.
        int64_t magnitude = value;
        if (magnitude < 0) {
            Put('-');
            magnitude = -magnitude;
        }
        char digits[10];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (count > 0) Put(digits[--count]);
    }
    size_t Finish() {
        if (out_ != nullptr && capacity_ > 0) {
            out_[length_ < capacity_ ? length_ : capacity_ - 1] = '\0';
        }
        return length_;
    }

  private:
    char* out_;
    size_t capacity_;
    size_t length_ = 0;
};

}  // namespace

size_t FormatSubclassFailureMessage(int32_t windowHandle, int32_t errorNumber,
                                    const char* description, char* out, size_t capacity) {
    TextWriter writer(out, capacity);
    writer.Put("Error subclassing window &H");
    // A negative handle shows as its 32-bit two's complement, eight digits.
    writer.PutHex(static_cast<uint32_t>(windowHandle));
    writer.Put("\r\n\r\n");
    writer.Put("Err# ");
    writer.PutDecimal(errorNumber);
    writer.Put(": ");
    writer.Put(description);
    return writer.Finish();
}

}  // namespace kelvo::core
