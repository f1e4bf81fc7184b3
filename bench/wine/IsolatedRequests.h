// SPDX-License-Identifier: MIT
// The isolating class against the in-process one: IsolatedShellContext.ShowMenu and
// ShellContext.ShowMenu for the same paths in interleaved pairs, judged on the pairs' own ratios;
// what the first request of a fresh isolated object pays for starting the surrogate; and where
// an isolated one-path request's time goes beyond the in-process one, step by step.
#pragma once

#include <string>

namespace kelvo::bench {

// Runs the rows of `rows` ("N:PAIRS,...") over the files of `folder`, then `coldStarts` first
// requests of fresh isolated objects, each with no surrogate running, and the steps of a one-path
// request; writes the tables to `outPath`. 0 when every request did what it should (a menu shown
// and closed at once, every surrogate ended after its object) and none had to be rescued; 2 when
// `rows` is malformed.
int CompareIsolated(const std::wstring& folder, const wchar_t* rows, int coldStarts,
                    const wchar_t* outPath);

}  // namespace kelvo::bench
