' SPDX-License-Identifier: MIT
' ShowMenu from VBScript: the shell's context menu for the files and folders named on the command
' line, at the mouse cursor, with one item of the script's own. A script has no window: hWnd 0
' lets the component own the menu with a hidden window of its own. Afterwards the script prints
' what was chosen. Run it with the script host of the registered edition's bitness (see
' ShellContextFlags.vbs):
'     cscript //nologo ShowMenu.vbs C:\Data\Report.txt C:\Data\Notes.txt
' All paths must lie in one folder. It exits 0 once the menu has closed (chosen or dismissed),
' 1 without paths, 2 when the class cannot be created, 3 when ShowMenu fails.
Option Explicit

' The ShellMenuOptions values: a script does not see the type library's constants.
Const smoNewTab = 1
Const smoBurn = 2
Const smoRename = 4
Const smoPixels = 8
Const smoAtCursor = 16
Const smoExplore = 32

Dim shell, paths, hostItems, index, flags, i

' The names of the flags that are set, one after the other.
Function WithFlag(names, isSet, name)
    If isSet Then
        WithFlag = names & " " & name
    Else
        WithFlag = names
    End If
End Function

If WScript.Arguments.Count = 0 Then
    WScript.Echo "usage: cscript //nologo ShowMenu.vbs PATH [PATH...]"
    WScript.Quit 1
End If
' A VBScript array (of Variants) of any lower bound will do; one path could go as a plain string.
ReDim paths(WScript.Arguments.Count - 1)
For index = 0 To WScript.Arguments.Count - 1
    paths(index) = WScript.Arguments.Item(index)
Next
' The script's own item, shown above the shell's; choosing it carries out nothing.
hostItems = Array("Print the &names")

' Every step checks Err: the script host would otherwise stop without a word.
On Error Resume Next
Set shell = CreateObject("KelvoShellContext.ShellContext")
If Err.Number <> 0 Then
    WScript.Echo "Cannot create KelvoShellContext.ShellContext: " & Err.Description
    WScript.Quit 2
End If

' x and y do not count at the cursor; hWnd 0: no window of the script's. The call returns when
' the menu has closed and the shell has carried out the chosen command.
shell.ShowMenu paths, 0, 0, 0, smoAtCursor, hostItems
If Err.Number <> 0 Then
    ' 13: paths of another type; 5: paths of several folders, an unknown option; 53: a path that
    ' does not exist (named in the description).
    WScript.Echo "ShowMenu failed: error " & CStr(Err.Number) & ": " & Err.Description
    WScript.Quit 3
End If

WScript.Echo "ChosenVerb: " & shell.ChosenVerb
WScript.Echo "ChosenText: " & shell.ChosenText
WScript.Echo "ChosenHostItem: " & CStr(shell.ChosenHostItem)
' The flags of 1.0 are set as ShellContextMenu sets them.
flags = WithFlag("", shell.DeleteClick, "DeleteClick")
flags = WithFlag(flags, shell.CopyClick, "CopyClick")
flags = WithFlag(flags, shell.CutClick, "CutClick")
flags = WithFlag(flags, shell.PasteClick, "PasteClick")
If flags = "" Then
    flags = " none"
End If
WScript.Echo "Flags:" & flags

' The host item is the script's to carry out.
If shell.ChosenHostItem = 1 Then
    For i = 0 To UBound(paths)
        WScript.Echo paths(i)
    Next
End If
If Err.Number <> 0 Then
    WScript.Echo "Reading the choice failed: error " & CStr(Err.Number) & ": " & Err.Description
    WScript.Quit 3
End If
WScript.Quit 0
