// SPDX-License-Identifier: MIT
// A reference held for the span of one call, so that a caller who drops its last reference from
// inside the call (a menu's modal loop, an event handler) does not pull the object away under it.
#pragma once

#include <unknwn.h>

namespace kelvo::server {

class KeepAlive {
  public:
    explicit KeepAlive(IUnknown* object) : object_(object) { object_->AddRef(); }
    ~KeepAlive() { object_->Release(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

  private:
    IUnknown* object_;
};

}  // namespace kelvo::server
