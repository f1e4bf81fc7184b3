// SPDX-License-Identifier: MIT
#include "mShellDefs.h"
