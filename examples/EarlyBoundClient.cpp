// SPDX-License-Identifier: MIT
// The smallest early-bound C++ host: it creates ShellContext by the CLSID of the generated header,
// shows the shell's context menu for the paths on its command line over a small window of its
// own, and prints the flags of the choice.
//
// Run it after registering the DLL of the program's bitness (a 32-bit build needs the 32-bit
// edition, a 64-bit build the 64-bit one):  EarlyBoundClient.exe C:\Windows\win.ini
// Build it against KelvoShellContext.h and KelvoShellContext_i.c, which serve both editions; link
// ole32, oleaut32, user32 and gdi32.
#include <ole2.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdio>

#include "KelvoShellContext.h"

using Microsoft::WRL::ComPtr;

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fwprintf(stderr, L"usage: EarlyBoundClient PATH...   (items of one folder)\n");
        return 2;
    }
    // OleInitialize, not CoInitialize alone: the shell's Copy and Paste use the OLE clipboard.
    if (FAILED(OleInitialize(nullptr))) return 1;
    int status = 1;
    {
        ComPtr<_ShellContext> shell;
        HRESULT hr = CoCreateInstance(CLSID_ShellContext, nullptr, CLSCTX_INPROC_SERVER,
                                      IID__ShellContext, &shell);
        if (FAILED(hr)) {
            fwprintf(stderr, L"cannot create ShellContext (0x%08lX); is the DLL registered?\n",
                     static_cast<unsigned long>(hr));
        }

        // The menu's owner: it must be a window of this thread, and it is subclassed while the
        // menu is up.
        HWND window = shell ? CreateWindowExW(0, L"STATIC", L"EarlyBoundClient",
                                              WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 420, 300,
                                              nullptr, nullptr, nullptr, nullptr)
                            : nullptr;
        SAFEARRAY* paths = window ? SafeArrayCreateVector(VT_BSTR, 0, argc - 1) : nullptr;
        for (LONG index = 0; paths && index < argc - 1; ++index) {
            BSTR path = SysAllocString(argv[index + 1]);
            SafeArrayPutElement(paths, &index, path);  // the array keeps a copy
            SysFreeString(path);
        }
        if (paths) {
            // The point is in twips (1/1440 inch) from the client area's corner: 20 pixels in.
            HDC dc = GetDC(window);
            float x = 20 * 1440.0f / GetDeviceCaps(dc, LOGPIXELSX);
            float y = 20 * 1440.0f / GetDeviceCaps(dc, LOGPIXELSY);
            ReleaseDC(window, dc);
            // hWnd is a 32-bit LONG in both editions: window handles are 32-bit significant on
            // 64-bit Windows, and the component sign-extends the LONG back.
            LONG owner = static_cast<LONG>(reinterpret_cast<LONG_PTR>(window));
            const DWORD attributes = GetFileAttributesW(argv[1]);
            const bool oneFolder = argc == 2 && attributes != INVALID_FILE_ATTRIBUTES &&
                                   (attributes & FILE_ATTRIBUTE_DIRECTORY);
            VARIANT_BOOL offerNewTab = oneFolder ? VARIANT_TRUE : VARIANT_FALSE;
            VARIANT_BOOL offerBurn = VARIANT_TRUE;

            hr = shell->ShellContextMenu(&paths, &x, &y, &owner, &offerNewTab, &offerBurn);
            if (FAILED(hr)) {
                // The component's own errors (6, 9, 11) come as 0x800A0006 and so on, with a
                // description in the error information.
                ComPtr<IErrorInfo> info;
                BSTR description = nullptr;
                if (GetErrorInfo(0, &info) == S_OK) info->GetDescription(&description);
                fwprintf(stderr, L"ShellContextMenu failed: 0x%08lX %ls\n",
                         static_cast<unsigned long>(hr), description ? description : L"");
                SysFreeString(description);
            } else {
                VARIANT_BOOL newTab, burn, paste, del, cut, copy;
                shell->get_NewTabClick(&newTab);
                shell->get_BurnCDClick(&burn);
                shell->get_PasteClick(&paste);
                shell->get_DeleteClick(&del);
                shell->get_CutClick(&cut);
                shell->get_CopyClick(&copy);
                wprintf(
                    L"NewTabClick=%d BurnCDClick=%d PasteClick=%d DeleteClick=%d "
                    L"CutClick=%d CopyClick=%d\n",
                    newTab, burn, paste, del, cut, copy);
                status = 0;
            }
            SafeArrayDestroy(paths);
        }
        if (window) DestroyWindow(window);
    }
    OleUninitialize();
    return status;
}
