// SPDX-License-Identifier: MIT
// The tests' own shell folder, KelvoTestFolder.dll: a namespace extension that puts context-menu
// handlers of the tests' making into the real shell's menu road. Under Wine the desktop resolves
// the parsing name "::{CLSID}" of a class registered with InprocServer32 alone, creates it,
// hands it its absolute ID list (IPersistFolder::Initialize) and gives it the rest of the name:
// "::{CLSID}\NAME" is a one-item ID list under the folder, for any NAME, and NAME picks the
// handler that GetUIObjectOf(IID_IContextMenu) gives for the item. The folder's own menu
// (CreateViewObject) is the "background" script. The tests register it in their prefix with
// the ctest fixture KelvoTestFolderRegistered (tests/shellfolder/CMakeLists.txt).
//
// The handlers' menus, each command by its offset (what QueryContextMenu adds to idCmdFirst and
// what InvokeCommand takes), its canonical verb (GetCommandString GCS_VERBW/GCS_VERBA) and its
// help text, always "Help for <verb>" (GCS_HELPTEXTW/GCS_HELPTEXTA):
//   ondemand         0 "&First" first; "&More" a popup whose submenu is empty until the handler
//                    gets WM_INITMENUPOPUP for it (HandleMenuMsg or HandleMenuMsg2), which fills
//                    it once: 1 "Sub &One" subone, 2 "Sub &Two" subtwo.
//   bitmaps          0 "&Bitmap" bitmap, hbmpItem a 16 x 16 bitmap (TestFolderBitmapColour);
//                    1 "&Drawn" drawn, hbmpItem HBMMENU_CALLBACK: WM_MEASUREITEM answers
//                    TestFolderDrawnSize, WM_DRAWITEM fills the rectangle with
//                    TestFolderDrawnColour; 2 "owner" ownerdrawn, MFT_OWNERDRAW with the text
//                    "owner" and the item data TestFolderOwnerItemData: TestFolderOwnerSize,
//                    TestFolderOwnerColour, and WM_MENUCHAR 'o' executes it (HandleMenuMsg2);
//                    a separator; 3 "&Checked" checked (MFS_CHECKED); 4 "&Disabled" disabled
//                    (MFS_DISABLED | MFS_GRAYED); 5 "&Default" default (MFS_DEFAULT).
//   background       the folder's own menu: 0 "&Background" background, a separator, "&Sort by"
//                    a popup filled at once: 1 "&Name" sortname, 2 "&Size" sortsize.
//   any other name   0 "&Plain" plain.
// And the faults, for the tests of a handler that fails its host:
//   crash-query      QueryContextMenu writes through a null pointer (an access violation).
//   exit-on-submenu  the "ondemand" menu; WM_INITMENUPOPUP of its submenu ends the process with
//                    TestFolderExitCode.
//   crash-invoke     0 "&Crash" crash; InvokeCommand of it writes through a null pointer.
//   exit-invoke      0 "&Exit" exit; InvokeCommand of it ends the process with TestFolderExitCode.
//   sleep-query      QueryContextMenu sleeps TestFolderSleepVariable milliseconds (120 s when the
//                    variable is not set), then adds 0 "&Slept" slept.
// Every handler records each command it carries out in the process's log (below); a string verb
// or an offset it does not know gets E_INVALIDARG and leaves no record, as a well-behaved
// handler does. Names are compared without regard to letter case.
//
// The log: the DLL is loaded into the process whose shell parses the names, so a test reads
// what the handlers saw through the DLL's export KelvoTestFolderLog, which returns the process's
// one log; KelvoTestFolderResetLog empties it. LoadedTestFolderLog() below finds it (loading
// the DLL through COM when the shell has not yet). The DLL is never unloaded (DllCanUnloadNow
// says S_FALSE), so the log lasts as long as the process.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <string>

