Attribute VB_Name = "ShellContextHostVBA7"
' SPDX-License-Identifier: MIT
' The calls a VBA7 host makes (Office 2010 and later, 64-bit Office as well as 32-bit): show the
' shell's context menu for some files where the user right-clicked a UserForm, tell a status line
' what the highlighted item does while the menu is up, then act on the flags. Text only: import
' this module into the VBA project (File > Import File), set a reference to "Norvik ShellContext
' v1.2" (Tools > References), register the edition of Office's bitness (below), give the UserForm
' a Label called lblStatus along its bottom edge, and put this in the UserForm's code:
'
'     ' WithEvents belongs in an object module (the UserForm), not in this standard module. The
'     ' events go to the object that makes the request, so this object is the one passed below.
'     Private WithEvents sc As KelvoShellContext.ShellContext
'
'     Private Sub UserForm_Initialize()
'         Set sc = NewShellContext()
'     End Sub
'
'     Private Sub UserForm_MouseUp(ByVal Button As Integer, ByVal Shift As Integer, _
'                                  ByVal X As Single, ByVal Y As Single)
'         Dim paths(0 To 0) As String
'         paths(0) = "C:\Data\Report.txt"
'         If Button = 2 And Not sc Is Nothing Then ShowFileMenu sc, Me, paths
'     End Sub
'
'     ' The status line while the menu is up: the item's help text, or its verb when it has none.
'     Private Sub sc_MenuSelect(ByVal Verb As String, ByVal Text As String, _
'                               ByVal HelpText As String, ByVal HostItem As Long)
'         lblStatus.Caption = MenuStatusText(Verb, HelpText)
'     End Sub
'
'     Private Sub sc_MenuClosed(ByVal Chosen As Boolean)
'         lblStatus.Caption = ""
'     End Sub
'
' A handler runs inside the menu's loop: it may read the properties, but a request made from it
' fails with error 5 (a menu is already shown).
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

' What the status line says for the highlighted item (sc_MenuSelect above).
Public Function MenuStatusText(ByVal Verb As String, ByVal HelpText As String) As String
    If Len(HelpText) > 0 Then MenuStatusText = HelpText Else MenuStatusText = Verb
End Function

' The object for the UserForm's WithEvents variable, early bound through the type library
' (CreateObject("KelvoShellContext.ShellContext") works too, without events); Nothing, after
' saying which edition to register, when this Office's edition is not registered.
Public Function NewShellContext() As KelvoShellContext.ShellContext
    On Error GoTo Failed
    Set NewShellContext = New KelvoShellContext.ShellContext
    Exit Function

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
        MsgBox "KelvoShellContext cannot be created: error " & Err.Number & ", " & _
            Err.Description, vbExclamation
    End If
End Function

' `sc` is the UserForm's WithEvents object: the events go to the object that makes the request.
Public Sub ShowFileMenu(ByVal sc As KelvoShellContext.ShellContext, ByVal hostForm As Object, _
                       paths() As String)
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
    sc.ShellContextMenu paths, x, y, hWnd, isFolder, offerBurn
    On Error GoTo 0

    ' The shell has already done Copy, Cut, Paste or Delete; the two added items are the host's.
    If sc.NewTabClick Then OpenFolderInNewTab paths(0)
    If sc.BurnCDClick Then BurnToDisc paths
    If sc.DeleteClick Or sc.CutClick Or sc.PasteClick Then RefreshFileList
    Exit Sub

Failed:
    ' 9: the array has no element 0; 6: overflow (too many paths, a point out of range);
    ' 11: division by zero (a screen without a resolution); 5: a menu is already shown (a
    ' request made from an event handler).
    MsgBox "The context menu failed: error " & Err.Number & ", " & Err.Description, vbExclamation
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
