# SPDX-License-Identifier: MIT
"""ShowMenu from Python with pywin32.

The shell's context menu for the files and folders named on the command line, at the mouse
cursor, with one item of the script's own that copies their paths to the clipboard. A console
program has no window: hWnd 0 lets the component own the menu with a hidden window of its own.
Text only:

    py ShowMenu.py C:\\Data\\Report.txt C:\\Data\\Notes.txt

A 64-bit Python loads the 64-bit edition of the component, a 32-bit Python the 32-bit one:
register the DLL of the interpreter's bitness. All paths must lie in one folder. Exits 0 once the
menu has closed, 1 without paths, 2 when the class cannot be created, 3 when ShowMenu fails.
"""
import sys

import pywintypes
import win32clipboard
import win32com.client

# The ShellMenuOptions values (with makepy's early binding they are in win32com.client.constants).
SMO_NEW_TAB, SMO_BURN, SMO_RENAME, SMO_PIXELS, SMO_AT_CURSOR, SMO_EXPLORE = 1, 2, 4, 8, 16, 32
HOST_ITEMS = ["Copy &path"]


def describe(error):
    """The component's error number (or another failure's HRESULT) and description."""
    # com_error is (hresult, text, excepinfo, argument); the exception's scode is excepinfo[5].
    info = error.excepinfo
    code = (info[5] if info else error.hresult) & 0xFFFFFFFF
    number = str(code & 0xFFFF) if code >> 16 == 0x800A else f"0x{code:08X}"
    return f"error {number}: {info[2] if info else error.strerror}"


def copy_to_clipboard(lines):
    win32clipboard.OpenClipboard()
    try:
        win32clipboard.EmptyClipboard()
        win32clipboard.SetClipboardText("\r\n".join(lines), win32clipboard.CF_UNICODETEXT)
    finally:
        win32clipboard.CloseClipboard()


def main(paths):
    if not paths:
        print("usage: ShowMenu.py PATH [PATH...]")
        return 1
    try:
        shell = win32com.client.Dispatch("KelvoShellContext.ShellContext")
    except pywintypes.com_error as error:
        print("Cannot create KelvoShellContext.ShellContext:", describe(error))
        return 2
    try:
        # A Python list goes as it is; x and y do not count at the cursor. A window of the
        # program's own would go as its integer handle, e.g. int(root.wm_frame(), 16) for Tk.
        shell.ShowMenu(paths, 0, 0, 0, SMO_AT_CURSOR, HOST_ITEMS)
    except pywintypes.com_error as error:
        # 13: paths of another type; 5: paths of several folders, an unknown option; 53: a path
        # that does not exist (named in the description).
        print("ShowMenu failed:", describe(error))
        return 3

    print("ChosenVerb:", shell.ChosenVerb)
    print("ChosenText:", shell.ChosenText)
    print("ChosenHostItem:", shell.ChosenHostItem)
    print("DeleteClick:", bool(shell.DeleteClick))
    # The host item carries out nothing in the component: it is the script's to do.
    if shell.ChosenHostItem == 1:
        copy_to_clipboard(paths)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
