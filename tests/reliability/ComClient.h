// SPDX-License-Identifier: MIT
// The reliability suites' view of the component as a host sees it: the DLL registered and loaded
// by COM, ShellContext created by ProgID, and every member called either early-bound through the
// _ShellContext v-table or late-bound through IDispatch::Invoke with by-reference arguments, the
// way a Visual Basic 6 host passes them.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <array>
#include <string>
#include <vector>

#include "KelvoShellContext.h"

namespace kelvo::reliability {

using Microsoft::WRL::ComPtr;

// The built DLL's path in Windows form (KELVO_SERVER_DLL is its Unix path).
std::wstring ServerDllPath();

// Loads the built DLL, runs its DllRegisterServer and unloads it again, so that COM alone holds
// the library afterwards; S_OK or the failing HRESULT.
HRESULT RegisterServerDll();

// The DLL's DllCanUnloadNow while COM has it loaded; E_UNEXPECTED when it is not loaded.
HRESULT ServerDllCanUnloadNow();

// True while the DLL is loaded in this process.
bool ServerDllLoaded();

// A new ShellContext object through CoCreateInstance by ProgID; null (and a test failure) if not.
ComPtr<_ShellContext> CreateShellContext();

enum class Binding { Early, Late };
const char* BindingName(Binding binding);

// What a member call gave the host: the HRESULT as the host sees the error (the scode of the
// exception for a late-bound DISP_E_EXCEPTION), and the description of the error information.
struct CallOutcome {
    HRESULT result = S_OK;
    bool raisedException = false;  // late-bound: Invoke returned DISP_E_EXCEPTION
    std::wstring description;
};

// The six flags in the order of the v-table: NewTab, BurnCD, Paste, Delete, Cut, Copy.
using Flags = std::array<VARIANT_BOOL, 6>;
constexpr Flags AllFalse{};
constexpr Flags AllTrue{VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE,
                        VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE};
constexpr Flags OnlyCopy{0, 0, 0, 0, 0, VARIANT_TRUE};
constexpr Flags OnlyNewTab{VARIANT_TRUE, 0, 0, 0, 0, 0};
constexpr Flags OnlyBurnCD{0, VARIANT_TRUE, 0, 0, 0, 0};
std::string FlagsText(const Flags& flags);

// The arguments of ShellContextMenu as the host holds them; the call passes their addresses (or
// null where a test asks for a null pointer).
struct MenuArguments {
    SAFEARRAY* paths = nullptr;
    float x = 0;
    float y = 0;
    LONG hWnd = 0;
    VARIANT_BOOL intFileFolder = 0;
    VARIANT_BOOL showBurnCDDVD = 0;
    bool nullPaths = false;  // pass a null SAFEARRAY** (not a null array)
    bool nullX = false;
    bool nullY = false;
    bool nullHwnd = false;
};

// Calls the members through one binding.
class ShellContextClient {
  public:
    ShellContextClient(ComPtr<_ShellContext> object, Binding binding);

    _ShellContext* Object() const { return object_.Get(); }
    Binding binding() const { return binding_; }

    CallOutcome ShellContextMenu(MenuArguments& arguments);
    Flags ReadFlags();
    void WriteFlags(const Flags& flags);

  private:
    CallOutcome Invoke(DISPID member, WORD kind, std::vector<VARIANTARG>& reversedArguments,
                       VARIANT* result);

    ComPtr<_ShellContext> object_;
    Binding binding_;
    DISPID menuDispId_ = DISPID_UNKNOWN;
};

// A one-dimensional BSTR safe array with the given lower bound; null entries become null BSTRs.
// The strings are copied whole, embedded NULs included.
class PathArray {
  public:
    PathArray() = default;
    PathArray(const std::vector<std::wstring>& paths, LONG lowerBound = 0);
    // `count` copies of one path.
    PathArray(const std::wstring& path, ULONG count);
    // `count` elements: `path` at index 0, null BSTRs after it.
    static PathArray FirstOfNulls(const std::wstring& path, ULONG count);
    // Two dimensions, `rows` by `columns`, every element `path`.
    static PathArray TwoDimensional(const std::wstring& path, ULONG rows, ULONG columns);
    // Takes ownership of an array made elsewhere.
    void Adopt(SAFEARRAY* array);
    // Element `index` becomes a null BSTR.
    void SetNull(LONG index);
    ~PathArray();
    PathArray(PathArray&& other) noexcept : array_(other.array_) { other.array_ = nullptr; }
    PathArray& operator=(PathArray&& other) noexcept;
    PathArray(const PathArray&) = delete;
    PathArray& operator=(const PathArray&) = delete;

    SAFEARRAY* Get() const { return array_; }

  private:
    SAFEARRAY* array_ = nullptr;
};

}  // namespace kelvo::reliability
