// SPDX-License-Identifier: MIT
#include "Clipboard.h"

#include <windows.h>
#include <shellapi.h>
#include <wrl/client.h>

namespace kelvo::testing {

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
            DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size() + 1));
            files.push_back(name);
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return files;
}

}  // namespace kelvo::testing
