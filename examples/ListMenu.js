// SPDX-License-Identifier: MIT
// GetMenu from JScript: prints the shell's context menu for the files and folders named on the
// command line without showing it; with /folder, the menu of the one folder's own empty space
// (GetFolderMenu). /extended adds the extended verbs, as Shift would. Run it with the script host
// of the registered edition's bitness (see ShellContextFlags.vbs):
//     cscript //nologo ListMenu.js C:\Data\Report.txt C:\Data\Notes.txt
//     cscript //nologo ListMenu.js /folder C:\Data
// What it prints is what ListMenu.vbs prints, one line per item, in menu order, a submenu's items
// below their item:
//     two spaces per level of submenu, then the item's text as the menu shows it ("&" included),
//     then " [verb]" when the handler names a verb, then the item's states in parentheses, those
//     that hold in this order: " (disabled, checked, default, host item N)".
//     A separator is "-----" after its indentation.
// Nothing is printed for an empty menu. It exits 0 once the menu is printed, 1 without paths,
// 2 when the class cannot be created, 3 when the menu cannot be built or read (the error's number
// and description are printed).

// The ShellMenuOptions values: a script does not see the type library's constants.
var smoNone = 0, smoExtendedVerbs = 64;

// The component's errors are 0x800A0000 plus the number, which JScript holds as a negative
// number; any other failure is shown as its HRESULT.
function errorNumber(e) {
    var code = e.number >>> 0;
    return (code >>> 16) == 0x800A ? String(code & 0xFFFF) : "0x" + code.toString(16).toUpperCase();
}

// The states of an item that hold, as " (disabled, default)", or "" when none does.
function states(item) {
    var names = [];
    if (!item.Enabled) names.push("disabled");
    if (item.Checked) names.push("checked");
    if (item.IsDefault) names.push("default");
    if (item.HostItem > 0) names.push("host item " + item.HostItem);
    return names.length ? " (" + names.join(", ") + ")" : "";
}

// One line per item of a level, then its submenu's items one level deeper. The collection is
// walked with an Enumerator, which JScript makes from its _NewEnum.
function printItems(items, depth) {
    var indent = new Array(depth + 1).join("  ");
    for (var e = new Enumerator(items); !e.atEnd(); e.moveNext()) {
        var item = e.item();
        if (item.IsSeparator) {
            WScript.Echo(indent + "-----");
            continue;
        }
        WScript.Echo(indent + item.Text + (item.Verb != "" ? " [" + item.Verb + "]" : "") + states(item));
        if (item.HasSubmenu) printItems(item.Items, depth + 1);
    }
}

var forFolder = false, options = smoNone, paths = [];
for (var i = 0; i < WScript.Arguments.length; i++) {
    var argument = WScript.Arguments.Item(i);
    if (argument.toLowerCase() == "/folder") {
        forFolder = true;
    } else if (argument.toLowerCase() == "/extended") {
        options |= smoExtendedVerbs;
    } else {
        paths.push(argument);
    }
}
if (paths.length == 0 || (forFolder && paths.length != 1)) {
    WScript.Echo("usage: cscript //nologo ListMenu.js [/extended] PATH [PATH...]");
    WScript.Echo("       cscript //nologo ListMenu.js [/extended] /folder FOLDER");
    WScript.Quit(1);
}

var shell;
try {
    shell = new ActiveXObject("KelvoShellContext.ShellContext");
} catch (e) {
    WScript.Echo("Cannot create KelvoShellContext.ShellContext: " + e.description);
    WScript.Quit(2);
}

var menu;
try {
    // The menu is built, not shown: no window, no point, and nothing is carried out.
    menu = forFolder ? shell.GetFolderMenu(paths[0], options) : shell.GetMenu(paths, options);
} catch (e) {
    // 13: paths of another type; 5: paths of several folders, a menu already shown on this
    // thread; 53: a path that does not exist, or with /folder no folder (named in the description).
    WScript.Echo("GetMenu failed: error " + errorNumber(e) + ": " + e.description);
    WScript.Quit(3);
}

try {
    printItems(menu.Items, 0);
} catch (e) {
    WScript.Echo("Reading the menu failed: error " + errorNumber(e) + ": " + e.description);
    WScript.Quit(3);
}
WScript.Quit(0);
