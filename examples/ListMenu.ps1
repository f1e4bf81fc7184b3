# SPDX-License-Identifier: MIT
# GetMenu from PowerShell: prints the shell's context menu for the files and folders given without
# showing it; with -Folder, the menu of the one folder's own empty space (GetFolderMenu).
# -Extended adds the extended verbs, as Shift would. Text only:
#     powershell -NoProfile -File ListMenu.ps1 C:\Data\Report.txt C:\Data\Notes.txt
#     powershell -NoProfile -File ListMenu.ps1 -Folder C:\Data
# It prints what ListMenu.vbs prints: one line per item, in menu order, a submenu's items below
# their item, indented by two spaces per level; the text as shown ("&" included), " [verb]" when
# there is one, then the states that hold, " (disabled, checked, default, host item N)"; a
# separator is "-----". The PowerShell of either bitness loads the component's edition of the
# same bitness. Exits 0 once the menu is printed, 2 when the class cannot be created, 3 when the
# menu cannot be built or read.
param(
    [switch] $Folder,
    [switch] $Extended,
    [Parameter(Mandatory = $true, ValueFromRemainingArguments = $true)]
    [string[]] $Path
)

$smoNone = 0; $smoExtendedVerbs = 64

# One line per item of a level, then its submenu's items one level deeper; foreach walks the
# collection through its _NewEnum.
function Write-Items($items, [int] $depth) {
    $indent = '  ' * $depth
    foreach ($item in $items) {
        if ($item.IsSeparator) { Write-Output "$indent-----"; continue }
        $states = @()
        if (-not $item.Enabled) { $states += 'disabled' }
        if ($item.Checked) { $states += 'checked' }
        if ($item.IsDefault) { $states += 'default' }
        if ($item.HostItem -gt 0) { $states += "host item $($item.HostItem)" }
        $line = $indent + $item.Text
        if ($item.Verb) { $line += " [$($item.Verb)]" }
        if ($states) { $line += " ($($states -join ', '))" }
        Write-Output $line
        if ($item.HasSubmenu) { Write-Items $item.Items ($depth + 1) }
    }
}

try {
    $shell = New-Object -ComObject KelvoShellContext.ShellContext
} catch {
    Write-Output "Cannot create KelvoShellContext.ShellContext: $($_.Exception.Message)"
    exit 2
}

$options = if ($Extended) { $smoExtendedVerbs } else { $smoNone }
# Full paths: the component knows nothing of PowerShell's current location.
$full = @($Path | ForEach-Object { (Resolve-Path -LiteralPath $_).ProviderPath })
try {
    # The menu is built, not shown: no window, no point, and nothing is carried out.
    if ($Folder) { $menu = $shell.GetFolderMenu($full[0], $options) }
    else { $menu = $shell.GetMenu($full, $options) }
    Write-Items $menu.Items 0
} catch {
    # 13: paths of another type; 5: paths of several folders; 53: a path that does not exist.
    Write-Output "GetMenu failed: $($_.Exception.Message)"
    exit 3
}
exit 0
