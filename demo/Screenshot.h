// SPDX-License-Identifier: MIT
// A picture of part of the screen as a BMP file, for the demo's headless run.
#pragma once

#include <windows.h>

#include <string>

namespace kelvo::demo {

// Copies `area` of the screen (clipped to it) into a 24-bit BMP file; false if nothing was saved.
bool SaveScreenArea(RECT area, const std::wstring& path);

}  // namespace kelvo::demo
