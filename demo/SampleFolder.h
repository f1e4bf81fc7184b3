// SPDX-License-Identifier: MIT
// The folder the demo lists when it is given none.
#pragma once

#include <string>

namespace kelvo::demo {

// Makes (or completes) "KelvoShellContext demo" in the temporary folder: a subfolder and a few
// files, so that the menus of folders and of files can both be tried. Files the user has deleted
// come back on the next start; files that are there are left alone. Empty on failure.
std::wstring MakeSampleFolder();

}  // namespace kelvo::demo
