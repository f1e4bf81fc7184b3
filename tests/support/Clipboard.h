// SPDX-License-Identifier: MIT
// What the shell's Copy and Cut leave on the OLE clipboard, for the tests to compare.
#pragma once

#include <string>
#include <vector>

namespace kelvo::testing {

// The files of the clipboard's CF_HDROP data, in its order; empty when it holds none. The
// calling thread must have called OleInitialize.
std::vector<std::wstring> ClipboardFiles();

}  // namespace kelvo::testing
