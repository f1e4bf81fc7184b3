// SPDX-License-Identifier: MIT
// The kinds of call that the server's IDispatch::Invoke matches a member by, widened as Visual
// Basic's own classes widen them, for every object of the server.
#pragma once

#include <oaidl.h>

namespace kelvo::server {

// A call as a method alone that passes arguments also reaches a property get that takes them:
// JScript calls `items.Item(99)` and `items(99)` so (Wine's whenever the value is left unused),
// and the type information's DispInvoke matches a member by its kind alone.
inline WORD WidenedKinds(WORD flags, const DISPPARAMS* parameters) {
    if (flags == DISPATCH_METHOD && parameters && parameters->cArgs > parameters->cNamedArgs) {
        return DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    }
    return flags;
}

}  // namespace kelvo::server
