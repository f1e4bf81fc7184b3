// SPDX-License-Identifier: MIT
// What the shell's Copy and Cut leave on the OLE clipboard, for the tests to compare, and files
// put there as another program would.
#pragma once

#include <string>
#include <vector>

namespace kelvo::testing {

// The files of the clipboard's CF_HDROP data, in its order; empty when it holds none. The
// calling thread must have called OleInitialize.
std::vector<std::wstring> ClipboardFiles();

// Puts the files on the clipboard as CF_HDROP alone, as another program's Copy offers them;
// false when the clipboard cannot be had.
bool PutFilesOnClipboard(const std::vector<std::wstring>& files);

}  // namespace kelvo::testing
