' SPDX-License-Identifier: MIT
' A scripting host's view of the component: two objects created by ProgID read and write the six
' flags, and each sees what the other wrote. Wine's cscript reports neither runtime nor parse
' errors, so every step checks Err, and the script ends with WScript.Quit 0 only after its last
' check, printing "properties: ok" (a script that does not run at all prints nothing).
Option Explicit

Dim failures
failures = 0

Sub Check(condition, what)
    If Not condition Then
        WScript.Echo "FAIL: " & what
        failures = failures + 1
    End If
End Sub

Sub CheckNoError(what)
    If Err.Number <> 0 Then
        WScript.Echo "FAIL: " & what & ": error " & CStr(Err.Number) & " " & Err.Description
        failures = failures + 1
        Err.Clear
    End If
End Sub

' Wine's VBScript has neither Eval nor Execute: the properties are reached by name through these.
Function ReadFlag(target, name)
    Select Case name
        Case "NewTabClick"
            ReadFlag = target.NewTabClick
        Case "BurnCDClick"
            ReadFlag = target.BurnCDClick
        Case "PasteClick"
            ReadFlag = target.PasteClick
        Case "DeleteClick"
            ReadFlag = target.DeleteClick
        Case "CutClick"
            ReadFlag = target.CutClick
        Case "CopyClick"
            ReadFlag = target.CopyClick
    End Select
End Function

Sub WriteFlag(target, name, value)
    Select Case name
        Case "NewTabClick"
            target.NewTabClick = value
        Case "BurnCDClick"
            target.BurnCDClick = value
        Case "PasteClick"
            target.PasteClick = value
        Case "DeleteClick"
            target.DeleteClick = value
        Case "CutClick"
            target.CutClick = value
        Case "CopyClick"
            target.CopyClick = value
    End Select
End Sub

On Error Resume Next

Dim first, second
Set first = CreateObject("KelvoShellContext.ShellContext")
CheckNoError "CreateObject (first)"
Set second = CreateObject("KelvoShellContext.ShellContext")
CheckNoError "CreateObject (second)"
If failures > 0 Then
    WScript.Quit 2
End If

Dim names, name, value
names = Array("NewTabClick", "BurnCDClick", "PasteClick", "DeleteClick", "CutClick", "CopyClick")

' A new thread of a new process starts with every flag false.
For Each name In names
    value = ReadFlag(first, name)
    CheckNoError "read " & name
    Check value = False, name & " is false at first"
Next

' A write through one object is read back through the other, and through itself.
For Each name In names
    WriteFlag first, name, True
    CheckNoError "write " & name
    Check ReadFlag(second, name) = True, name & " written True through first, read through second"
    Check ReadFlag(first, name) = True, name & " written True through first, read through first"
    CheckNoError "read " & name
Next

' Each property is its own: clearing one leaves the others true.
WriteFlag second, "PasteClick", False
CheckNoError "write PasteClick"
For Each name In names
    Check ReadFlag(first, name) = (name <> "PasteClick"), name & " after clearing PasteClick only"
    CheckNoError "read " & name
Next

For Each name In names
    WriteFlag second, name, False
    CheckNoError "write " & name
    Check ReadFlag(first, name) = False, name & " written False through second"
    CheckNoError "read " & name
Next

If failures > 0 Then
    WScript.Echo CStr(failures) & " check(s) failed"
    WScript.Quit 1
End If
WScript.Echo "properties: ok"
WScript.Quit 0
