// SPDX-License-Identifier: MIT
// What the tests of the 1.1 calls share: VARIANT arguments made as each kind of caller makes
// them, a ShowMenu call made early bound or late bound (by name, by value or every argument a
// Variant by reference as VBScript passes them), and the chosen command's properties.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "KelvoShellContext.h"

namespace kelvo::testing {

// A VARIANT that owns what it holds.
class Variant {
  public:
    Variant() { VariantInit(&value_); }  // VT_EMPTY
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant& other);
    Variant& operator=(const Variant&) = delete;

    static Variant String(const std::wstring& text);
    static Variant Int32(LONG value);
    static Variant Int64(LONGLONG value);
    static Variant Double(double value);
    // VT_ARRAY | VT_BSTR, one dimension from `lowerBound`.
    static Variant StringArray(const std::vector<std::wstring>& texts, LONG lowerBound);
    // VT_ARRAY | VT_VARIANT, each element a VT_BSTR.
    static Variant VariantArray(const std::vector<std::wstring>& texts, LONG lowerBound);
    static Variant Int32Array(const std::vector<LONG>& values);
    // VT_ARRAY | VT_VARIANT: a string, then a number.
    static Variant MixedArray(const std::wstring& text, LONG number);
    // An optional argument left out: VT_ERROR DISP_E_PARAMNOTFOUND.
    static Variant Missing();

    const VARIANT& Value() const { return value_; }
    VARIANT* Get() { return &value_; }

  private:
    VARIANT value_;
};

enum class CallStyle {
    EarlyBound,
    LateBound,             // by name, every argument by value
    LateBoundByReference,  // by name, every argument VT_BYREF | VT_VARIANT, as VBScript passes
};

// One call of ShowMenu; Invoke makes it and keeps the error's description.
struct ShowMenuCall {
    Variant paths;
    double x = 0;
    double y = 0;
    Variant hWnd;
    LONG options = 0;
    Variant hostItems = Variant::Missing();

    // Set by Invoke: the description of its error (IErrorInfo early bound, EXCEPINFO late
    // bound); "" after a success.
    std::wstring description = {};

    HRESULT Invoke(_ShellContext2* object, CallStyle style);
    const std::wstring& Description() const { return description; }
};

// The class of a ProgID; GUID_NULL when it is not registered.
CLSID ClassIdOf(const wchar_t* progId);

std::wstring ChosenVerb(_ShellContext2* object);
std::wstring ChosenText(_ShellContext2* object);
LONG ChosenHostItem(_ShellContext2* object);

// Handles the thread's queued messages, as a host's message loop does between requests.
void PumpThreadMessages();

// The screen's dots per inch, horizontally.
int ScreenDpi();

}  // namespace kelvo::testing
