// SPDX-License-Identifier: MIT
// The sample folder: a subfolder first in the listing, then files of a few types.
#include "SampleFolder.h"

#include <windows.h>

#include <cstring>

namespace kelvo::demo {
namespace {

// Builds a small folder tree under the temporary path from a fixed table, adding only what is
// absent. Folders come before files because CreateFileW does not create parent directories. The
// first failure ends the work with an empty path and leaves in place what was already made.
struct SampleFile {
    const wchar_t* name;
    const char* content;
};

// The first item listed is the subfolder, so the self-test's menu offers "Open in New Tab".
constexpr const wchar_t* kSubfolder = L"Projects";
const SampleFile kFiles[] = {
    {L"Projects\\plan.txt", "Things to try: Copy, Cut, Paste, Delete, Open in New Tab.\r\n"},
    {L"Budget.csv", "Item,Amount\r\nDisks,12\r\nLabels,3\r\n"},
    {L"Notes.txt",
     "Right-click a file or a folder to see the shell's menu, or the list's empty space for the "
     "folder's own.\r\n"},
    {L"Readme.txt", "This folder was made by the KelvoShellContext demo.\r\n"},
    {L"Report.html", "<!DOCTYPE html><title>Report</title><p>Quarterly report</p>\r\n"},
};

// CREATE_NEW tests and creates in one step: an existing file fails with ERROR_FILE_EXISTS, which
// counts as success and leaves its content untouched.
bool WriteIfMissing(const std::wstring& path, const char* content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(strlen(content));
    const bool ok = WriteFile(file, content, length, &written, nullptr) && written == length;
    CloseHandle(file);
    return ok;
}

bool MakeFolder(const std::wstring& path) {
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

std::wstring MakeSampleFolder() {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    // A result of MAX_PATH or more is the size needed, not a length written. On success the path
    // ends in a backslash, so the name is appended directly.
    if (length == 0 || length >= MAX_PATH) return {};
    const std::wstring folder = std::wstring(temp) + L"KelvoShellContext demo";
    if (!MakeFolder(folder) || !MakeFolder(folder + L"\\" + kSubfolder)) return {};
    for (const SampleFile& file : kFiles) {
        if (!WriteIfMissing(folder + L"\\" + file.name, file.content)) return {};
    }
    return folder;
}

}  // namespace kelvo::demo
