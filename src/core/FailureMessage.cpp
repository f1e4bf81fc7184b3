// SPDX-License-Identifier: MIT
#include "FailureMessage.h"
