// SPDX-License-Identifier: MIT
// Rendering the shell's clipboard data object as plain clipboard data, in the surrogate only.
#include "SurrogateClipboard.h"

#include <windows.h>

#include <ole2.h>
#include <shlobj.h>
#include <wrl/client.h>

#include "CommandFlags.h"

namespace kelvo {
namespace {

using Microsoft::WRL::ComPtr;

// Whether this process is the system's COM surrogate, dllhost.exe (which COM starts for a class
// whose AppID names the surrogate, and for nothing else).
bool IsComSurrogate() {
    wchar_t image[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, image, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    const wchar_t* name = image;
    for (const wchar_t* at = image; *at; ++at) {
        if (*at == L'\\') name = at + 1;
    }
    return lstrcmpiW(name, L"dllhost.exe") == 0;
}

// Asked once; the answer never changes. (A plain word rather than a function-local static, whose
// guarded initialisation would pull the C++ runtime's exception support into the DLL.)
volatile LONG surrogateAnswer = 0;  // 0 not asked yet, 1 yes, 2 no

bool RunsInComSurrogate() {
    if (surrogateAnswer == 0) InterlockedExchange(&surrogateAnswer, IsComSurrogate() ? 1 : 2);
    return surrogateAnswer == 1;
}

// A copy of one HGLOBAL format of the data object, owned until it is handed to the clipboard.
struct FormatCopy {
    UINT format = 0;
    HGLOBAL data = nullptr;
    ~FormatCopy() {
        if (data) GlobalFree(data);
    }
};

void CopyFormat(IDataObject* object, UINT format, FormatCopy& copy) {
    FORMATETC wanted = {static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1,
                        TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (FAILED(object->GetData(&wanted, &medium))) return;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        const SIZE_T size = GlobalSize(medium.hGlobal);
        const void* source = GlobalLock(medium.hGlobal);
        HGLOBAL target = size && source ? GlobalAlloc(GMEM_MOVEABLE, size) : nullptr;
        void* destination = target ? GlobalLock(target) : nullptr;
        if (destination) {
            CopyMemory(destination, source, size);
            GlobalUnlock(target);
            copy.format = format;
            copy.data = target;
        } else if (target) {
            GlobalFree(target);
        }
        if (source) GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
}

// The clipboard's owner while the formats are set: SetClipboardData fails after EmptyClipboard
// of a clipboard opened without a window. A message-only window serves; once it is destroyed the
// data stays on the clipboard, owned by nobody.
class ClipboardOwner {
  public:
    ClipboardOwner()
        : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr)) {}
    ~ClipboardOwner() {
        if (window_) DestroyWindow(window_);
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;
    // Opens the clipboard for it, which another process may hold for a moment.
    bool Open() const {
        for (int attempt = 0; window_ && attempt < 20; ++attempt) {
            if (OpenClipboard(window_)) return true;
            Sleep(25);
        }
        return false;
    }

  private:
    HWND window_;
};

}  // namespace

// The shell's data object on the clipboard, rendered as plain data that outlives this process.
void RenderClipboard() {
    ComPtr<IDataObject> object;
    if (FAILED(OleGetClipboard(&object)) || !object) return;
    const UINT formats[] = {CF_HDROP, RegisterClipboardFormatA(CFSTR_SHELLIDLIST),
                            RegisterClipboardFormatA(CFSTR_PREFERREDDROPEFFECT)};
    FormatCopy copies[sizeof(formats) / sizeof(formats[0])];
    bool any = false;
    for (size_t i = 0; i < sizeof(formats) / sizeof(formats[0]); ++i) {
        if (formats[i]) CopyFormat(object.Get(), formats[i], copies[i]);
        any = any || copies[i].data;
    }
    object.Reset();
    const ClipboardOwner owner;
    if (!any || !owner.Open()) return;
    // Emptying takes the clipboard from the OLE clipboard's window, which releases the data
    // object; what is set afterwards is the clipboard's own and outlives this process.
    if (EmptyClipboard()) {
        for (FormatCopy& copy : copies) {
            if (copy.data && SetClipboardData(copy.format, copy.data)) copy.data = nullptr;
        }
    }
    CloseClipboard();
}

ShellCommandClipboard::ShellCommandClipboard(std::u16string_view verb) {
    if (!RunsInComSurrogate()) return;
    oleInitialized_ = SUCCEEDED(OleInitialize(nullptr));
    const core::ShellCommand command = core::ShellCommandOfVerb(verb);
    renders_ = oleInitialized_ &&
               (command == core::ShellCommand::Copy || command == core::ShellCommand::Cut);
}

ShellCommandClipboard::~ShellCommandClipboard() {
    if (renders_) RenderClipboard();
    if (oleInitialized_) OleUninitialize();
}

}  // namespace kelvo
