// SPDX-License-Identifier: MIT
// The behaviour of the ShellContext class: its six flag properties, which read and write the
// calling thread's CommandFlags, and ShellContextMenu, the road of one request. The COM object of
// the server forwards each member here.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include "ErrorInfo.h"

namespace kelvo {

class ShellContext {
public:
    HRESULT get_NewTabClick(VARIANT_BOOL* value);
    HRESULT put_NewTabClick(VARIANT_BOOL value);
    HRESULT get_BurnCDClick(VARIANT_BOOL* value);
    HRESULT put_BurnCDClick(VARIANT_BOOL value);
    HRESULT get_PasteClick(VARIANT_BOOL* value);
    HRESULT put_PasteClick(VARIANT_BOOL value);
    HRESULT get_DeleteClick(VARIANT_BOOL* value);
    HRESULT put_DeleteClick(VARIANT_BOOL value);
    HRESULT get_CutClick(VARIANT_BOOL* value);
    HRESULT put_CutClick(VARIANT_BOOL value);
    HRESULT get_CopyClick(VARIANT_BOOL* value);
    HRESULT put_CopyClick(VARIANT_BOOL value);

    // S_OK on every end of the request, early ends included; the automation errors 6, 9 and 11
    // (with the error information set) and failing platform HRESULTs otherwise.
    HRESULT ShellContextMenu(SAFEARRAY** objlb, float* x, float* y, LONG* hWnd,
                             VARIANT_BOOL* intFileFolder, VARIANT_BOOL* showBurnCDDVD);

    // Version 1.1: every argument by value. `options` holds ShellMenuOptions bits.
    HRESULT ShowMenu(const VARIANT& paths, double x, double y, const VARIANT& hWnd, LONG options,
                     const VARIANT& hostItems);
    HRESULT ShowFolderMenu(BSTR folder, double x, double y, const VARIANT& hWnd, LONG options,
                           const VARIANT& hostItems);
    // What the thread's last request chose.
    HRESULT get_ChosenVerb(BSTR* value);
    HRESULT get_ChosenText(BSTR* value);
    HRESULT get_ChosenHostItem(LONG* value);
};

}  // namespace kelvo
