// SPDX-License-Identifier: MIT
// A script that reads the menu of the file on its command line without showing it (GetMenu, with
// the component's two items and one of its own) and prints it as a tree, walking every level with
// For Each's enumerator: one line an item, its text, [its verb], its host item and its states; a
// separator as "-"; a submenu's items indented below it. Ends with the number of top-level items.
//
//   cscript //nologo MenuTree.js PATH
var smoNewTab = 1, smoBurn = 2;

function Print(items, indent) {
    for (var e = new Enumerator(items); !e.atEnd(); e.moveNext()) {
        var item = e.item();
        if (item.IsSeparator) {
            WScript.Echo(indent + "-");
            continue;
        }
        var line = indent + item.Text + " [" + item.Verb + "]";
        if (item.HostItem != 0) line += " host " + item.HostItem;
        if (item.IsDefault) line += " default";
        if (!item.Enabled) line += " disabled";
        if (item.Checked) line += " checked";
        WScript.Echo(line);
        if (item.HasSubmenu) Print(item.Items, indent + "    ");
    }
}

if (WScript.Arguments.length != 1) {
    WScript.Echo("usage: cscript //nologo MenuTree.js PATH");
    WScript.Quit(1);
}
try {
    var shell = new ActiveXObject("KelvoShellContext.ShellContext");
    var menu = shell.GetMenu(WScript.Arguments.Item(0), smoNewTab | smoBurn, "Copy &path");
    Print(menu.Items, "");
    WScript.Echo("items: " + menu.Items.Count);
} catch (e) {
    WScript.Echo("failed: error " + (e.number & 0xFFFF) + ": " + e.description);
    WScript.Quit(2);
}
WScript.Quit(0);
