// SPDX-License-Identifier: MIT
#include "PathArray.h"
