// SPDX-License-Identifier: MIT
// The behaviour of the ShellContext class: its six flag properties, which read and write the
// calling thread's CommandFlags, what the thread's last request chose, and the three entry points
// of a request (ShellContextMenu, ShowMenu, ShowFolderMenu), which share one road. The COM object
// of the server forwards each member here.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include "ErrorInfo.h"
#include "MenuObserver.h"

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
    // (with the error information set) and failing platform HRESULTs otherwise; error 5 while a
    // menu of a 1.1 call, or one whose request has an observer, is up. `observer`, when given, is
    // told of each highlighted item and of the menu's closing (the server's object passes itself
    // while sinks are advised to it).
    HRESULT ShellContextMenu(SAFEARRAY** objlb, float* x, float* y, LONG* hWnd,
                             VARIANT_BOOL* intFileFolder, VARIANT_BOOL* showBurnCDDVD,
                             MenuObserver* observer = nullptr);

    // Version 1.1: every argument by value. `options` holds ShellMenuOptions bits. S_OK on every
    // end of the request, an empty list included; the argument errors (5, 6, 13, 53, each with
    // its description) and failing platform HRESULTs otherwise; error 5 too, doing nothing,
    // while a menu of this thread is up (then nothing else is done). ShowMenu shows the menu of
    // items of one folder, ShowFolderMenu the folder's own.
    HRESULT ShowMenu(const VARIANT& paths, double x, double y, const VARIANT& hWnd, LONG options,
                     const VARIANT& hostItems, MenuObserver* observer = nullptr);
    HRESULT ShowFolderMenu(BSTR folder, double x, double y, const VARIANT& hWnd, LONG options,
                           const VARIANT& hostItems, MenuObserver* observer = nullptr);
    // What the thread's last request chose.
    HRESULT get_ChosenVerb(BSTR* value);
    HRESULT get_ChosenText(BSTR* value);
    HRESULT get_ChosenHostItem(LONG* value);
};

}  // namespace kelvo
