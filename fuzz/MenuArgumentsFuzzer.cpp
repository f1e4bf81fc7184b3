// SPDX-License-Identifier: MIT
// Fuzzes the argument rules: a string list's count or problem for every shape, a window handle
// for every number, the option bits, an item's index in a list of any count, what of a kept menu
// may be invoked, and a problem's description written into a buffer of any capacity with any
// subject, which must stay inside the buffer and end in its NUL.
//
// Input: kind (uint8), dimensions (uint32), element count (uint32), length (double), role
// (uint8, bit 0), handle kind (uint8), integer (int64), real (double), pointer bits (uint8, bit
// 0: 64), options (int64), index (double), list count (int32), item facts (uint8, four bits),
// problem (uint8), capacity (uint16), then the subject's UTF-16 units.
#include <cmath>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "MenuArguments.h"

using namespace kelvo::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::InputReader input(data, size);
    StringListShape shape;
    shape.kind = static_cast<StringListShape::Kind>(input.Read<uint8_t>() % 5);
    shape.dimensions = input.Read<uint32_t>();
    shape.elementCount = input.Read<uint32_t>();
    shape.length = input.Read<double>();
    const StringListRole role =
        (input.Read<uint8_t>() & 1) ? StringListRole::HostItems : StringListRole::Paths;
    const Judged<int32_t> counted = CountListStrings(shape, role);
    const int32_t limit = role == StringListRole::Paths ? MaxPaths : MaxHostItems;
    if (!counted.Failed()) {
        FUZZ_CHECK(counted.value >= 0 && counted.value <= limit);
        if (shape.kind == StringListShape::Kind::Array) {
            FUZZ_CHECK(shape.dimensions == 1 && uint32_t(counted.value) == shape.elementCount);
        }
    } else {
        FUZZ_CHECK(ErrorNumberOf(counted.error) != ErrorNumber::None);
    }

    HandleValue handle;
    handle.kind = static_cast<HandleValue::Kind>(input.Read<uint8_t>() % 4);
    handle.integer = input.Read<int64_t>();
    handle.real = input.Read<double>();
    const int pointerBits = (input.Read<uint8_t>() & 1) ? 64 : 32;
    const Judged<int64_t> window = WindowHandleOf(handle, pointerBits);
    if (!window.Failed() && pointerBits == 32) {
        FUZZ_CHECK(window.value >= INT32_MIN && window.value <= INT32_MAX);
    }
    if (!window.Failed() && handle.kind == HandleValue::Kind::Real) {
        FUZZ_CHECK(std::isfinite(handle.real) && std::floor(handle.real) == handle.real);
    }

    const int64_t options = input.Read<int64_t>();
    FUZZ_CHECK((CheckMenuOptions(options) == ArgumentProblem::None) ==
               (options >= 0 && options <= int64_t{KnownMenuOptions}));

    const double index = input.Read<double>();
    const int32_t listCount = input.Read<int32_t>();
    const Judged<int32_t> position = PositionOfIndex(index, listCount);
    if (!position.Failed()) {
        FUZZ_CHECK(position.value >= 0 && position.value < listCount);
        FUZZ_CHECK(std::fabs(index - (position.value + 1)) <= 0.5);
    } else {
        FUZZ_CHECK(position.error == ArgumentProblem::IndexOutOfRange);
    }

    const uint8_t factBits = input.Read<uint8_t>();
    InvokedItemFacts item;
    item.ofThisMenu = factBits & 1;
    item.isSeparator = factBits & 2;
    item.hasSubmenu = factBits & 4;
    item.enabled = factBits & 8;
    const ArgumentProblem invokable = CheckInvokedItem(item);
    FUZZ_CHECK((invokable == ArgumentProblem::None) ==
               (item.ofThisMenu && !item.isSeparator && !item.hasSubmenu && item.enabled));
    FUZZ_CHECK(
        ErrorNumberOf(invokable) ==
        (invokable == ArgumentProblem::None ? ErrorNumber::None : ErrorNumber::InvalidArgument));

    constexpr int problems = static_cast<int>(ArgumentProblem::VerbMissing) + 1;
    const auto problem = static_cast<ArgumentProblem>(input.Read<uint8_t>() % problems);
    const size_t capacity = input.Read<uint16_t>() % 2048;
    std::vector<char16_t> subject;
    while (input.Remaining() >= 2) subject.push_back(input.Read<char16_t>());
    // A guard unit past the buffer shows any write beyond it (and ASan any read).
    std::vector<char16_t> out(capacity + 1, u'#');
    const size_t written =
        DescribeProblem(problem, {subject.data(), subject.size()}, out.data(), capacity);
    FUZZ_CHECK(out[capacity] == u'#');
    if (capacity > 0) {
        FUZZ_CHECK(written < capacity && out[written] == u'\0');
    } else {
        FUZZ_CHECK(written == 0);
    }
    return 0;
}
