// SPDX-License-Identifier: MIT
// What the tests expect of the edition they are built for, written out here rather than taken
// from the component's own header, so that a wrong value there cannot agree with itself.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace kelvo::testing {

#ifdef _WIN64
// The 64-bit edition.
inline constexpr UINT ExpectedMenuItemInfoSize = 72;     // MENUITEMINFOA less hbmpItem
inline constexpr UINT ExpectedInvokeCommandInfoSize = 56;  // CMINVOKECOMMANDINFO
inline constexpr SYSKIND ExpectedSysKind = SYS_WIN64;
inline constexpr wchar_t ExpectedTypeLibPlatform[] = L"win64";
#else
// The 32-bit edition.
inline constexpr UINT ExpectedMenuItemInfoSize = 44;
inline constexpr UINT ExpectedInvokeCommandInfoSize = 36;
inline constexpr SYSKIND ExpectedSysKind = SYS_WIN32;
inline constexpr wchar_t ExpectedTypeLibPlatform[] = L"win32";
#endif

}  // namespace kelvo::testing
