// SPDX-License-Identifier: MIT
// A selection across folders against one of one folder: ShellContext.ShowMenu for N files spread
// over several folders (one menu through the component's results folder) and for N files of one
// folder (that folder's own handler), in interleaved pairs judged on the pairs' own ratios; and
// the steps that only the selection across folders takes, timed by the same shell calls made
// directly.
#pragma once

#include <string>

namespace kelvo::bench {

// Runs the rows of `rows` ("N:FOLDERS:PAIRS,...") over the files under `root`: ROOT\one holds
// the one-folder side's files, ROOT\d00, ROOT\d01, ... each the across side's N / FOLDERS (the
// names FilePaths gives); writes the tables to `outPath`. 0 when every request showed its menu
// and none had to be rescued; 2 when `rows` is malformed.
int CompareAcrossFolders(const std::wstring& root, const wchar_t* rows, const wchar_t* outPath);

}  // namespace kelvo::bench
