// SPDX-License-Identifier: MIT
// The six command flags as one comparable, printable value, for the component tests' expectations.
#pragma once

#include <cstdint>
#include <ostream>

namespace kelvo::testing {

struct Flags {
    int16_t newTab, burn, paste, del, cut, copy;
    bool operator==(const Flags& o) const {
        return newTab == o.newTab && burn == o.burn && paste == o.paste && del == o.del &&
               cut == o.cut && copy == o.copy;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Flags& f) {
    return out << "{newTab " << f.newTab << ", burn " << f.burn << ", paste " << f.paste
               << ", delete " << f.del << ", cut " << f.cut << ", copy " << f.copy << "}";
}

}  // namespace kelvo::testing
