// SPDX-License-Identifier: MIT
#include "ShellContext.h"
