// SPDX-License-Identifier: MIT
// Registration from the rows of RegistryRows.inc. The type library's keys are written as data
// rather than by RegisterTypeLib: the system's function records the library under its own locale
// only, and on 64-bit Windows (Wine's too) it writes and deletes the interface key in both
// registry views, which would break the other edition when this one is removed.
#include "Registration.h"

#include <oleauto.h>
#include <wrl/client.h>

#include "Edition.h"
#include "ServerModule.h"

namespace kelvo::server {
namespace {

using Microsoft::WRL::ComPtr;

constexpr DWORD TextSize = 512;

// A registry path or value built from parts; failed (and empty) when the parts do not fit.
class Text {
  public:
    // Wide text, or the rows' ASCII.
    template <typename Char>
    Text& Add(const Char* part, size_t count = static_cast<size_t>(-1)) {
        for (size_t i = 0; ok_ && i < count && part[i] != Char{}; ++i) {
            if (length_ + 1 >= TextSize) {
                ok_ = false;
                break;
            }
            text_[length_++] = static_cast<wchar_t>(part[i]);
        }
        text_[ok_ ? length_ : 0] = L'\0';
        return *this;
    }
    bool Ok() const { return ok_; }
    const wchar_t* Get() const { return text_; }
    DWORD Length() const { return length_; }
    // Cuts the text back to its parent key; false at the top level.
    bool ToParent() {
        while (length_ > 0 && text_[length_ - 1] != L'\\') --length_;
        if (length_ == 0) return false;
        text_[--length_] = L'\0';
        return true;
    }

  private:
    wchar_t text_[TextSize] = {};
    DWORD length_ = 0;
    bool ok_ = true;
};

// What the rows' placeholders stand for in this edition and at this path.
struct Substitutions {
    const wchar_t* dllPath;
    const wchar_t* dllFolder;
};

bool StartsWith(const char* text, const char* prefix) {
    while (*prefix != '\0') {
        if (*text++ != *prefix++) return false;
    }
    return true;
}

Text Expand(const char* pattern, const Substitutions& values) {
    struct Token {
        const char* name;
        const wchar_t* value;
    };
    const Token tokens[] = {{"[Platform]", edition::TypeLibPlatform},
                            {"[SurrogateAppID]", edition::SurrogateAppId},
                            {"[DllPath]", values.dllPath},
                            {"[DllFolder]", values.dllFolder}};
    Text text;
    while (*pattern != '\0') {
        bool replaced = false;
        for (const Token& token : tokens) {
            if (StartsWith(pattern, token.name)) {
                text.Add(token.value);
                pattern += lstrlenA(token.name);
                replaced = true;
                break;
            }
        }
        if (!replaced) text.Add(pattern++, 1);
    }
    return text;
}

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

HRESULT WriteRow(const RegistryRow& row, const Substitutions& values) {
    const Text key = Expand(row.key, values);
    const Text data = Expand(row.data, values);
    if (!key.Ok() || !data.Ok()) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    RegistryKey opened;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.Get(), 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, opened.Receive(), nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    const DWORD bytes = (data.Length() + 1) * sizeof(wchar_t);
    Text name;
    name.Add(row.name);
    status = RegSetValueExW(opened.Get(), name.Length() ? name.Get() : nullptr, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.Get()), bytes);
    return HRESULT_FROM_WIN32(status);
}

bool KeyExists(const wchar_t* path, REGSAM view = 0) {
    RegistryKey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ | view, key.Receive()) ==
           ERROR_SUCCESS;
}

bool KeyIsEmpty(const wchar_t* path) {
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    return RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                            &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys == 0 && values == 0;
}

// Keeps the first failure of a sequence of steps that all run.
void Note(HRESULT& first, HRESULT result) {
    if (SUCCEEDED(first) && FAILED(result)) first = result;
}

// Deletes the row's key with everything beneath it, then each parent left empty below the top
// level; a key that is not there is removed already.
HRESULT RemoveRow(const RegistryRow& row, const Substitutions& values) {
    Text key = Expand(row.key, values);
    if (!key.Ok()) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.Get());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
    while (key.ToParent() && wcschr(key.Get(), L'\\') != nullptr && KeyIsEmpty(key.Get())) {
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key.Get());
    }
    return S_OK;
}

HRESULT RemoveRows(RegistryScope scope, const Substitutions& values) {
    HRESULT first = S_OK;
    for (const RegistryRow& row : RegistryRows) {
        if (row.scope == scope) Note(first, RemoveRow(row, values));
    }
    return first;
}

