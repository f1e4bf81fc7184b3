// SPDX-License-Identifier: MIT
// What the server keeps for the whole process: the module that holds its code and type library,
// and the counts of live objects and server locks that DllCanUnloadNow reports on.
#pragma once

#include <windows.h>

namespace kelvo::server {

// The module (DLL, or a test program that links the server) whose code is running.
HMODULE ServerModuleHandle();

// The full path of ServerModuleHandle(); false when it does not fit `size` characters.
bool ServerModulePath(wchar_t* path, DWORD size);

// One per live object of the server (ShellContext objects and the enumerators they hand out).
void ObjectCreated();
void ObjectDestroyed();

// LockServer and every reference handed out to the class factory.
void LockModule();
void UnlockModule();

// True while no object and no lock lives.
bool ModuleCanUnload();

}  // namespace kelvo::server
