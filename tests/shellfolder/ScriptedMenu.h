// SPDX-License-Identifier: MIT
// The test folder's context-menu handlers: each follows a script, a table of the items it adds
// (TestFolder.h lists them) and the fault it commits, and records what it saw in the process's
// log. The folder (TestFolder.cpp) picks the script by the item's name.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include "TestFolder.h"

namespace kelvo::testfolder {

using testing::TestFolderLog;

enum class ItemKind {
    Command,  // a string item
    Separator,
    Popup,           // a submenu, filled with the items that follow it at once
    OnDemandPopup,   // a submenu filled on its first WM_INITMENUPOPUP
    Bitmap,          // a string item with a real bitmap in hbmpItem
    CallbackBitmap,  // a string item with HBMMENU_CALLBACK, measured and drawn by the handler
    OwnerDrawn,      // MFT_OWNERDRAW, measured and drawn by the handler
};

enum class Fault { None, CrashInQuery, ExitOnSubmenu, CrashInInvoke, ExitInInvoke, SleepInQuery };

struct ScriptItem {
    ItemKind kind;
    const wchar_t* text;  // null for a separator
    const char* verb;     // a command's canonical verb; null for separators and popups
    UINT state;           // MFS_*
    bool inSubmenu;       // in the submenu of the last popup before it
};

struct Script {
    const wchar_t* name;  // null for the script of every other name
    const ScriptItem* items;
    int count;
    Fault fault;
};

// The script of an item's name (the plain one for a name no script bears).
const Script& ScriptNamed(const wchar_t* name);
// The script of the folder's own menu.
const Script& BackgroundScript();

// The process's one log.
TestFolderLog& ProcessLog();

// A new handler following `script`, made for the items `itemNames` (joined by '|', "" for the
// folder's menu), as the interface `iid`.
HRESULT CreateScriptedMenu(const Script& script, const wchar_t* itemNames, REFIID iid,
                           void** object);

}  // namespace kelvo::testfolder
