// SPDX-License-Identifier: MIT
// Folders of the shell's namespace that are no folders on disk, such as a namespace extension's
// named by its parsing name "::{CLSID}": the host window lists them through the shell, where it
// lists a folder on disk with FindFirstFile. Their items' paths are the folder's path, a
// backslash and the item's name, which the desktop hands to the folder to parse, so the
// component takes them as it takes files.
#pragma once

#include <string>
#include <vector>

namespace kelvo::demo {

struct NamespaceItem {
    std::wstring name;  // the item's parsing name within its folder
    bool folder = false;
};

// Whether `path` is a folder of the shell's namespace that is no folder on disk.
bool IsNamespaceFolder(const std::wstring& path);

// The items of such a folder, in the folder's order; empty when it cannot be listed.
std::vector<NamespaceItem> ListNamespaceFolder(const std::wstring& path);

}  // namespace kelvo::demo
