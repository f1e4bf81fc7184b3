// SPDX-License-Identifier: MIT
// Reading the 1.1 requests' by-value arguments from their VARIANTs, as any kind of caller passes
// them: a string, a safe array of strings or of Variants (any lower bound), a script's array
// object, a window handle of any number type, by reference or not. What the arguments may be is
// the core's to judge (MenuArguments.h); this module only shows it what they are. Each reader
// raises the automation error of a mistake itself.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <cstdint>

#include "MenuArguments.h"

namespace kelvo {

// Copies of the strings of one list, owned. Paths leave empty strings out (an empty string or
// array, or one of empty strings only, is no list); host items keep them, empty, so that every
// item keeps the position the host gave it.
class StringList {
  public:
    explicit StringList(bool keepsEmpty = false) : keepsEmpty_(keepsEmpty) {}
    ~StringList();
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;

    int32_t Count() const { return count_; }
    const wchar_t* const* Texts() const { return texts_; }
    // Never null: an empty string kept is "".
    const wchar_t* Text(int32_t i) const { return texts_[i] ? texts_[i] : L""; }

    // Room for `capacity` strings; false when it cannot be had.
    bool Reserve(int32_t capacity);
    // Takes ownership of `text`; a null or empty one is left out unless the list keeps empties.
    void Add(BSTR text);

  private:
    BSTR* strings_ = nullptr;
    const wchar_t* const* texts_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    bool keepsEmpty_;
};

// Reads Paths or HostItems into `list`. S_OK, or the raised error (13 for another type, 6 or 5
// for too many strings) or a failing platform HRESULT.
HRESULT ReadStringList(const VARIANT& argument, core::StringListRole role, StringList* list);

// Reads hWnd: 0 for none, otherwise a window of this process. S_OK, or the raised error (13 for
// no number, 5 for no window of this process).
HRESULT ReadOwnerWindow(const VARIANT& argument, HWND* window);

// The same for an optional hWnd: left out (or Empty), it names none.
HRESULT ReadOptionalOwnerWindow(const VARIANT& argument, HWND* window);

}  // namespace kelvo
