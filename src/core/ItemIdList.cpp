// SPDX-License-Identifier: MIT
#include "ItemIdList.h"
