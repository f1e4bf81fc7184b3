// SPDX-License-Identifier: MIT
// The values that a call of an object of the surrogate returns, made the host's: a plain value
// moved out of the returned VARIANT as the type the member gives, and a picture copied into this
// process.
#pragma once

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

namespace kelvo::server {

// A returned value as the type a member gives (the surrogate's own object gives it so); cleared
// when it cannot be.
HRESULT ChangeType(VARIANT& returned, VARTYPE type);

// The value moved out of `returned`, changed to the member's type (the surrogate's own object
// gives it so); `returned` is cleared when it cannot be.
HRESULT TakeValue(VARIANT& returned, BSTR* value);
HRESULT TakeValue(VARIANT& returned, VARIANT_BOOL* value);
HRESULT TakeValue(VARIANT& returned, LONG* value);

// A copy in this process of a picture of the surrogate, whose bitmap this process could not
// draw: saved into a stream here and loaded from it. Null stays null.
HRESULT CopyPictureHere(VARIANT& returned, IPictureDisp** picture);

}  // namespace kelvo::server
