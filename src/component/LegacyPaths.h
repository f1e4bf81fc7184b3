// SPDX-License-Identifier: MIT
// The 1.0 call's paths as its rules read them: elements 0 to the upper bound of a string array of
// one dimension (any lower bound), each copied, a null element as an empty path.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include "mArguments.h"

namespace kelvo {

// The paths, copied into `paths` (which keeps empty ones, so that each keeps its index); the 1.0
// call's errors for the array's shape and type.
HRESULT ReadLegacyPaths(SAFEARRAY** objlb, StringList* paths);

// For the isolating class: the 1.0 call's paths read by its rules and not parsed, as a list for
// ShowMenu: elements 0 to the upper bound, each as a string (a null element as an empty one), in
// a new zero-based array (VT_ARRAY | VT_BSTR); the empty string (no list) when the first path is
// empty, where the 1.0 call ends. The 1.0 call's errors for the array's shape and type.
HRESULT CopyLegacyPaths(SAFEARRAY** objlb, VARIANT* paths);

}  // namespace kelvo
