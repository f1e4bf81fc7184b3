Attribute VB_Name = "ShowMenuVBA7"
' SPDX-License-Identifier: MIT
' ShowMenu from a VBA7 host (Office 2010 and later, 64-bit Office as well as 32-bit): the shell's
' context menu for some files where the user right-clicked a UserForm, with the host's own items
' below the two fixed ones, then what to do about the choice. Text only: import this module into
' the VBA project (File > Import File), set a reference to "Norvik ShellContext v1.2" (Tools >
' References), register the edition of Office's bitness (as in ShellContextHostVBA7.bas), and call
' ShowFileMenu from the UserForm's MouseUp event:
'
'     Private Sub UserForm_MouseUp(ByVal Button As Integer, ByVal Shift As Integer, _
'                                  ByVal X As Single, ByVal Y As Single)
'         Dim paths(0 To 1) As String
'         paths(0) = "C:\Data\Report.txt"
'         paths(1) = "C:\Data\Notes.txt"
'         If Button = 2 Then ShowFileMenu Me, paths
'     End Sub
'
' Unlike ShellContextMenu, every argument goes by value and as it is: the String() array, the
' window's LongPtr handle without CLng (it arrives as a LongLong in 64-bit Office and as a Long in
' 32-bit Office, and either does), the options as one ShellMenuOptions value, and the host's items
' as an Array of strings. smoAtCursor opens the menu where the mouse is, so the UserForm's points
' need no conversion.
Option Explicit

Private Declare PtrSafe Function FindWindowA Lib "user32" ( _
    ByVal className As String, ByVal windowName As String) As LongPtr

' The host's items, in the order ShowMenu gets them; ChosenHostItem is the 1-based position.
Private Const CopyPathItem As Long = 1
Private Const OpenInNotepadItem As Long = 2

' Early bound through the type library, so the ShellMenuOptions names are known.
Private mShell As New KelvoShellContext.ShellContext

Public Sub ShowFileMenu(ByVal hostForm As Object, paths() As String)
    Dim window As LongPtr
    Dim options As ShellMenuOptions

    ' A UserForm has no hWnd property: its window is the ThunderDFrame with the form's caption.
    window = FindWindowA("ThunderDFrame", hostForm.Caption)
    If window = 0 Then Exit Sub

    ' "Burn to CD/DVD" always, "Open in New Tab" only for one folder.
    options = smoAtCursor Or smoBurn
    If UBound(paths) = LBound(paths) Then
        If (GetAttr(paths(LBound(paths))) And vbDirectory) = vbDirectory Then
            options = options Or smoNewTab
        End If
    End If

    On Error GoTo Failed
    ' x and y do not count with smoAtCursor. The LongPtr handle goes in as it is.
    mShell.ShowMenu paths, 0, 0, window, options, Array("Copy &path", "Open in &Notepad")
    On Error GoTo 0

    ' The host's items and the two fixed ones carry out nothing in the component: they are the
    ' host's to act on. The shell has already done its own commands.
    Select Case mShell.ChosenHostItem
        Case CopyPathItem
            CopyPaths paths
        Case OpenInNotepadItem
            OpenInNotepad paths
    End Select
    If mShell.NewTabClick Then OpenFolderInNewTab paths(LBound(paths))
    If mShell.BurnCDClick Then BurnToDisc paths
    ' ChosenVerb is the shell's canonical verb, the same in every language of Windows.
    Select Case mShell.ChosenVerb
        Case "delete", "cut", "paste"
            RefreshFileList
    End Select
    Exit Sub

Failed:
    ' 13: paths or host items of another type; 5: paths of several folders, a window of another
    ' process, an unknown option; 53: a path that does not exist; 6: a point out of range. The
    ' description names the problem.
    MsgBox "The context menu failed: error " & Err.Number & ", " & Err.Description, vbExclamation
End Sub

' The host's own answers to its items, to the two fixed items and to a changed folder.
Private Sub CopyPaths(paths() As String)
    ' ...
End Sub

Private Sub OpenInNotepad(paths() As String)
    ' ...
End Sub

Private Sub OpenFolderInNewTab(ByVal path As String)
    ' ...
End Sub

Private Sub BurnToDisc(paths() As String)
    ' ...
End Sub

Private Sub RefreshFileList()
    ' ...
End Sub
