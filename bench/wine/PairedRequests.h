// SPDX-License-Identifier: MIT
// The component's requests against the same shell calls made directly, in interleaved pairs:
// ShellContextMenu and ShowMenu for N files of one folder, ShowFolderMenu for the folder itself,
// and 1.2's GetMenu read item by item and InvokeVerb("copy") for N files, both late-bound. Each
// goal is judged on the median of the pairs' own ratios.
#pragma once

#include <string>

namespace kelvo::bench {

// Runs the rows of `rows` ("CALL:N:PAIRS,...", ShowFolderMenu as "ShowFolderMenu:PAIRS"; CALL
// also GetMenu or InvokeVerb) over the files of `folder` and writes the tables and goals to
// `outPath`. 0 when every request
// did what it should (a shown menu where one is shown, the same menu read on both sides) and none
// had to be rescued; 2 when `rows` is malformed.
int ComparePairs(const std::wstring& folder, const wchar_t* rows, const wchar_t* outPath);

}  // namespace kelvo::bench
