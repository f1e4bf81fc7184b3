// SPDX-License-Identifier: MIT
// Registration of the class and its type library. RegisterTypeLib records the library only under
// its own locale (0x409); the locale 0 entry, through which LoadRegTypeLib(..., 0, ...) finds it,
// is written here beside it.
#include "Registration.h"

#include <oleauto.h>
#include <wrl/client.h>

#include "KelvoShellContext.h"
#include "ServerModule.h"
#include "ShellContextObject.h"

namespace kelvo::server {
namespace {

using Microsoft::WRL::ComPtr;

constexpr DWORD KeyNameSize = 256;
constexpr int GuidTextSize = 39;

// A registry key path built from parts; empty (and failed) when the parts do not fit.
class KeyPath {
  public:
    KeyPath& Add(const wchar_t* part) {
        while (ok_ && *part != L'\0') {
            if (length_ + 1 >= KeyNameSize) {
                ok_ = false;
                break;
            }
            text_[length_++] = *part++;
        }
        text_[ok_ ? length_ : 0] = L'\0';
        return *this;
    }
    KeyPath& Add(REFGUID guid) {
        wchar_t text[GuidTextSize];
        if (StringFromGUID2(guid, text, GuidTextSize) == 0) ok_ = false;
        return Add(text);
    }
    // Lower-case hexadecimal without leading zeros, as the TypeLib key's version and locale are.
    KeyPath& AddHex(unsigned value) {
        wchar_t digits[9];
        int count = 0;
        do {
            digits[count++] = L"0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        wchar_t text[9];
        for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
        text[count] = L'\0';
        return Add(text);
    }
    bool Ok() const { return ok_; }
    const wchar_t* Text() const { return text_; }

  private:
    wchar_t text_[KeyNameSize] = {};
    DWORD length_ = 0;
    bool ok_ = true;
};

class RegistryKey {
  public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY* Receive() { return &key_; }
    HKEY Get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// Writes the string `data` as value `name` (null: the default value) of `path`, making the key.
HRESULT SetString(const KeyPath& path, const wchar_t* name, const wchar_t* data) {
    if (!path.Ok()) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    RegistryKey key;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.Text(), 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, key.Receive(), nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    const DWORD bytes = static_cast<DWORD>((lstrlenW(data) + 1) * sizeof(wchar_t));
    status = RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes);
    return HRESULT_FROM_WIN32(status);
}

bool KeyExists(const KeyPath& path) {
    RegistryKey key;
    return path.Ok() && RegOpenKeyExW(HKEY_CLASSES_ROOT, path.Text(), 0, KEY_READ, key.Receive()) ==
                            ERROR_SUCCESS;
}

// Removes `path` with everything beneath it; a key that is not there is removed already.
HRESULT DeleteTree(const KeyPath& path) {
    if (!path.Ok()) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.Text());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

// Keeps the first failure of a sequence of steps that all run.
void Note(HRESULT& first, HRESULT result) {
    if (SUCCEEDED(first) && FAILED(result)) first = result;
}

KeyPath ProgIdKey() { return KeyPath().Add(ProgId); }
KeyPath ClassKey() { return KeyPath().Add(L"CLSID\\").Add(CLSID_ShellContext); }
KeyPath InterfaceKey() { return KeyPath().Add(L"Interface\\").Add(IID__ShellContext); }
KeyPath LibraryKey() { return KeyPath().Add(L"TypeLib\\").Add(LIBID_KelvoShellContext); }
KeyPath LibraryVersionKey(const TLIBATTR& attributes) {
    return LibraryKey()
        .Add(L"\\")
        .AddHex(attributes.wMajorVerNum)
        .Add(L".")
        .AddHex(attributes.wMinorVerNum);
}

// The identity of the module's own type library: version and locale.
HRESULT ReadLibraryAttributes(ITypeLib* library, TLIBATTR* attributes) {
    TLIBATTR* read = nullptr;
    const HRESULT result = library->GetLibAttr(&read);
    if (FAILED(result)) return result;
    *attributes = *read;
    library->ReleaseTLibAttr(read);
    return S_OK;
}

HRESULT RegisterClassKeys(const wchar_t* modulePath) {
    wchar_t classText[GuidTextSize];
    if (StringFromGUID2(CLSID_ShellContext, classText, GuidTextSize) == 0) return E_UNEXPECTED;
    const KeyPath progId = ProgIdKey();
    const KeyPath classKey = ClassKey();
    HRESULT result = SetString(progId, nullptr, ProgId);
    if (SUCCEEDED(result)) result = SetString(KeyPath(progId).Add(L"\\CLSID"), nullptr, classText);
    if (SUCCEEDED(result)) result = SetString(classKey, nullptr, ProgId);
    const KeyPath server = KeyPath(classKey).Add(L"\\InprocServer32");
    if (SUCCEEDED(result)) result = SetString(server, nullptr, modulePath);
    if (SUCCEEDED(result)) result = SetString(server, L"ThreadingModel", L"Apartment");
    if (SUCCEEDED(result)) result = SetString(KeyPath(classKey).Add(L"\\ProgID"), nullptr, ProgId);
    return result;
}

HRESULT RegisterLibrary(const wchar_t* modulePath) {
    ComPtr<ITypeLib> library;
    HRESULT result = LoadTypeLibEx(modulePath, REGKIND_NONE, &library);
    if (FAILED(result)) return result;
    // The path parameter is not const in the declaration only; it is not written.
    result = RegisterTypeLib(library.Get(), const_cast<wchar_t*>(modulePath), nullptr);
    if (FAILED(result)) return result;
    TLIBATTR attributes;
    result = ReadLibraryAttributes(library.Get(), &attributes);
    if (FAILED(result)) return result;
    return SetString(LibraryVersionKey(attributes).Add(L"\\0\\win32"), nullptr, modulePath);
}

HRESULT UnregisterLibrary() {
    ComPtr<ITypeLib> library;
    HRESULT result = LoadServerTypeLib(&library);
    TLIBATTR attributes;
    if (SUCCEEDED(result)) result = ReadLibraryAttributes(library.Get(), &attributes);
    if (FAILED(result)) return result;

    const KeyPath version = LibraryVersionKey(attributes);
    // Our own locale 0 entry goes first: UnRegisterTypeLib keeps the version key while any
    // locale is left under it.
    HRESULT first = DeleteTree(KeyPath(version).Add(L"\\0"));
    const KeyPath ownLocale = KeyPath(version).Add(L"\\").AddHex(attributes.lcid).Add(L"\\win32");
    if (KeyExists(ownLocale)) {
        Note(first,
             UnRegisterTypeLib(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum,
                               attributes.lcid, attributes.syskind));
    }
    // What UnRegisterTypeLib may leave of our version and interface goes too; the library key
    // itself only when no other version is registered beneath it.
    Note(first, DeleteTree(version));
    Note(first, DeleteTree(InterfaceKey()));
    const KeyPath libraryKey = LibraryKey();
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, libraryKey.Text(), 0, KEY_READ, key.Receive()) ==
        ERROR_SUCCESS) {
        DWORD subkeys = 0;
        DWORD values = 0;
        if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                             &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
            subkeys == 0) {
            Note(first, DeleteTree(libraryKey));
        }
    }
    return first;
}

}  // namespace

HRESULT RegisterServer() {
    wchar_t modulePath[MAX_PATH];
    if (!ServerModulePath(modulePath, MAX_PATH)) {
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
    HRESULT result = RegisterClassKeys(modulePath);
    if (SUCCEEDED(result)) result = RegisterLibrary(modulePath);
    if (FAILED(result)) UnregisterServer();
    return result;
}

HRESULT UnregisterServer() {
    HRESULT first = DeleteTree(ClassKey());
    Note(first, DeleteTree(ProgIdKey()));
    Note(first, UnregisterLibrary());
    return first;
}

}  // namespace kelvo::server
