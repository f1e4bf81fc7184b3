' SPDX-License-Identifier: MIT
' A script that deletes the files of its command line by the shell's verb, with no menu: the
' shell's confirmation comes up (another program answers it in the tests), then the choice is
' printed as the menu tests' runner reads it. Exits 0 when the call succeeded, else with the
' error's number printed.
'
'   cscript //nologo DeleteByVerb.vbs PATH [PATH...]
Option Explicit

Dim shell, paths, index, flags

Function WithFlag(names, isSet, name)
    If isSet Then
        WithFlag = names & " " & name
    Else
        WithFlag = names
    End If
End Function

If WScript.Arguments.Count = 0 Then
    WScript.Echo "usage: cscript //nologo DeleteByVerb.vbs PATH [PATH...]"
    WScript.Quit 1
End If
ReDim paths(WScript.Arguments.Count - 1)
For index = 0 To WScript.Arguments.Count - 1
    paths(index) = WScript.Arguments.Item(index)
Next

On Error Resume Next
Set shell = CreateObject("KelvoShellContext.ShellContext")
If Err.Number <> 0 Then
    WScript.Echo "Cannot create KelvoShellContext.ShellContext: " & Err.Description
    WScript.Quit 2
End If

' A verb the shell does not offer is error 5, naming the verb; nothing is carried out.
shell.InvokeVerb paths, "frobnicate"
If Err.Number <> 5 Then
    WScript.Echo "InvokeVerb of an unknown verb: error " & CStr(Err.Number) & ": " & Err.Description
    WScript.Quit 3
End If
WScript.Echo "Refused: " & Err.Description
Err.Clear

' The verb as a literal: a script passes its variables by reference, which a typed String
' parameter does not take under Wine.
shell.InvokeVerb paths, "delete"
If Err.Number <> 0 Then
    WScript.Echo "InvokeVerb failed: error " & CStr(Err.Number) & ": " & Err.Description
    WScript.Quit 4
End If

WScript.Echo "ChosenVerb: " & shell.ChosenVerb
WScript.Echo "ChosenText: " & shell.ChosenText
WScript.Echo "ChosenHostItem: " & CStr(shell.ChosenHostItem)
flags = WithFlag("", shell.DeleteClick, "DeleteClick")
flags = WithFlag(flags, shell.CopyClick, "CopyClick")
flags = WithFlag(flags, shell.CutClick, "CutClick")
flags = WithFlag(flags, shell.PasteClick, "PasteClick")
WScript.Echo "Flags:" & flags
WScript.Quit 0
