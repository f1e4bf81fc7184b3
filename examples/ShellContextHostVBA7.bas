Attribute VB_Name = "ShellContextHostVBA7"
' SPDX-License-Identifier: MIT
' The calls a VBA7 host makes (Office 2010 and later, 64-bit Office as well as 32-bit): show the
' shell's context menu for some files where the user right-clicked a UserForm, then act on the
' flags. Text only: import this module into the VBA project (File > Import File), set a reference
' to "Norvik ShellContext v1.1" (Tools > References), register the edition of Office's bitness
' (below), and call ShowFileMenu from the UserForm's MouseUp event:
'
'     Private Sub UserForm_MouseUp(ByVal Button As Integer, ByVal Shift As Integer, _
'                                  ByVal X As Single, ByVal Y As Single)
'         Dim paths(0 To 0) As String
'         paths(0) = "C:\Data\Report.txt"
'         If Button = 2 Then ShowFileMenu Me, paths
'     End Sub
'
' Office loads the edition of its own bitness: 64-bit Office the 64-bit DLL (x64\ in the release,
' registered with %windir%\System32\regsvr32.exe), 32-bit Office the 32-bit one (x86\, registered
' with %windir%\SysWOW64\regsvr32.exe on 64-bit Windows). The code is the same for both. Window
' handles are LongPtr in VBA7, while ShellContextMenu takes its hWnd as a Long in both editions:
' the handle goes in as CLng(handle). Window handles are 32-bit significant on 64-bit Windows, so
' the Long holds all of it, and the component sign-extends it back.
Option Explicit

Private Type POINTAPI
    x As Long
    y As Long
End Type

Private Declare PtrSafe Function FindWindowA Lib "user32" ( _
    ByVal className As String, ByVal windowName As String) As LongPtr
Private Declare PtrSafe Function GetCursorPos Lib "user32" (point As POINTAPI) As Long
Private Declare PtrSafe Function ScreenToClient Lib "user32" ( _
    ByVal window As LongPtr, point As POINTAPI) As Long
Private Declare PtrSafe Function GetDC Lib "user32" (ByVal window As LongPtr) As LongPtr
Private Declare PtrSafe Function ReleaseDC Lib "user32" ( _
    ByVal window As LongPtr, ByVal dc As LongPtr) As Long
Private Declare PtrSafe Function GetDeviceCaps Lib "gdi32" ( _
    ByVal dc As LongPtr, ByVal index As Long) As Long

Private Const LOGPIXELSX As Long = 88
Private Const LOGPIXELSY As Long = 90
' "ActiveX component can't create object": the edition of this Office's bitness is not registered.
Private Const CannotCreateObject As Long = 429

' Early bound through the type library; CreateObject("KelvoShellContext.ShellContext") works too.
Private mShell As New KelvoShellContext.ShellContext

Public Sub ShowFileMenu(ByVal hostForm As Object, paths() As String)
    Dim window As LongPtr
    Dim point As POINTAPI
    Dim dc As LongPtr
    Dim x As Single
    Dim y As Single
    Dim hWnd As Long
    Dim isFolder As Boolean
    Dim offerBurn As Boolean

    ' A UserForm has no hWnd property: its window is the ThunderDFrame with the form's caption.
    window = FindWindowA("ThunderDFrame", hostForm.Caption)
    If window = 0 Then Exit Sub

    ' A UserForm's MouseUp gives points, not twips. The menu goes where the mouse is: the cursor
    ' in pixels from the window's client area, turned into twips at the screen's resolution.
    GetCursorPos point
    ScreenToClient window, point
    dc = GetDC(window)
    x = point.x * 1440! / GetDeviceCaps(dc, LOGPIXELSX)
    y = point.y * 1440! / GetDeviceCaps(dc, LOGPIXELSY)
    ReleaseDC window, dc

    ' "Open in New Tab" only for one folder; "Burn to CD/DVD" always.
    isFolder = (UBound(paths) = 0) And ((GetAttr(paths(0)) And vbDirectory) = vbDirectory)
    offerBurn = True
    ' The LongPtr handle as the Long that both editions take.
    hWnd = CLng(window)

    On Error GoTo Failed
    ' Every argument is passed by reference: a String array, two Singles, a Long, two Booleans.
    mShell.ShellContextMenu paths, x, y, hWnd, isFolder, offerBurn
    On Error GoTo 0

    ' The shell has already done Copy, Cut, Paste or Delete; the two added items are the host's.
    If mShell.NewTabClick Then OpenFolderInNewTab paths(0)
    If mShell.BurnCDClick Then BurnToDisc paths
    If mShell.DeleteClick Or mShell.CutClick Or mShell.PasteClick Then RefreshFileList
    Exit Sub

Failed:
    If Err.Number = CannotCreateObject Then
#If Win64 Then
        MsgBox "KelvoShellContext is not registered for 64-bit Office: register " & _
            "x64\KelvoShellContext.dll with %windir%\System32\regsvr32.exe.", vbExclamation
#Else
        MsgBox "KelvoShellContext is not registered for 32-bit Office: register " & _
            "x86\KelvoShellContext.dll with %windir%\SysWOW64\regsvr32.exe " & _
            "(plain regsvr32 on 32-bit Windows).", vbExclamation
#End If
    Else
        ' 9: the array has no element 0; 6: overflow (too many paths, a point out of range);
        ' 11: division by zero (a screen without a resolution).
        MsgBox "The context menu failed: error " & Err.Number & ", " & Err.Description, vbExclamation
    End If
End Sub

' The host's own answers to the two added items and to a changed folder.
Private Sub OpenFolderInNewTab(ByVal path As String)
    ' ...
End Sub

Private Sub BurnToDisc(paths() As String)
    ' ...
End Sub

Private Sub RefreshFileList()
    ' ...
End Sub
