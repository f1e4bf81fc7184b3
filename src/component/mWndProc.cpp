// SPDX-License-Identifier: MIT
#include "mWndProc.h"
