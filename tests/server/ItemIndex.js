// SPDX-License-Identifier: MIT
// A script that reads items of the menu of the file on its command line by index the ways JScript
// writes it (Items.Item(n) and Items(n), which JScript calls as methods) and prints for each the
// item's text or the error's number and description, as VBScript reports them; then the same
// calls as statements whose value is left unused (which Wine's JScript makes as a method alone).
//
//   cscript //nologo ItemIndex.js PATH
function Read(label, read) {
    var line;
    try {
        line = read().Text;
    } catch (e) {
        line = "error " + (e.number & 0xFFFF) + ": " + e.description;
    }
    WScript.Echo(label + ": " + line);
}

function Try(label, call) {
    var line = "no error";
    try {
        call();
    } catch (e) {
        line = "error " + (e.number & 0xFFFF) + ": " + e.description;
    }
    WScript.Echo(label + " " + line);
}

if (WScript.Arguments.length != 1) {
    WScript.Echo("usage: cscript //nologo ItemIndex.js PATH");
    WScript.Quit(1);
}
try {
    var shell = new ActiveXObject("KelvoShellContext.ShellContext");
    var items = shell.GetMenu(WScript.Arguments.Item(0)).Items;
    Read("Item(1)", function () { return items.Item(1); });
    Read("Items(1)", function () { return items(1); });
    Read("Item(99)", function () { return items.Item(99); });
    Read("Items(99)", function () { return items(99); });
    Read("Item(0)", function () { return items.Item(0); });
    Read("Item(Count)", function () { return items.Item(items.Count); });
    Try("Item(99);", function () { items.Item(99); });
    Try("Items(99);", function () { items(99); });
    Try("Item(0);", function () { items.Item(0); });
    Try("Item(1);", function () { items.Item(1); });
} catch (e) {
    WScript.Echo("failed: error " + (e.number & 0xFFFF) + ": " + e.description);
    WScript.Quit(2);
}
WScript.Quit(0);
