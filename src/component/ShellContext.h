// SPDX-License-Identifier: MIT
// The behaviour of the ShellContext class: its six flag properties, which read and write the
// calling thread's CommandFlags, what the thread's last request chose, and the three entry points
// of a request (ShellContextMenu, ShowMenu, ShowFolderMenu; GetMenu, GetFolderMenu, InvokeVerb,
// InvokeFolderVerb and the invokes of a kept menu), which share one road. The COM objects of the
// server forward each member here.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include "ErrorInfo.h"
#include "MenuObserver.h"
#include "LegacyPaths.h"
#include "RequestArguments.h"
#include "mMenuData.h"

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
    // Version 1.2: the menu ShowMenu or ShowFolderMenu would show for these arguments, built and
    // kept in `menu` instead of shown (the same argument errors; an empty menu for an empty list,
    // or when the handler gives none). The keys held do not change it: smoExtendedVerbs asks for
    // the extended verbs.
    HRESULT GetMenu(const VARIANT& paths, LONG options, const VARIANT& hostItems,
                    BuiltMenuRef* menu);
    HRESULT GetFolderMenu(BSTR folder, LONG options, const VARIANT& hostItems,
                          BuiltMenuRef* menu);
    // Carries out the shell's command of `verb` for the items or the folder, with no menu shown:
    // as if its item were chosen. Error 5 naming the verb when the handler offers none (nothing
    // is carried out then).
    HRESULT InvokeVerb(const VARIANT& paths, BSTR verb, const VARIANT& hWnd, LONG options);
    HRESULT InvokeFolderVerb(BSTR folder, BSTR verb, const VARIANT& hWnd, LONG options);

    // What the thread's last request chose.
    HRESULT get_ChosenVerb(BSTR* value);
    HRESULT get_ChosenText(BSTR* value);
    HRESULT get_ChosenHostItem(LONG* value);
};

// The invokes of a kept menu: exactly what choosing the item (or the item of the verb) in the shown
// menu does, on the calling thread's state. Error 5 with a description, nothing carried out, for
// an item that cannot be chosen (a separator, a submenu, a disabled item, another menu's item) and
// a verb that no item of the menu has read so far carries.
HRESULT InvokeMenuItem(BuiltMenu& menu, MenuItemAt item, bool ofThisMenu, const VARIANT& hWnd);
HRESULT InvokeMenuVerb(BuiltMenu& menu, BSTR verb, const VARIANT& hWnd);

}  // namespace kelvo
