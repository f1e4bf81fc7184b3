// SPDX-License-Identifier: MIT
// The folders are walked breadth first: a bound reached deep down leaves the near ones found.
#include "FileSearch.h"

#include <shlwapi.h>

#include <algorithm>
#include <deque>

namespace kelvo::demo {
namespace {

// An empty folder still gets a separator, so "" and "a" give "\a"; that is why the callers test a
// relative path for empty before joining to it.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
    return folder + L"\\" + name;
}

struct Pending {
    std::wstring path;
    std::wstring relative;  // empty for the searched folder itself
};

}  // namespace

FileSearchResult SearchFiles(const std::wstring& root, const std::wstring& pattern, size_t maxFiles,
                             size_t maxFolders) {
    FileSearchResult result;
    std::deque<Pending> folders{{root, L""}};
    size_t searched = 0;
    while (!folders.empty() && !result.stopped) {
        // Tested before a folder is taken, so the bound counts as a stop only when another folder
        // still waits. The count includes the root and folders that could not be opened.
        if (searched == maxFolders) {
            result.stopped = true;
            break;
        }
        ++searched;
        const Pending folder = std::move(folders.front());
        folders.pop_front();
        WIN32_FIND_DATAW found;
        // Lists everything instead of passing the pattern, since subfolders must be seen whatever
        // their names are; files are matched below.
        HANDLE search = FindFirstFileExW(Join(folder.path, L"*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) continue;  // a folder that cannot be read is passed
        do {
            const std::wstring name = found.cFileName;
            // In a do-while loop, continue goes on to the condition, so FindNextFileW still
            // advances.
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    // From the root, "a" stays "a"; its child "b" becomes "a\b".
                    folders.push_back({Join(folder.path, name), folder.relative.empty()
                                                                    ? name
                                                                    : Join(folder.relative, name)});
                }
                continue;
            }
            if (!PathMatchSpecW(name.c_str(), pattern.c_str())) continue;
            // Tested only once a further file matches, so exactly maxFiles matches do not count as
            // stopped. The break leaves just the inner loop: the handle is still closed, and the
            // flag ends the outer one.
            if (result.files.size() == maxFiles) {
                result.stopped = true;
                break;
            }
            FoundFile file;
            file.path = Join(folder.path, name);
            file.folder = folder.relative.empty() ? L"." : folder.relative;
            file.name = name;
            // Widened before the shift, which would overflow 32 bits: high 1 and low 5 give
            // 4294967301.
            file.size = (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
            result.files.push_back(std::move(file));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // The searched folder's own files first, then each folder's, as a sorted listing shows them.
    std::sort(result.files.begin(), result.files.end(), [](const FoundFile& a, const FoundFile& b) {
        const bool aHere = a.folder == L".", bHere = b.folder == L".";
        if (aHere != bHere) return aHere;
        const int folders = lstrcmpiW(a.folder.c_str(), b.folder.c_str());
        if (folders != 0) return folders < 0;
        return lstrcmpiW(a.name.c_str(), b.name.c_str()) < 0;
    });
    return result;
}

}  // namespace kelvo::demo