bool NamesPlatform(const RegistryRow& row) { return strstr(row.key, "[Platform]") != nullptr; }

// Whether the other edition's platform key stands beside one of this edition's among the rows of
// the scope (under a library's locale key); with `under`, among those beneath that key only.
bool OtherPlatformKeyBeside(RegistryScope scope, const Substitutions& values,
                            const char* under = nullptr) {
    const int underLength = under != nullptr ? lstrlenA(under) : 0;
    for (const RegistryRow& row : RegistryRows) {
        if (row.scope != scope || !NamesPlatform(row)) continue;
        if (under != nullptr && !(StartsWith(row.key, under) && row.key[underLength] == '\\')) {
            continue;
        }
        Text key = Expand(row.key, values);
        if (key.ToParent() && key.Add(L"\\").Add(edition::OtherTypeLibPlatform).Ok() &&
            KeyExists(key.Get())) {
            return true;
        }
    }
    return false;
}

// The other edition counts as registered while its class key is in its own registry view or its
// platform's key is under the type library (of any locale).
bool OtherEditionRegistered(const Substitutions& values) {
    for (const RegistryRow& row : RegistryRows) {
        if (row.scope == RegistryScope::View && StartsWith(row.key, "CLSID\\")) {
            if (KeyExists(Expand(row.key, values).Get(), edition::OtherRegistryView)) return true;
            break;
        }
    }
    return OtherPlatformKeyBeside(RegistryScope::Edition, values);
}

// What earlier versions wrote and this one does not: this edition's platform keys go, and each
// earlier version's key once the other edition has none left beneath it, so that an earlier
// library's key neither outlives both editions nor leaves a registered earlier edition of the
// other bitness without its library. Each version's key counts alone: a 1.0 edition of the other
// bitness keeps 1.0's key, not 1.1's.
HRESULT RemoveFormerRows(const Substitutions& values) {
    HRESULT first = S_OK;
    for (const RegistryRow& row : RegistryRows) {
        if (row.scope == RegistryScope::Former && NamesPlatform(row)) {
            Note(first, RemoveRow(row, values));
        }
    }
    for (const RegistryRow& row : RegistryRows) {
        if (row.scope == RegistryScope::Former && !NamesPlatform(row) &&
            !OtherPlatformKeyBeside(RegistryScope::Former, values, row.key)) {
            Note(first, RemoveRow(row, values));
        }
    }
    return first;
}

// This module's full path and its folder (up to and with the last backslash): what the rows'
// placeholders stand for. Not Ok() when the path does not fit.
class ModulePaths {
  public:
    ModulePaths() : ok_(ServerModulePath(path_, MAX_PATH)) {
        lstrcpynW(folder_, path_, MAX_PATH);
        wchar_t* lastSeparator = wcsrchr(folder_, L'\\');
        if (lastSeparator != nullptr) lastSeparator[1] = L'\0';
    }
    bool Ok() const { return ok_; }
    const wchar_t* Path() const { return path_; }
    Substitutions Values() const { return {path_, folder_}; }

  private:
    wchar_t path_[MAX_PATH] = {};
    wchar_t folder_[MAX_PATH] = {};
    bool ok_;
};

}  // namespace

HRESULT RegisterServer() {
    const ModulePaths module;
    if (!module.Ok()) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // The rows name the library in the module's resource: it must be there and load.
    ComPtr<ITypeLib> library;
    HRESULT result = LoadTypeLibEx(module.Path(), REGKIND_NONE, &library);
    for (const RegistryRow& row : RegistryRows) {
        if (FAILED(result)) break;
        if (row.scope != RegistryScope::Former) result = WriteRow(row, module.Values());
    }
    if (SUCCEEDED(result)) result = RemoveFormerRows(module.Values());
    if (FAILED(result)) UnregisterServer();
    return result;
}

HRESULT UnregisterServer() {
    const ModulePaths module;
    if (!module.Ok()) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    const Substitutions values = module.Values();
    HRESULT first = RemoveRows(RegistryScope::View, values);
    Note(first, RemoveRows(RegistryScope::Edition, values));
    Note(first, RemoveFormerRows(values));
    if (!OtherEditionRegistered(values)) Note(first, RemoveRows(RegistryScope::Shared, values));
    return first;
}

}  // namespace kelvo::server
