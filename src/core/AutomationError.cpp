// SPDX-License-Identifier: MIT
#include "AutomationError.h"
