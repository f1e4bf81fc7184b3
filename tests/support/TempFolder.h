// SPDX-License-Identifier: MIT
// A folder of the test's own under the temp directory, filled with the files and subfolders the
// test asks for and removed with everything in it when the object goes.
//
//   TempFolder folder;                                    // %TEMP%\kelvo-<pid>-<n>
//   std::wstring file = folder.AddFile(L"a.txt", "text");
//   std::wstring greek = folder.AddFolder(TempFolder::GreekName);
//   std::wstring deep = folder.AddFile(L"sub\\deeper\\b.txt");   // makes the folders between
//
// Paths are absolute, UTF-16 (the wide file functions throughout, so names outside the ANSI code
// page are made as they stand), without a trailing backslash. A failure to create something is
// reported as a test failure and the returned path is still the one that was asked for.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::testing {

class TempFolder {
  public:
    // Names that the usual ANSI code pages (1252 and the like) cannot hold.
    static constexpr const wchar_t* GreekName = L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac";
    static constexpr const wchar_t* CjkName = L"\u6f22\u5b57\u30d5\u30a9\u30eb\u30c0";

    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder itself; empty if it could not be made.
    const std::wstring& Path() const { return path_; }

    // Path() + "\" + relative.
    std::wstring PathOf(std::wstring_view relative) const;

    // Creates a file (and any folders on the way) holding `contents`; returns its path.
    std::wstring AddFile(std::wstring_view relative, std::string_view contents = {});

    // Creates a folder (and any folders on the way); returns its path.
    std::wstring AddFolder(std::wstring_view relative);

  private:
    void MakeParents(const std::wstring& path);

    std::wstring path_;
};

// True when `text` has a character that the system's ANSI code page cannot represent exactly.
bool IsOutsideAnsiCodePage(std::wstring_view text);

// Deletes a file or a folder with everything below it; true when nothing is left.
bool RemoveTree(const std::wstring& path);

}  // namespace kelvo::testing
