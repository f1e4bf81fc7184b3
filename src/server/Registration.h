// SPDX-License-Identifier: MIT
// The registry entries of the server under HKEY_CLASSES_ROOT, written and removed from the rows
// of RegistryRows.inc: the class with its ProgID and in-process server path, the type library
// (from the module's own resource) and its interface. Both editions can be registered side by
// side on 64-bit Windows; each removes only what is its own, and what they share only when the
// other edition is not registered.
#pragma once

#include <windows.h>

namespace kelvo::server {

// The program identifier: the library name and the class name joined by a dot.
inline constexpr wchar_t ProgId[] = L"KelvoShellContext.ShellContext";

enum class RegistryScope { Shared, View, Edition, Former };

// The rows' texts are ASCII, kept narrow (half the size in the DLL) and widened as written.
struct RegistryRow {
    RegistryScope scope;
    const char* key;   // may hold [Platform] or [SurrogateAppID]
    const char* name;  // "" for the default value
    const char* data;  // may hold [DllPath], [DllFolder] or [SurrogateAppID]
};

#define KELVO_REGISTRY_ROW(scope, key, name, data) {RegistryScope::scope, "" key, "" name, "" data},
inline constexpr RegistryRow RegistryRows[] = {
#include "RegistryRows.inc"
};
#undef KELVO_REGISTRY_ROW

// DllRegisterServer: checks that the module's type library loads, writes every row and removes
// what an earlier version wrote in this one's place (the Former rows); on failure removes what it
// wrote and returns the first failing HRESULT.
HRESULT RegisterServer();

// DllUnregisterServer: removes this edition's rows and its part of the Former ones, and the shared
// ones when the other edition is not registered; entries already gone count as removed, so it may
// run any number of times.
HRESULT UnregisterServer();

}  // namespace kelvo::server
