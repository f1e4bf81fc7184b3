' SPDX-License-Identifier: MIT
' InvokeVerb from VBScript: has the shell carry out one command, named by its canonical verb, for
' all the files and folders named on the command line at once, with no menu; with /folder, the
' command of the one folder's own menu (InvokeFolderVerb: "paste", "properties", "NewFolder").
' Run it with the script host of the registered edition's bitness (see ShellContextFlags.vbs):
'     cscript //nologo InvokeVerb.vbs delete C:\Data\Report.txt C:\Data\Notes.txt
'     cscript //nologo InvokeVerb.vbs /folder paste C:\Data
' The verbs are the same in every language: "open", "cut", "copy", "delete", "properties",
' "link" and so on. The shell may ask first (Delete's confirmation) and carries out the command
' as if the item were chosen in the shown menu. What it prints afterwards, three lines:
'     ChosenVerb: delete
'     ChosenText: &Delete
'     Flags: DeleteClick
' ChosenText is the menu item's text ("" for a verb that no item of the menu carries); Flags
' names those of DeleteClick, CopyClick, CutClick and PasteClick that are set, or "none".
' It exits 0 once the command has been carried out, 1 without a verb and a path, 2 when the class
' cannot be created, 3 when InvokeVerb fails: then it prints the error's number and description
' (5 for a verb the handler offers no command for; nothing was carried out).
Option Explicit

Const smoNone = 0

Dim shell, paths, verb, count, index, argument, forFolder, flags

' The names of the flags that are set, one after the other.
Function WithFlag(names, isSet, name)
    If isSet Then
        WithFlag = names & " " & name
    Else
        WithFlag = names
    End If
End Function

forFolder = False
verb = ""
count = 0
ReDim paths(WScript.Arguments.Count)
For index = 0 To WScript.Arguments.Count - 1
    argument = WScript.Arguments.Item(index)
    If LCase(argument) = "/folder" Then
        forFolder = True
    ElseIf verb = "" Then
        verb = argument
    Else
        paths(count) = argument
        count = count + 1
    End If
Next
If count = 0 Or (forFolder And count <> 1) Then
    WScript.Echo "usage: cscript //nologo InvokeVerb.vbs VERB PATH [PATH...]"
    WScript.Echo "       cscript //nologo InvokeVerb.vbs /folder VERB FOLDER"
    WScript.Quit 1
End If
ReDim Preserve paths(count - 1)

' Every step checks Err: the script host would otherwise stop without a word.
On Error Resume Next
Set shell = CreateObject("KelvoShellContext.ShellContext")
If Err.Number <> 0 Then
    WScript.Echo "Cannot create KelvoShellContext.ShellContext: " & Err.Description
    WScript.Quit 2
End If

' hWnd 0: the shell's dialogs (the confirmation, the properties) belong to no window of ours.
If forFolder Then
    shell.InvokeFolderVerb paths(0), verb, 0, smoNone
Else
    shell.InvokeVerb paths, verb, 0, smoNone
End If
If Err.Number <> 0 Then
    ' 5: a verb the handler offers no command for, paths of several folders; 13: paths of another
    ' type; 53: a path that does not exist (named in the description).
    WScript.Echo "InvokeVerb failed: error " & CStr(Err.Number) & ": " & Err.Description
    WScript.Quit 3
End If

WScript.Echo "ChosenVerb: " & shell.ChosenVerb
WScript.Echo "ChosenText: " & shell.ChosenText
flags = WithFlag("", shell.DeleteClick, "DeleteClick")
flags = WithFlag(flags, shell.CopyClick, "CopyClick")
flags = WithFlag(flags, shell.CutClick, "CutClick")
flags = WithFlag(flags, shell.PasteClick, "PasteClick")
If flags = "" Then
    flags = " none"
End If
WScript.Echo "Flags:" & flags
If Err.Number <> 0 Then
    WScript.Echo "Reading the result failed: error " & CStr(Err.Number) & ": " & Err.Description
    WScript.Quit 3
End If
WScript.Quit 0
