// SPDX-License-Identifier: MIT
// Process-wide counts of the server; interlocked, since COM may ask DllCanUnloadNow from any
// thread while objects live in several apartments.
#include "ServerModule.h"

// The linker's symbol for the image this code is linked into.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace kelvo::server {
namespace {

volatile LONG objectCount = 0;
volatile LONG lockCount = 0;

}  // namespace

HMODULE ServerModuleHandle() { return reinterpret_cast<HMODULE>(&__ImageBase); }

bool ServerModulePath(wchar_t* path, DWORD size) {
    const DWORD length = GetModuleFileNameW(ServerModuleHandle(), path, size);
    return length != 0 && length < size;
}

void ObjectCreated() { InterlockedIncrement(&objectCount); }
void ObjectDestroyed() { InterlockedDecrement(&objectCount); }
void LockModule() { InterlockedIncrement(&lockCount); }
void UnlockModule() { InterlockedDecrement(&lockCount); }

bool ModuleCanUnload() {
    return InterlockedCompareExchange(&objectCount, 0, 0) == 0 &&
           InterlockedCompareExchange(&lockCount, 0, 0) == 0;
}

}  // namespace kelvo::server
