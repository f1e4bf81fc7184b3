' SPDX-License-Identifier: MIT
' GetMenu from VBScript: prints the shell's context menu for the files and folders named on the
' command line without showing it; with /folder, the menu of the one folder's own empty space
' (GetFolderMenu). /extended adds the extended verbs, as Shift would. Run it with the script host
' of the registered edition's bitness (see ShellContextFlags.vbs):
'     cscript //nologo ListMenu.vbs C:\Data\Report.txt C:\Data\Notes.txt
'     cscript //nologo ListMenu.vbs /folder C:\Data
' What it prints, one line per item, in menu order, a submenu's items below their item:
'     two spaces per level of submenu, then the item's text as the menu shows it ("&" included),
'     then " [verb]" when the handler names a verb, then the item's states in parentheses, those
'     that hold in this order: " (disabled, checked, default, host item N)".
'     A separator is "-----" after its indentation.
' For instance (a file's menu, in part):
'     &Open [open] (default)
'     Open wit&h
'       &Notepad
'     -----
'     Cu&t [cut]
'     &Copy [copy]
' Nothing is printed for an empty menu. It exits 0 once the menu is printed, 1 without paths,
' 2 when the class cannot be created, 3 when the menu cannot be built or read (the error's number
' and description are printed).
Option Explicit

' The ShellMenuOptions values: a script does not see the type library's constants.
Const smoNone = 0
Const smoExtendedVerbs = 64

Dim shell, menu, paths, count, index, argument, forFolder, options

' The states of an item that hold, as " (disabled, default)", or "" when none does.
Function States(item)
    Dim names
    names = ""
    If Not item.Enabled Then
        names = names & ", disabled"
    End If
    If item.Checked Then
        names = names & ", checked"
    End If
    If item.IsDefault Then
        names = names & ", default"
    End If
    If item.HostItem > 0 Then
        names = names & ", host item " & CStr(item.HostItem)
    End If
    If names = "" Then
        States = ""
    Else
        States = " (" & Mid(names, 3) & ")"
    End If
End Function

' One line per item of a level, then its submenu's items one level deeper. An error while reading
' ends the walk: it goes up to the caller's On Error Resume Next.
Sub PrintItems(items, depth)
    Dim item, line
    For Each item In items
        line = String(2 * depth, " ")
        If item.IsSeparator Then
            line = line & "-----"
        Else
            line = line & item.Text
            If item.Verb <> "" Then
                line = line & " [" & item.Verb & "]"
            End If
            line = line & States(item)
        End If
        WScript.Echo line
        If item.HasSubmenu Then
            PrintItems item.Items, depth + 1
        End If
    Next
End Sub

forFolder = False
options = smoNone
count = 0
ReDim paths(WScript.Arguments.Count)
For index = 0 To WScript.Arguments.Count - 1
    argument = WScript.Arguments.Item(index)
    If LCase(argument) = "/folder" Then
        forFolder = True
    ElseIf LCase(argument) = "/extended" Then
        options = options Or smoExtendedVerbs
    Else
        paths(count) = argument
        count = count + 1
    End If
Next
If count = 0 Or (forFolder And count <> 1) Then
    WScript.Echo "usage: cscript //nologo ListMenu.vbs [/extended] PATH [PATH...]"
    WScript.Echo "       cscript //nologo ListMenu.vbs [/extended] /folder FOLDER"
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

' The menu is built, not shown: no window, no point, and nothing is carried out.
If forFolder Then
    Set menu = shell.GetFolderMenu(paths(0), options)
Else
    Set menu = shell.GetMenu(paths, options)
End If
If Err.Number <> 0 Then
    ' 13: paths of another type; 5: paths of several folders, a menu already shown on this
    ' thread; 53: a path that does not exist, or with /folder no folder (named in the description).
    WScript.Echo "GetMenu failed: error " & CStr(Err.Number) & ": " & Err.Description
    WScript.Quit 3
End If

PrintItems menu.Items, 0
If Err.Number <> 0 Then
    WScript.Echo "Reading the menu failed: error " & CStr(Err.Number) & ": " & Err.Description
    WScript.Quit 3
End If
WScript.Quit 0
