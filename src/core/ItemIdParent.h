// SPDX-License-Identifier: MIT
// Whether two absolute item ID lists name items of the same folder, judged on their bytes. The
// request hands the menu only items of the folder it bound for the first path, and uses this to
// tell which later paths qualify.
#pragma once

namespace kelvo::core {

// True when both lists hold at least one item, the same number of items, and byte-for-byte equal
// items except the last. False for null and for the empty list (the desktop has no parent).
// Walks both lists without counting, so it raises no error, even for lists of 32768 items or more.
bool HaveSameParentBytes(const void* a, const void* b);

}  // namespace kelvo::core
