// SPDX-License-Identifier: MIT
#include "Twips.h"
