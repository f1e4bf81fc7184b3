// SPDX-License-Identifier: MIT
#include "ModuleState.h"
