# SPDX-License-Identifier: MIT
"""GetMenu from Python with pywin32.

Prints the shell's context menu for the files and folders named on the command line without
showing it; with --folder, the menu of the one folder's own empty space (GetFolderMenu).
--extended adds the extended verbs, as Shift would. Text only:

    py ListMenu.py C:\\Data\\Report.txt C:\\Data\\Notes.txt
    py ListMenu.py --folder C:\\Data

It prints what ListMenu.vbs prints: one line per item, in menu order, a submenu's items below
their item, indented by two spaces per level; the text as shown ("&" included), " [verb]" when
there is one, then the states that hold, " (disabled, checked, default, host item N)"; a
separator is "-----". A Python of either bitness loads the component's edition of the same
bitness. Exits 0 once the menu is printed, 1 without paths, 2 when the class cannot be created,
3 when the menu cannot be built or read.
"""
import sys

import pywintypes
import win32com.client

SMO_NONE, SMO_EXTENDED_VERBS = 0, 64


def describe(error):
    """The component's error number (or another failure's HRESULT) and description."""
    info = error.excepinfo
    code = (info[5] if info else error.hresult) & 0xFFFFFFFF
    number = str(code & 0xFFFF) if code >> 16 == 0x800A else f"0x{code:08X}"
    return f"error {number}: {info[2] if info else error.strerror}"


def print_items(items, depth=0):
    """One line per item of a level, then its submenu's items one level deeper."""
    for item in items:  # through the collection's _NewEnum
        if item.IsSeparator:
            print("  " * depth + "-----")
            continue
        states = [name for name, holds in (("disabled", not item.Enabled),
                                           ("checked", item.Checked),
                                           ("default", item.IsDefault)) if holds]
        if item.HostItem > 0:
            states.append(f"host item {item.HostItem}")
        line = "  " * depth + item.Text
        if item.Verb:
            line += f" [{item.Verb}]"
        if states:
            line += f" ({', '.join(states)})"
        print(line)
        if item.HasSubmenu:
            print_items(item.Items, depth + 1)


def main(arguments):
    folder = "--folder" in arguments
    options = SMO_EXTENDED_VERBS if "--extended" in arguments else SMO_NONE
    paths = [a for a in arguments if a not in ("--folder", "--extended")]
    if not paths or (folder and len(paths) != 1):
        print("usage: ListMenu.py [--extended] PATH [PATH...] | [--extended] --folder FOLDER")
        return 1
    try:
        shell = win32com.client.Dispatch("KelvoShellContext.ShellContext")
    except pywintypes.com_error as error:
        print("Cannot create KelvoShellContext.ShellContext:", describe(error))
        return 2
    try:
        # The menu is built, not shown: no window, no point, and nothing is carried out.
        menu = shell.GetFolderMenu(paths[0], options) if folder else shell.GetMenu(paths, options)
        print_items(menu.Items)
    except pywintypes.com_error as error:
        # 13: paths of another type; 5: paths of several folders; 53: a path that does not exist.
        print("GetMenu failed:", describe(error))
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
