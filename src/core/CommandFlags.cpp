// SPDX-License-Identifier: MIT
#include "CommandFlags.h"
