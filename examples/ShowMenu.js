// SPDX-License-Identifier: MIT
// ShowMenu from JScript: the shell's context menu for the files and folders named on the command
// line, at the mouse cursor, with one item of the script's own. A script has no window: hWnd 0
// lets the component own the menu with a hidden window of its own. Afterwards the script prints
// what was chosen. Run it with the script host of the registered edition's bitness (see
// ShellContextFlags.vbs):
//     cscript //nologo ShowMenu.js C:\Data\Report.txt C:\Data\Notes.txt
// All paths must lie in one folder. It exits 0 once the menu has closed (chosen or dismissed),
// 1 without paths, 2 when the class cannot be created, 3 when ShowMenu fails.

// The ShellMenuOptions values: a script does not see the type library's constants.
var smoNewTab = 1, smoBurn = 2, smoRename = 4, smoPixels = 8, smoAtCursor = 16, smoExplore = 32;

// The component's errors are 0x800A0000 plus the number, which JScript holds as a negative
// number; any other failure is shown as its HRESULT.
function errorNumber(e) {
    var code = e.number >>> 0;
    return (code >>> 16) == 0x800A ? String(code & 0xFFFF) : "0x" + code.toString(16).toUpperCase();
}

var args = WScript.Arguments;
if (args.length == 0) {
    WScript.Echo("usage: cscript //nologo ShowMenu.js PATH [PATH...]");
    WScript.Quit(1);
}
// A JScript array goes as it is: the component reads its length and its members.
var paths = [];
for (var i = 0; i < args.length; i++) {
    paths.push(args.Item(i));
}
// The script's own item, shown above the shell's; choosing it carries out nothing.
var hostItems = ["Print the &names"];

var shell;
try {
    shell = new ActiveXObject("KelvoShellContext.ShellContext");
} catch (e) {
    WScript.Echo("Cannot create KelvoShellContext.ShellContext: " + e.description);
    WScript.Quit(2);
}

try {
    // x and y do not count at the cursor; hWnd 0: no window of the script's. The call returns
    // when the menu has closed and the shell has carried out the chosen command.
    shell.ShowMenu(paths, 0, 0, 0, smoAtCursor, hostItems);
} catch (e) {
    // 13: paths of another type; 5: paths of several folders, an unknown option; 53: a path that
    // does not exist (named in the description).
    WScript.Echo("ShowMenu failed: error " + errorNumber(e) + ": " + e.description);
    WScript.Quit(3);
}

try {
    WScript.Echo("ChosenVerb: " + shell.ChosenVerb);
    WScript.Echo("ChosenText: " + shell.ChosenText);
    WScript.Echo("ChosenHostItem: " + shell.ChosenHostItem);
    // The flags of 1.0 are set as ShellContextMenu sets them.
    var flags = [];
    if (shell.DeleteClick) flags.push("DeleteClick");
    if (shell.CopyClick) flags.push("CopyClick");
    if (shell.CutClick) flags.push("CutClick");
    if (shell.PasteClick) flags.push("PasteClick");
    WScript.Echo("Flags: " + (flags.length ? flags.join(" ") : "none"));
    // The host item is the script's to carry out.
    if (shell.ChosenHostItem == 1) {
        for (var j = 0; j < paths.length; j++) WScript.Echo(paths[j]);
    }
} catch (e) {
    WScript.Echo("Reading the choice failed: error " + errorNumber(e) + ": " + e.description);
    WScript.Quit(3);
}
WScript.Quit(0);
