// SPDX-License-Identifier: MIT
// Parsing the folder's name on the desktop, binding to its IShellFolder and enumerating its
// items, each item ID list in an owner that frees it through the task allocator.
#include "NamespaceFolder.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>
#include <wrl/client.h>

namespace kelvo::demo {
namespace {

using Microsoft::WRL::ComPtr;

// An item ID list, freed through the task allocator whichever road the listing leaves by.
struct IdListOwner {
    ITEMIDLIST* list = nullptr;
    IdListOwner() = default;
    explicit IdListOwner(ITEMIDLIST* owned) : list(owned) {}
    ~IdListOwner() { CoTaskMemFree(list); }
    IdListOwner(const IdListOwner&) = delete;
    IdListOwner& operator=(const IdListOwner&) = delete;
};

// Whether `path` parses to a folder of the shell's, whose absolute item ID list is then in
// `folder`.
bool ParseFolder(const std::wstring& path, IdListOwner* folder) {
    SFGAOF attributes = SFGAO_FOLDER;
    return SUCCEEDED(
               SHParseDisplayName(path.c_str(), nullptr, &folder->list, attributes, &attributes)) &&
           (attributes & SFGAO_FOLDER);
}

}  // namespace

bool IsNamespaceFolder(const std::wstring& path) {
    if (path.empty() || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    IdListOwner folder;
    return ParseFolder(path, &folder);
}

std::vector<NamespaceItem> ListNamespaceFolder(const std::wstring& path) {
    std::vector<NamespaceItem> items;
    IdListOwner list;
    ComPtr<IShellFolder> desktop, folder;
    if (!ParseFolder(path, &list) || FAILED(SHGetDesktopFolder(&desktop)) ||
        FAILED(desktop->BindToObject(list.list, nullptr, IID_PPV_ARGS(&folder)))) {
        return items;
    }
    ComPtr<IEnumIDList> children;
    // S_FALSE: a folder with nothing to list.
    if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &children) != S_OK) {
        return items;
    }
    PITEMID_CHILD next = nullptr;
    while (children->Next(1, &next, nullptr) == S_OK) {
        const IdListOwner child(next);
        STRRET returned{};
        wchar_t* name = nullptr;
        if (FAILED(folder->GetDisplayNameOf(next, SHGDN_INFOLDER | SHGDN_FORPARSING, &returned)) ||
            FAILED(StrRetToStrW(&returned, next, &name))) {
            continue;
        }
        SFGAOF attributes = SFGAO_FOLDER;
        PCUITEMID_CHILD one[] = {next};
        if (FAILED(folder->GetAttributesOf(1, one, &attributes))) attributes = 0;
        items.push_back({name, (attributes & SFGAO_FOLDER) != 0});
        CoTaskMemFree(name);
    }
    return items;
}

}  // namespace kelvo::demo
