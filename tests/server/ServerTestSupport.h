// SPDX-License-Identifier: MIT
// What the server's tests share: where the built DLL is, a COM apartment for the test's thread,
// the six flag properties as a table, path arrays, and the six by-reference arguments of
// ShellContextMenu as a VB6 late-bound caller passes them.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "KelvoShellContext.h"

namespace kelvo::testing {

// The program identifier a client creates the class by.
inline constexpr wchar_t ProgId[] = L"KelvoShellContext.ShellContext";

// The built KelvoShellContext.dll, as a Windows path.
std::wstring ServerDllPath();

// An environment variable of the test's process; empty when it is not set.
std::wstring Environment(const wchar_t* name);

// Paths compared as Windows compares them: without regard to letter case.
std::wstring Upper(std::wstring text);

// The file of the module that holds `address`; empty when none does. With an object's v-table it
// names the DLL that serves the object.
std::wstring ModuleFileOf(const void* address);
inline const void* VtableOf(IUnknown* object) { return *reinterpret_cast<void* const*>(object); }

// DllCanUnloadNow of the loaded KelvoShellContext.dll; E_UNEXPECTED when none is loaded. With the
// process's only objects in a test, it says whether they are all gone.
HRESULT ServerCanUnloadNow();

// The version resource's file version of `dll` as a.b.c.d; empty when it has none.
std::wstring FileVersionOf(const std::wstring& dll);

// LoadRegTypeLib and QueryPathOfRegTypeLib asked for 1.0 and 1.1, as 1.0 and 1.1 clients do, and
// for 1.2, each for the neutral locale and for US English: each request gets the 1.2 library of
// this edition's syskind, loaded from `dll` (a Windows path).
void ExpectTheLibraryFromDllForEveryVersion(const std::wstring& dll);

// An activation context made from the assembly manifest that `dll` carries as its resource 1;
// INVALID_HANDLE_VALUE (with GetLastError) when it cannot be made.
HANDLE CreateContextFromDll(const std::wstring& dll);

// A single-threaded apartment for the lifetime of the object.
class Apartment {
  public:
    explicit Apartment(DWORD model = COINIT_APARTMENTTHREADED);
    ~Apartment();
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    HRESULT Result() const { return result_; }

  private:
    HRESULT result_;
};

// OLE on the calling thread for the lifetime of the object, as in a GUI host: the shell's Copy
// uses the OLE clipboard.
class OleApartment {
  public:
    OleApartment() : result_(OleInitialize(nullptr)) {}
    ~OleApartment() {
        if (SUCCEEDED(result_)) OleUninitialize();
    }
    OleApartment(const OleApartment&) = delete;
    OleApartment& operator=(const OleApartment&) = delete;
    HRESULT Result() const { return result_; }

  private:
    HRESULT result_;
};

// One of the six flag properties: its name, DISPID and v-table members.
struct FlagProperty {
    const wchar_t* name;
    DISPID dispId;
    HRESULT (STDMETHODCALLTYPE _ShellContext::*get)(VARIANT_BOOL*);
    HRESULT (STDMETHODCALLTYPE _ShellContext::*put)(VARIANT_BOOL);
};
extern const FlagProperty FlagProperties[6];

VARIANT_BOOL GetFlag(_ShellContext* object, const FlagProperty& flag);
void PutFlag(_ShellContext* object, const FlagProperty& flag, VARIANT_BOOL value);
void PutAllFlags(_ShellContext* object, VARIANT_BOOL value);

// A one-dimensional safe array of BSTRs, destroyed with the object.
class PathArray {
  public:
    PathArray(const std::vector<std::wstring>& paths, LONG lowerBound = 0);
    ~PathArray();
    PathArray(const PathArray&) = delete;
    PathArray& operator=(const PathArray&) = delete;
    SAFEARRAY*& Get() { return array_; }

  private:
    SAFEARRAY* array_ = nullptr;
};

// The arguments of ShellContextMenu, each a variable of the caller.
struct MenuCall {
    SAFEARRAY* objlb = nullptr;
    float x = 0;
    float y = 0;
    LONG hWnd = 0;
    VARIANT_BOOL intFileFolder = VARIANT_FALSE;
    VARIANT_BOOL showBurnCDDVD = VARIANT_FALSE;

    HRESULT EarlyBound(_ShellContext* object);

    // By DISPID through IDispatch::Invoke, every argument VT_BYREF to the variables above
    // (VT_ARRAY|VT_BSTR, VT_R4, VT_R4, VT_I4, VT_BOOL, VT_BOOL), last argument first.
    HRESULT LateBound(IDispatch* object, EXCEPINFO* exception, UINT* argumentError = nullptr);
};

// The description of the thread's error information, taken (and so cleared); "<none>" when the
// thread has none.
std::wstring TakeErrorDescription();

// A BSTR that frees itself.
class OwnedBstr {
  public:
    OwnedBstr() = default;
    ~OwnedBstr() { SysFreeString(text_); }
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
    BSTR* Receive() { return &text_; }
    std::wstring Text() const { return text_ ? std::wstring(text_, SysStringLen(text_)) : L""; }

  private:
    BSTR text_ = nullptr;
};

// Empties an EXCEPINFO's strings.
void ClearException(EXCEPINFO* exception);

// Shows the real menu for a new file through `object` (early-bound, the menu owned by
// TestOwnerWindow()), chooses "&Copy", and checks that CopyClick is set and that the clipboard
// holds exactly that file. The thread must have called OleInitialize.
void ExpectTheRealMenuCopiesAFile(_ShellContext* object);

}  // namespace kelvo::testing
