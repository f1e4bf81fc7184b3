// SPDX-License-Identifier: MIT
#include "Clipboard.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstring>

namespace kelvo::testing {

// Moves lists of file names between vectors of strings and the clipboard's CF_HDROP format.
// Reading goes through the OLE data object and copies the names out before the medium is released;
// writing builds a DROPFILES block by hand and gives it to the Win32 clipboard. Failure to get the
// data yields an empty vector.
std::vector<std::wstring> ClipboardFiles() {
    Microsoft::WRL::ComPtr<IDataObject> data;
    if (OleGetClipboard(&data) != S_OK || !data) return {};
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) != S_OK) return {};
    std::vector<std::wstring> files;
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
            // The size passed counts the terminating null, which lands just past the string's own
            // characters: a 5-character name passes 6.
            DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size() + 1));
            files.push_back(name);
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return files;
}

bool PutFilesOnClipboard(const std::vector<std::wstring>& files) {
    std::wstring names;
    for (const std::wstring& file : files) names += file + L'\0';
    // An extra null ends the list: "a" and "b" become a, 0, b, 0, 0, five characters after the
    // header.
    names += L'\0';
    const SIZE_T bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!memory) return false;
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool put = SetClipboardData(CF_HDROP, memory) != nullptr;
    CloseClipboard();
    // After a successful SetClipboardData the system owns the block, so freeing it here would pull
    // it from under the clipboard.
    if (!put) GlobalFree(memory);  // the clipboard owns it only once it took it
    return put;
}

}  // namespace kelvo::testing
