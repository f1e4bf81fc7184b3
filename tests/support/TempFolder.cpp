// SPDX-License-Identifier: MIT
// TempFolder: a uniquely named folder under the temp directory, made and removed with the wide
// file functions.
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace kelvo::testing {
namespace {

// Gives a test a real folder tree on disk and deletes it when the object ends. The constructor
// stores a path in path_ only after creating that directory, so an empty path_ marks a failed
// construction and leaves the destructor nothing to remove. AddFile and AddFolder build the full
// path with PathOf, have MakeParents create the folders in between, and return the path even on
// failure. Errors there are raised as non-fatal test failures, while RemoveTree reports through
// its return value.
std::string Narrow(const std::wstring& text) {
    // For failure messages only.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The length -1 makes the byte count include the terminator: "ab" gives 3 and a string of 2,
    // while empty text gives 1 and needs no second call.
    std::string result(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    }
    return result;
}

}  // namespace

TempFolder::TempFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // On success the length excludes the terminator; for a buffer too small it is the size needed,
    // so a value above MAX_PATH means temp holds no usable path.
    if (length == 0 || length > MAX_PATH) {
        ADD_FAILURE() << "GetTempPathW failed: " << GetLastError();
        return;
    }
    std::wstring base(temp, length);
    if (base.back() != L'\\') base += L'\\';

    // Process id and a counter keep folders of parallel test programs and of one program apart;
    // a leftover from a crashed run with the same process id is skipped.
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring candidate = base + L"kelvo-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(InterlockedIncrement(&counter));
        // Creating the directory is also the test for a free name: the call fails if the name
        // exists, so no other process can take it in between.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = std::move(candidate);
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create " << Narrow(candidate) << ": " << GetLastError();
            return;
        }
    }
    ADD_FAILURE() << "no free temporary folder name under " << Narrow(base);
}

TempFolder::~TempFolder() {
    if (!path_.empty() && !RemoveTree(path_)) {
        ADD_FAILURE() << "cannot remove " << Narrow(path_) << ": " << GetLastError();
    }
}

std::wstring TempFolder::PathOf(std::wstring_view relative) const {
    std::wstring result = path_;
    result += L'\\';
    result += relative;
    return result;
}

void TempFolder::MakeParents(const std::wstring& path) {
    // The search starts behind the root's own separator, and the last component is left to the
    // caller. With path_ "C:\T\k" and path "C:\T\k\a\b.txt" it starts at 7, finds the backslash at
    // 8 and creates "C:\T\k\a" only. The path must therefore come from PathOf.
    for (size_t slash = path_.size() + 1; (slash = path.find(L'\\', slash)) != std::wstring::npos;
         ++slash) {
        const std::wstring parent = path.substr(0, slash);
        if (!CreateDirectoryW(parent.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create " << Narrow(parent) << ": " << GetLastError();
        }
    }
}

std::wstring TempFolder::AddFile(std::wstring_view relative, std::string_view contents) {
    const std::wstring path = PathOf(relative);
    MakeParents(path);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot create " << Narrow(path) << ": " << GetLastError();
        return path;
    }
    DWORD written = 0;
    // Empty contents need no write, as CREATE_ALWAYS already left an empty file; a short write
    // counts as a failure.
    if (!contents.empty() && (!WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()),
                                         &written, nullptr) ||
                              written != contents.size())) {
        ADD_FAILURE() << "cannot write " << Narrow(path) << ": " << GetLastError();
    }
    CloseHandle(file);
    return path;
}

std::wstring TempFolder::AddFolder(std::wstring_view relative) {
    const std::wstring path = PathOf(relative);
    MakeParents(path);
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        ADD_FAILURE() << "cannot create " << Narrow(path) << ": " << GetLastError();
    }
    return path;
}

bool IsOutsideAnsiCodePage(std::wstring_view text) {
    if (text.empty()) return false;
    BOOL usedDefault = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a character could be replaced by a similar one and usedDefault
    // would stay false. A failed conversion counts as outside too.
    const int bytes =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, &usedDefault);
    return bytes == 0 || usedDefault;
}

bool RemoveTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A path that is already gone counts as removed; any other error, a missing parent folder
    // included, does not.
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // A read-only entry cannot be deleted until the attribute is gone.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str()) != 0;

    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    bool removed = true;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Following these two entries would recurse without end; continue still evaluates the
            // loop condition and so moves to the next entry.
            if (name == L"." || name == L"..") continue;
            // The recursive call stands first so that one failure does not keep the remaining
            // entries from being deleted.
            removed = RemoveTree(path + L"\\" + name) && removed;
        } while (FindNextFileW(search, &entry));
        // An open search handle can keep the directory from being removed, so it is closed first.
        FindClose(search);
    }
    return RemoveDirectoryW(path.c_str()) && removed;
}

}  // namespace kelvo::testing
