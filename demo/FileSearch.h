// SPDX-License-Identifier: MIT
// The host window's Find: the files below a folder whose names match a pattern, as a search
// tool lists them, so that its results are a selection of items of several folders.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kelvo::demo {

struct FoundFile {
    std::wstring path;    // the full path
    std::wstring folder;  // its folder, relative to the searched one ("." for that one itself)
    std::wstring name;
    ULONGLONG size = 0;
};

struct FileSearchResult {
    std::vector<FoundFile> files;  // by folder, then by name, the searched folder's own first
    // The search ended at the bound (of files found or of folders looked into) before it had
    // looked everywhere.
    bool stopped = false;
};

// How far one search goes: a search of a whole drive stops there rather than hold the window.
inline constexpr size_t kMaxFoundFiles = 5000;
inline constexpr size_t kMaxSearchedFolders = 20000;

// The files (not folders) in `root` and below it whose names match `pattern` as PathMatchSpecW
// reads it ("*.txt", "a?c.*", "*.log;*.txt"; case-insensitive). Folders that are reparse points
// are not entered, so a link that leads back up cannot make the search go round.
FileSearchResult SearchFiles(const std::wstring& root, const std::wstring& pattern,
                             size_t maxFiles = kMaxFoundFiles,
                             size_t maxFolders = kMaxSearchedFolders);

}  // namespace kelvo::demo
