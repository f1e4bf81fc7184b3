// SPDX-License-Identifier: MIT
// For the tests that link the server's code into the test program: an object made by the
// server's own class object, as DllGetClassObject hands it to COM.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include "ClassFactory.h"
#include "KelvoShellContext.h"

namespace kelvo::testing {

inline HRESULT CreateLinkedObject(REFIID iid, void** object) {
    Microsoft::WRL::ComPtr<IClassFactory> factory;
    const HRESULT result = server::GetClassObject(CLSID_ShellContext, IID_PPV_ARGS(&factory));
    if (FAILED(result)) return result;
    return factory->CreateInstance(nullptr, iid, object);
}

}  // namespace kelvo::testing
