# SPDX-License-Identifier: MIT
# ShowMenu from PowerShell: the shell's context menu for the files and folders given, at the mouse
# cursor, with one item of the script's own that copies their paths to the clipboard. A console
# has no window of the script's: hWnd 0 lets the component own the menu with a hidden window of
# its own. Text only:
#     powershell -NoProfile -File ShowMenu.ps1 C:\Data\Report.txt C:\Data\Notes.txt
# The 64-bit PowerShell loads the 64-bit edition of the component; the 32-bit one
# (%windir%\SysWOW64\WindowsPowerShell\v1.0\powershell.exe) the 32-bit edition: register the DLL
# of the shell's bitness. All paths must lie in one folder. Exits 0 once the menu has closed, 2
# when the class cannot be created, 3 when ShowMenu fails.
param(
    [Parameter(Mandatory = $true, ValueFromRemainingArguments = $true)]
    [string[]] $Path
)

# The ShellMenuOptions values.
$smoNewTab = 1; $smoBurn = 2; $smoRename = 4; $smoPixels = 8; $smoAtCursor = 16; $smoExplore = 32

# The component's error number (or another failure's HRESULT) and its description.
function Describe($exception) {
    while ($exception.InnerException) { $exception = $exception.InnerException }
    $code = $exception.HResult
    if ((($code -shr 16) -band 0xFFFF) -eq 0x800A) {
        $number = $code -band 0xFFFF
    } else {
        $number = '0x{0:X8}' -f $code
    }
    "error ${number}: $($exception.Message)"
}

try {
    $shell = New-Object -ComObject KelvoShellContext.ShellContext
} catch {
    Write-Output "Cannot create KelvoShellContext.ShellContext: $(Describe $_.Exception)"
    exit 2
}

# Full paths: the component knows nothing of PowerShell's current location.
$full = @($Path | ForEach-Object { (Resolve-Path -LiteralPath $_).ProviderPath })
try {
    # The string array goes as it is; x and y do not count at the cursor. A form's window would go
    # as $form.Handle.ToInt64(), of either width.
    $shell.ShowMenu($full, 0, 0, 0, $smoAtCursor, @('Copy &path'))
} catch {
    # 13: paths of another type; 5: paths of several folders, an unknown option; 53: a path that
    # does not exist (named in the description).
    Write-Output "ShowMenu failed: $(Describe $_.Exception)"
    exit 3
}

Write-Output "ChosenVerb: $($shell.ChosenVerb)"
Write-Output "ChosenText: $($shell.ChosenText)"
Write-Output "ChosenHostItem: $($shell.ChosenHostItem)"
Write-Output "DeleteClick: $($shell.DeleteClick)"
# The host item carries out nothing in the component: the script copies the paths, one a line.
if ($shell.ChosenHostItem -eq 1) { Set-Clipboard -Value $full }
exit 0
