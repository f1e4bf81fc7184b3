' SPDX-License-Identifier: MIT
' The six flags of KelvoShellContext.ShellContext from VBScript, late bound by ProgID.
' Run it (after regsvr32 KelvoShellContext.dll) with the 32-bit script host:
'     cscript //nologo ShellContextFlags.vbs
' On 64-bit Windows that is %windir%\SysWOW64\cscript.exe. It prints what it checks and exits
' with the number of failed checks (2 when the object cannot be created).
'
' The flags belong to the thread, not to one object: every ShellContext on a thread reports the
' same six values, and a value put through one object is read back through another.
' ShellContextMenu itself cannot be called from VBScript: every VBScript variable is a Variant,
' and a Variant passed by reference does not match the method's typed by-reference parameters
' (the call fails with "Type mismatch"). Hosts written in VB6, VBA or C++ call it.
Option Explicit

Dim names, first, second, failures, name, value
names = Array("NewTabClick", "BurnCDClick", "PasteClick", "DeleteClick", "CutClick", "CopyClick")
failures = 0

On Error Resume Next
Set first = CreateObject("KelvoShellContext.ShellContext")
If Err.Number <> 0 Then
    WScript.Echo "Cannot create KelvoShellContext.ShellContext: " & Err.Description & _
        " (0x" & Hex(Err.Number) & "). Register KelvoShellContext.dll with regsvr32 first."
    WScript.Quit 2
End If
Set second = CreateObject("KelvoShellContext.ShellContext")
If Err.Number <> 0 Then
    WScript.Echo "Cannot create a second object: " & Err.Description
    WScript.Quit 2
End If
On Error GoTo 0

Sub Check(condition, what)
    If condition Then
        WScript.Echo "ok      " & what
    Else
        WScript.Echo "FAILED  " & what
        failures = failures + 1
    End If
End Sub

' Reads a flag by name; Empty when the read fails.
Function ReadFlag(obj, flagName)
    On Error Resume Next
    ReadFlag = Empty
    Select Case flagName
        Case "NewTabClick"
            ReadFlag = obj.NewTabClick
        Case "BurnCDClick"
            ReadFlag = obj.BurnCDClick
        Case "PasteClick"
            ReadFlag = obj.PasteClick
        Case "DeleteClick"
            ReadFlag = obj.DeleteClick
        Case "CutClick"
            ReadFlag = obj.CutClick
        Case "CopyClick"
            ReadFlag = obj.CopyClick
    End Select
    If Err.Number <> 0 Then
        WScript.Echo "reading " & flagName & " failed: " & Err.Description
        ReadFlag = Empty
    End If
End Function

' Writes a flag by name; False when the write fails.
Function WriteFlag(obj, flagName, newValue)
    On Error Resume Next
    Select Case flagName
        Case "NewTabClick"
            obj.NewTabClick = newValue
        Case "BurnCDClick"
            obj.BurnCDClick = newValue
        Case "PasteClick"
            obj.PasteClick = newValue
        Case "DeleteClick"
            obj.DeleteClick = newValue
        Case "CutClick"
            obj.CutClick = newValue
        Case "CopyClick"
            obj.CopyClick = newValue
    End Select
    WriteFlag = (Err.Number = 0)
    If Err.Number <> 0 Then
        WScript.Echo "writing " & flagName & " failed: " & Err.Description
    End If
End Function

' No menu has been shown on this thread yet: every flag is False.
For Each name In names
    value = ReadFlag(first, name)
    Check Not IsEmpty(value), name & " can be read"
    Check value = False, name & " is False before any menu"
Next

' A value put through one object is what every object on the thread reads.
For Each name In names
    Check WriteFlag(first, name, True), name & " can be written"
    Check ReadFlag(second, name) = True, name & " written True through one object reads True through the other"
    Check WriteFlag(second, name, False), name & " can be written back"
    Check ReadFlag(first, name) = False, name & " written False through the other reads False through the first"
Next

If failures = 0 Then
    WScript.Echo "all checks passed"
Else
    WScript.Echo CStr(failures) & " checks failed"
End If
WScript.Quit failures
