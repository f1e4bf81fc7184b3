// SPDX-License-Identifier: MIT
// The few facts that differ between the 32-bit and the 64-bit edition of the component, built
// from one source. Everything else (GUIDs, DISPIDs, members, flags) is the same in both; each
// record size is checked against the real structure of the edition being compiled.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstddef>

namespace kelvo::edition {

#ifdef _WIN64
inline constexpr bool Is64Bit = true;
// MENUITEMINFOA without its last field, hbmpItem, which every system reads.
inline constexpr UINT MenuItemInfoSize = 72;
inline constexpr UINT InvokeCommandInfoSize = 56;
// The type library's platform subkey (TypeLib\{LIBID}\<version>\<locale>\<platform>); widl
// gives the library the matching syskind (--win64).
inline constexpr wchar_t TypeLibPlatform[] = L"win64";
inline constexpr wchar_t OtherTypeLibPlatform[] = L"win32";
// Opens a registry key in the other edition's view (the 32-bit one here).
inline constexpr REGSAM OtherRegistryView = KEY_WOW64_32KEY;
// The AppID under which the system's surrogate runs this edition's ShellContext for the isolating
// class (each edition its own, so that both can be registered side by side), and the activation
// flag that asks for a surrogate of this edition's bitness.
inline constexpr wchar_t SurrogateAppId[] = L"{C4BC3631-AE6D-4C85-AD96-F2331942175C}";
inline constexpr DWORD SurrogateBitness = CLSCTX_ACTIVATE_64_BIT_SERVER;
#else
inline constexpr bool Is64Bit = false;
inline constexpr UINT MenuItemInfoSize = 44;
inline constexpr UINT InvokeCommandInfoSize = 36;
inline constexpr wchar_t TypeLibPlatform[] = L"win32";
inline constexpr wchar_t OtherTypeLibPlatform[] = L"win64";
inline constexpr REGSAM OtherRegistryView = KEY_WOW64_64KEY;
inline constexpr wchar_t SurrogateAppId[] = L"{4ADDC71F-01EA-4648-8C56-694CAE1197C6}";
inline constexpr DWORD SurrogateBitness = CLSCTX_ACTIVATE_32_BIT_SERVER;
#endif

static_assert(MenuItemInfoSize == offsetof(MENUITEMINFOA, hbmpItem), "MENUITEMINFOA less hbmpItem");
static_assert(MenuItemInfoSize == offsetof(MENUITEMINFOW, hbmpItem), "MENUITEMINFOW less hbmpItem");
static_assert(InvokeCommandInfoSize == sizeof(CMINVOKECOMMANDINFO), "CMINVOKECOMMANDINFO");
static_assert(sizeof(void*) == (Is64Bit ? 8 : 4), "the edition matches the target");

}  // namespace kelvo::edition
