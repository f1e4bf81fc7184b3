// SPDX-License-Identifier: MIT
// Comparing the parent part of two item ID lists in one lockstep walk.
#include "ItemIdParent.h"

#include <cstring>

#include "ItemIdList.h"

namespace kelvo::core {

bool HaveSameParentBytes(const void* a, const void* b) {
    const uint8_t* itemA = static_cast<const uint8_t*>(a);
    const uint8_t* itemB = static_cast<const uint8_t*>(b);
    if (ItemIDSize(itemA) == 0 || ItemIDSize(itemB) == 0) return false;
    for (;;) {
        const uint8_t* nextA = NextItemID(itemA);
        const uint8_t* nextB = NextItemID(itemB);
        const bool lastA = ItemIDSize(nextA) == 0;
        const bool lastB = ItemIDSize(nextB) == 0;
        // The last items name the two paths themselves; only what lies above them must agree.
        if (lastA || lastB) return lastA && lastB;
        const uint16_t size = ItemIDSize(itemA);
        if (size != ItemIDSize(itemB) || std::memcmp(itemA, itemB, size) != 0) return false;
        itemA = nextA;
        itemB = nextB;
    }
}

}  // namespace kelvo::core
