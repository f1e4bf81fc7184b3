// SPDX-License-Identifier: MIT
// KelvoTestFolder.dll's entry points: the class object of the folder, and the log's exports.
// The DLL never unloads, so that the log outlives every folder and handler of the process.
#include <windows.h>

#include <cstring>

#include "ScriptedMenu.h"

namespace kelvo::testfolder {

HRESULT CreateTestFolder(REFIID iid, void** object);

namespace {

// One class object for the process; it needs no count, since the DLL stays.
class FolderFactory final : public IClassFactory {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateTestFolder(iid, object);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

FolderFactory factory;

}  // namespace
}  // namespace kelvo::testfolder

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (classId != kelvo::testing::TestFolderClassId) return CLASS_E_CLASSNOTAVAILABLE;
    return kelvo::testfolder::factory.QueryInterface(iid, object);
}

STDAPI DllCanUnloadNow() { return S_FALSE; }

extern "C" kelvo::testing::TestFolderLog* __cdecl KelvoTestFolderLog() {
    return &kelvo::testfolder::ProcessLog();
}

extern "C" void __cdecl KelvoTestFolderResetLog() {
    std::memset(&kelvo::testfolder::ProcessLog(), 0, sizeof(kelvo::testing::TestFolderLog));
}