namespace kelvo::testing {

// {584FF917-E62C-4894-B538-8A35EE35DF6B}; the registration script reads the text form from here.
inline constexpr wchar_t TestFolderClassText[] = L"{584FF917-E62C-4894-B538-8A35EE35DF6B}";
inline constexpr CLSID TestFolderClassId = {
    0x584ff917, 0xe62c, 0x4894, {0xb5, 0x38, 0x8a, 0x35, 0xee, 0x35, 0xdf, 0x6b}};
inline constexpr wchar_t TestFolderDllName[] = L"KelvoTestFolder.dll";

// The parsing name of the folder and of one of its items: "::{CLSID}" and "::{CLSID}\NAME".
inline constexpr wchar_t TestFolderPath[] = L"::{584FF917-E62C-4894-B538-8A35EE35DF6B}";
inline constexpr wchar_t TestFolderItemPrefix[] = L"::{584FF917-E62C-4894-B538-8A35EE35DF6B}\\";

// The names the folder's EnumObjects lists, in this order.
inline constexpr const wchar_t* TestFolderNames[] = {
    L"ondemand",     L"bitmaps",     L"crash-query", L"exit-on-submenu",
    L"crash-invoke", L"exit-invoke", L"sleep-query",
};

// The attributes of every item; the folder itself is SFGAO_FOLDER | SFGAO_HASSUBFOLDER.
inline constexpr ULONG TestFolderItemAttributes = SFGAO_CANCOPY | SFGAO_CANLINK;

inline constexpr UINT TestFolderExitCode = 77;
inline constexpr char TestFolderSleepVariable[] = "KELVO_TEST_FOLDER_SLEEP_MS";
inline constexpr DWORD TestFolderDefaultSleepMs = 120000;

inline constexpr COLORREF TestFolderBitmapColour = RGB(0, 255, 0);
inline constexpr COLORREF TestFolderDrawnColour = RGB(255, 0, 0);
inline constexpr COLORREF TestFolderOwnerColour = RGB(0, 0, 255);
inline constexpr SIZE TestFolderDrawnSize = {20, 18};
inline constexpr SIZE TestFolderOwnerSize = {64, 22};
inline constexpr ULONG_PTR TestFolderOwnerItemData = 0x4B54464F;  // "KTFO"

inline constexpr int TestFolderItemsChars = 128;
inline constexpr int TestFolderVerbChars = 32;
inline constexpr int TestFolderMaxInvocations = 16;

// A test's name for an item of the folder (test names take letters, digits and underscores): the
// item's name without its dashes, "crash-query" as "crashquery".
inline std::string TestFolderTestName(const wchar_t* item) {
    std::string name;
    for (const wchar_t* c = item; *c; ++c) {
        if (*c != L'-') name += static_cast<char>(*c);
    }
    return name;
}

// One command a handler carried out.
struct TestFolderInvocation {
    // The names of the items the handler was made for, joined by '|'; "" for the folder's menu.
    wchar_t items[TestFolderItemsChars];
    char verb[TestFolderVerbChars];  // the command's canonical verb
    LONG offset;                     // the command's offset
    LONG byString;                   // 1: InvokeCommand named the verb, 0: it gave the offset
    DWORD mask;                      // CMINVOKECOMMANDINFO's fMask
    int show;                        // and its nShow
};

// What the process's handlers saw since the DLL was loaded or the log was last emptied.
struct TestFolderLog {
    LONG handlersMade;      // by GetUIObjectOf and CreateViewObject
    LONG handlersReleased;  // handlers whose last reference went
    LONG queries;           // QueryContextMenu calls
    UINT lastQueryFlags;    // the uFlags of the last one
    DWORD lastSleepMs;      // what "sleep-query" last slept, in milliseconds
    LONG submenuInits;      // WM_INITMENUPOPUP for an on-demand submenu
    LONG submenuFills;      // times such a submenu was filled (once per handler)
    LONG drawnMeasures;     // WM_MEASUREITEM for "&Drawn"
    LONG drawnDraws;        // WM_DRAWITEM for "&Drawn"
    LONG ownerMeasures;     // WM_MEASUREITEM for the owner-drawn item
    LONG ownerDraws;        // WM_DRAWITEM for it
    LONG menuChars;         // WM_MENUCHAR through HandleMenuMsg2
    LONG invocationCount;   // every command carried out, also those beyond the array
    TestFolderInvocation invocations[TestFolderMaxInvocations];  // the first ones, in order
};

using TestFolderLogFunction = TestFolderLog*(__cdecl*)();
using TestFolderResetLogFunction = void(__cdecl*)();

// The loaded DLL's export `name`; null when the DLL is not loaded or has no such export.
template <typename Function>
Function TestFolderExport(const char* name) {
    const HMODULE module = GetModuleHandleW(TestFolderDllName);
    if (!module) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The process's log; null when the DLL cannot be loaded. Loads the DLL as the shell does,
// through COM and the registration (so the calling thread must have COM), when it is not yet.
inline TestFolderLog* LoadedTestFolderLog() {
    if (!GetModuleHandleW(TestFolderDllName)) {
        IClassFactory* factory = nullptr;
        if (FAILED(CoGetClassObject(TestFolderClassId, CLSCTX_INPROC_SERVER, nullptr,
                                    IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
            return nullptr;
        }
        factory->Release();
    }
    const auto log = TestFolderExport<TestFolderLogFunction>("KelvoTestFolderLog");
    return log ? log() : nullptr;
}

// Empties the process's log (loading the DLL as LoadedTestFolderLog does); false when it cannot.
inline bool ResetTestFolderLog() {
    if (!LoadedTestFolderLog()) return false;
    const auto reset = TestFolderExport<TestFolderResetLogFunction>("KelvoTestFolderResetLog");
    if (!reset) return false;
    reset();
    return true;
}

}  // namespace kelvo::testing
