// SPDX-License-Identifier: MIT
// Raising the component's own errors: the HRESULT (0x800A0000 plus the error number) together
// with the automation error information whose description says what went wrong.
#pragma once

#include <windows.h>

#include <string_view>

#include "AutomationError.h"
#include "MenuArguments.h"

namespace kelvo {

// Any failing HRESULT with error information of `source` (a ProgID) and `description`.
HRESULT RaiseDescribedError(HRESULT code, const wchar_t* source, const wchar_t* description);

// `result` itself; when it failed, the thread's error information names `source` instead, keeping
// its description: the isolating class's members raise their errors through helpers of
// ShellContext's.
HRESULT WithErrorSource(HRESULT result, const wchar_t* source);

// The error under its own name ("Overflow", ...) as its description.
HRESULT RaiseAutomationError(core::ErrorNumber number);

// A mistake in the arguments of a 1.1 request: its error number, and a description that names
// the problem and, where there is one, the path it concerns.
HRESULT RaiseArgumentError(core::ArgumentProblem problem, std::u16string_view subject = {});

}  // namespace kelvo
