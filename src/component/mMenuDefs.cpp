// SPDX-License-Identifier: MIT
#include "mMenuDefs.h"
