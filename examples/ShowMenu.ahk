; SPDX-License-Identifier: MIT
; ShowMenu from AutoHotkey v2: the shell's context menu for the files and folders named on the
; command line, at the mouse cursor, with one item of the script's own that copies their paths.
; Text only:
;     AutoHotkey64.exe ShowMenu.ahk C:\Data\Report.txt C:\Data\Notes.txt
; 64-bit AutoHotkey loads the 64-bit edition of the component, 32-bit AutoHotkey the 32-bit one:
; register the DLL of the interpreter's bitness. All paths must lie in one folder.
#Requires AutoHotkey v2.0

; The ShellMenuOptions values: AutoHotkey does not read the type library's constants.
smoNewTab := 1, smoBurn := 2, smoRename := 4, smoPixels := 8, smoAtCursor := 16, smoExplore := 32
VT_VARIANT := 0xC

if A_Args.Length = 0 {
    MsgBox "usage: ShowMenu.ahk PATH [PATH...]"
    ExitApp 1
}
; A safe array of Variants with lower bound 0; one path could go as a plain string.
paths := ComObjArray(VT_VARIANT, A_Args.Length)
for index, path in A_Args
    paths[index - 1] := path
hostItems := ComObjArray(VT_VARIANT, 1)
hostItems[0] := "Copy &path"

try {
    shell := ComObject("KelvoShellContext.ShellContext")
} catch as e {
    MsgBox "Cannot create KelvoShellContext.ShellContext: " e.Message
    ExitApp 2
}

try {
    ; x and y do not count at the cursor. hWnd 0: the component owns the menu with a hidden window
    ; of its own; a Gui's window would go as it is (MyGui.Hwnd), whatever the interpreter's width.
    shell.ShowMenu(paths, 0, 0, 0, smoAtCursor, hostItems)
} catch as e {
    ; The message holds the error (0x800A000D type mismatch, 0x800A0005 invalid argument,
    ; 0x800A0035 file not found) and the component's description.
    MsgBox "ShowMenu failed: " e.Message
    ExitApp 3
}

; The host item carries out nothing in the component: the script copies the paths, one a line.
if shell.ChosenHostItem = 1 {
    text := ""
    for index, path in A_Args
        text .= (index > 1 ? "`r`n" : "") path
    A_Clipboard := text
}
MsgBox "ChosenVerb: " shell.ChosenVerb "`nChosenText: " shell.ChosenText
    . "`nChosenHostItem: " shell.ChosenHostItem "`nDeleteClick: " (shell.DeleteClick ? "yes" : "no")
ExitApp 0
