// SPDX-License-Identifier: MIT
// The control of the isolation tests: a host that makes the same request through ShellContext,
// in process, for one item of the tests' shell folder, and drives its menu as the isolated test
// drives the surrogate's. It exits with 0 when the request returns; a handler that crashes or
// ends the process takes the process with it, one that hangs keeps it from ever exiting.
//
//   IsolatedFaultChild.exe NAME      (NAME: an item of TestFolder.h, e.g. crash-invoke)
#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "KelvoShellContext.h"
#include "MenuDriver.h"
#include "ShowMenuSupport.h"
#include "TestFolder.h"

using namespace kelvo::testing;

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const std::wstring item = argv[1];
    if (FAILED(OleInitialize(nullptr))) return 3;
    Microsoft::WRL::ComPtr<_ShellContext2> object;
    if (FAILED(CoCreateInstance(CLSID_ShellContext, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&object)))) {
        return 4;
    }
    MenuDriver::Action action = MenuDriver::Dismiss();
    if (item == L"crash-invoke") action = MenuDriver::Choose(L"&Crash");
    if (item == L"exit-invoke") action = MenuDriver::Choose(L"&Exit");
    if (item == L"exit-on-submenu") action = MenuDriver::InSubmenu(L"&More", MenuDriver::Dismiss());
    MenuDriver driver(action);
    Variant paths = Variant::String(TestFolderItemPrefix + item);
    Variant window = Variant::Int32(static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow())));
    const HRESULT result = object->ShowMenu(paths.Value(), 10, 10, window.Value(), smoPixels,
                                            Variant::Missing().Value());
    driver.Finish();
    return SUCCEEDED(result) ? 0 : 1;
}
