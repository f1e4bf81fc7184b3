Attribute VB_Name = "ShellContextHost"
' SPDX-License-Identifier: MIT
' The calls a VB6 host makes (32-bit VBA alike; VBA7 and 64-bit Office: ShellContextHostVBA7.bas):
' show the shell's context menu for the selected items of a ListView where the user right-clicked,
' tell the status bar what the highlighted item does while the menu is up, then act on the flags.
' Text only: add this module to a VB6 project with a form that holds a ListView called lvFiles
' (Microsoft Windows Common Controls) and a StatusBar called sbStatus, set a reference to "Norvik
' ShellContext v1.2" (Project > References), register the 32-bit KelvoShellContext.dll (VB6
' programs are 32-bit) with regsvr32 (%windir%\SysWOW64\regsvr32.exe on 64-bit Windows), and put
' this in the form's code:
'
'     ' WithEvents belongs in an object module (the form), not in this standard module. The
'     ' events go to the object that makes the request, so this object is the one passed below.
'     Private WithEvents sc As KelvoShellContext.ShellContext
'
'     Private Sub Form_Load()
'         Set sc = New KelvoShellContext.ShellContext
'     End Sub
'
'     Private Sub lvFiles_MouseUp(Button As Integer, Shift As Integer, x As Single, y As Single)
'         If Button = vbRightButton Then ShowFileMenu sc, lvFiles, CurrentFolder, x, y
'     End Sub
'
'     ' The status bar while the menu is up: the item's help text, or its verb when it has none.
'     Private Sub sc_MenuSelect(ByVal Verb As String, ByVal Text As String, _
'                               ByVal HelpText As String, ByVal HostItem As Long)
'         sbStatus.SimpleText = MenuStatusText(Verb, HelpText)
'     End Sub
'
'     Private Sub sc_MenuClosed(ByVal Chosen As Boolean)
'         sbStatus.SimpleText = ""
'     End Sub
'
' A handler runs inside the menu's loop: it may read the properties, but a request made from it
' fails with error 5 (a menu is already shown).
'
' MouseUp hands x and y in twips relative to the control, which is exactly what
' ShellContextMenu takes (with the form's ScaleMode left at vbTwips).
Option Explicit

' What the status bar says for the highlighted item (sc_MenuSelect above).
Public Function MenuStatusText(ByVal Verb As String, ByVal HelpText As String) As String
    If Len(HelpText) > 0 Then MenuStatusText = HelpText Else MenuStatusText = Verb
End Function

' Early bound through the type library: the form's WithEvents object. Late binding,
' CreateObject("KelvoShellContext.ShellContext"), works the same way from VB6 (without events).
Public Sub ShowFileMenu(ByVal sc As KelvoShellContext.ShellContext, lv As ListView, _
                        ByVal folder As String, x As Single, y As Single)
    Dim paths() As String
    Dim count As Long
    Dim item As ListItem
    Dim hWnd As Long
    Dim isFolder As Boolean
    Dim offerBurn As Boolean

    ' The selected items, all of one folder: items of other folders would be left out.
    For Each item In lv.ListItems
        If item.Selected Then
            ReDim Preserve paths(0 To count)
            paths(count) = folder & "\" & item.Text
            count = count + 1
        End If
    Next
    If count = 0 Then Exit Sub

    ' "Open in New Tab" only for one folder; "Burn to CD/DVD" always.
    isFolder = (count = 1) And ((GetAttr(paths(0)) And vbDirectory) = vbDirectory)
    offerBurn = True
    hWnd = lv.hWnd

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
