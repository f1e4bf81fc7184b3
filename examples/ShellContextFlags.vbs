' SPDX-License-Identifier: MIT
' KelvoShellContext.ShellContext from VBScript, late bound by its ProgID: the six flags, which
' belong to the thread rather than to one object, and why a script cannot call ShellContextMenu
' (it calls ShowMenu instead: ShowMenu.vbs).
' Run it with either script host once the DLL of the same bitness is registered:
'     cscript //nologo ShellContextFlags.vbs
' A script host loads the edition of its own bitness: on 64-bit Windows cscript is the 64-bit one
' and needs x64\KelvoShellContext.dll (registered with %windir%\System32\regsvr32.exe), while
' %windir%\SysWOW64\cscript.exe is the 32-bit one and needs x86\KelvoShellContext.dll (registered
' with %windir%\SysWOW64\regsvr32.exe). On 32-bit Windows both are the plain cscript and regsvr32.
' It prints what it finds and exits with the number of surprises, 0 when everything is as
' described, 2 when the class cannot be created.
Option Explicit

Dim names, first, second, failures, name
Dim paths, x, y, hWnd, isFolder, offerBurn
names = Array("NewTabClick", "BurnCDClick", "PasteClick", "DeleteClick", "CutClick", "CopyClick")
failures = 0

' Which edition this script host can load, and how to register it: WoW64 tells a 32-bit process
' PROCESSOR_ARCHITECTURE x86, and a 64-bit one its own architecture.
Function RegistrationAdvice()
    Dim architecture
    architecture = UCase(CreateObject("WScript.Shell").Environment("Process")("PROCESSOR_ARCHITECTURE"))
    If architecture = "X86" Then
        RegistrationAdvice = "this is a 32-bit script host: register the 32-bit KelvoShellContext.dll" & _
            " (x86\) with %windir%\SysWOW64\regsvr32.exe (plain regsvr32 on 32-bit Windows)"
    ElseIf architecture = "AMD64" Then
        RegistrationAdvice = "this is a 64-bit script host: register the 64-bit KelvoShellContext.dll" & _
            " (x64\) with %windir%\System32\regsvr32.exe, or run the 32-bit" & _
            " %windir%\SysWOW64\cscript.exe for the 32-bit one"
    Else
        RegistrationAdvice = "register the KelvoShellContext.dll of this script host's bitness" & _
            " with the regsvr32 of the same bitness"
    End If
End Function

Sub Report(condition, what)
    If condition Then
        WScript.Echo "ok       " & what
    Else
        WScript.Echo "FAILED   " & what
        failures = failures + 1
    End If
End Sub

' A script cannot name a property in a variable (and Wine's VBScript has no Eval): by name here.
Function ReadFlag(obj, flagName)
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
End Function

Sub WriteFlag(obj, flagName, newValue)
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
End Sub

' Every step checks Err: the script host would otherwise stop without a word.
On Error Resume Next
Set first = CreateObject("KelvoShellContext.ShellContext")
If Err.Number <> 0 Then
    WScript.Echo "Cannot create KelvoShellContext.ShellContext: " & Err.Description
    Err.Clear
    WScript.Echo RegistrationAdvice()
    WScript.Quit 2
End If
Set second = CreateObject("KelvoShellContext.ShellContext")

' No menu has been shown on this thread: every flag reads False.
For Each name In names
    Report ReadFlag(first, name) = False And Err.Number = 0, name & " is False before any menu"
    Err.Clear
Next

' The flags are the thread's: what one object is given, the other reports.
For Each name In names
    WriteFlag first, name, True
    Report ReadFlag(second, name) = True And Err.Number = 0, _
        name & " put True through one object reads True through another"
    Err.Clear
    WriteFlag second, name, False
Next

' The 1.0 call is out of a script's reach in either edition: its parameters are typed and by
' reference, and a script passes only Variants. VB6, VBA and C++ hosts call it (see
' ShellContextHost.bas and ShellContextHostVBA7.bas); scripts call ShowMenu, whose parameters are
' by value (ShowMenu.vbs).
paths = Array("C:\")
x = 0
y = 0
hWnd = 0
isFolder = False
offerBurn = True
first.ShellContextMenu paths, x, y, hWnd, isFolder, offerBurn
Report Err.Number = 13, "ShellContextMenu from a script fails with error 13: " & Err.Description
Err.Clear

If failures = 0 Then
    WScript.Echo "all as described"
Else
    WScript.Echo CStr(failures) & " surprises"
End If
WScript.Quit failures
