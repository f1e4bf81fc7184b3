// SPDX-License-Identifier: MIT
// The registry entries of the server under HKEY_CLASSES_ROOT: the class with its ProgID and
// in-process server path, and the type library from the module's own resource.
#pragma once

#include <windows.h>

namespace kelvo::server {

// The program identifier: the library name and the class name joined by a dot.
inline constexpr wchar_t ProgId[] = L"KelvoShellContext.ShellContext";

// DllRegisterServer: writes every entry; on failure removes what it wrote and returns the first
// failing HRESULT.
HRESULT RegisterServer();

// DllUnregisterServer: removes exactly what RegisterServer writes; entries already gone count as
// removed, so it may run any number of times.
HRESULT UnregisterServer();

}  // namespace kelvo::server
