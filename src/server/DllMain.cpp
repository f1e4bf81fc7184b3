// SPDX-License-Identifier: MIT
// The DLL's entry point and its four exports.
#include <windows.h>

#include "ClassFactory.h"
#include "ModuleState.h"
#include "Registration.h"
#include "ServerModule.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_THREAD_DETACH:
            kelvo::DiscardThreadModuleState();
            break;
        case DLL_PROCESS_DETACH:
            // At process exit (reserved non-null) the system DLLs whose objects the states hold
            // may be gone already, and the memory goes with the process anyway.
            if (reserved == nullptr) kelvo::DiscardAllModuleStates();
            break;
        default:
            break;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* object) {
    return kelvo::server::GetClassObject(classId, iid, object);
}

STDAPI DllCanUnloadNow() { return kelvo::server::ModuleCanUnload() ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() { return kelvo::server::RegisterServer(); }

STDAPI DllUnregisterServer() { return kelvo::server::UnregisterServer(); }
