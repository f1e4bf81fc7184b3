// SPDX-License-Identifier: MIT
// The COM face of IsolatedShellContext: each member checks the calling thread, reads what only
// the host's process can read (its window, the menu's point in screen pixels) and forwards the
// rest through the connection, which runs the request in the surrogate. The surrogate's
// ShellContext is the ordinary class: it gets no window of the host's (hWnd 0) and the point in
// screen pixels, so it shows the menu on a window of its own and never touches the host's.
#include "IsolatedShellContextObject.h"

#include <new>

#include "CommandFlags.h"
#include "Dispids.h"
#include "ErrorInfo.h"
#include "EventRelay.h"
#include "IsolatedMenuObjects.h"
#include "ShellContext.h"
#include "mArguments.h"

namespace kelvo::server {

using Microsoft::WRL::ComPtr;

namespace {

// The request members' DISPIDs.
constexpr DISPID ShowMenuId = KELVO_DISPID_SHOWMENU;
constexpr DISPID ShowFolderMenuId = KELVO_DISPID_SHOWFOLDERMENU;
constexpr DISPID GetMenuId = KELVO_DISPID_GETMENU;
constexpr DISPID GetFolderMenuId = KELVO_DISPID_GETFOLDERMENU;
constexpr DISPID InvokeVerbId = KELVO_DISPID_INVOKEVERB;
constexpr DISPID InvokeFolderVerbId = KELVO_DISPID_INVOKEFOLDERVERB;

// The arguments of a call through IDispatch, built in order and held in DISPPARAMS order (the
// last first). They borrow what they hold: the caller's VARIANTs and strings stay the caller's.
template <UINT Count>
class Arguments {
  public:
    Arguments& Add(const VARIANT& value) {
        values_[Count - 1 - added_++] = value;
        return *this;
    }
    Arguments& Add(double value) {
        VARIANT& v = Next();
        v.vt = VT_R8;
        v.dblVal = value;
        return *this;
    }
    Arguments& Add(LONG value) {
        VARIANT& v = Next();
        v.vt = VT_I4;
        v.lVal = value;
        return *this;
    }
    Arguments& Add(BSTR value) {
        VARIANT& v = Next();
        v.vt = VT_BSTR;
        v.bstrVal = value;
        return *this;
    }
    VARIANT* Values() { return values_; }

  private:
    VARIANT& Next() {
        VARIANT& v = values_[Count - 1 - added_++];
        VariantInit(&v);
        return v;
    }
    VARIANT values_[Count];
    UINT added_ = 0;
};

// The longest time limit whose milliseconds a DWORD holds with room to spare.
constexpr LONG LongestTimeout = 2147483;

// A string argument as a VARIANT that borrows it, for the Arguments that borrow what they hold.
VARIANT BorrowedString(BSTR text) {
    VARIANT borrowed;
    VariantInit(&borrowed);
    borrowed.vt = VT_BSTR;
    borrowed.bstrVal = text;
    return borrowed;
}

VARIANT NoWindow() {
    VARIANT none;
    VariantInit(&none);
    none.vt = VT_I4;
    none.lVal = 0;
    return none;
}

// The options for the surrogate: the point is now in screen pixels, unless the menu stands at
// the cursor, which the surrogate reads itself.
ShellMenuOptions OptionsForSurrogate(ShellMenuOptions options) {
    LONG forwarded = options;
    if (!(forwarded & smoAtCursor)) forwarded |= smoPixels;
    return static_cast<ShellMenuOptions>(forwarded);
}

// Whether the thread's error is the surrogate's refusal of a request while its menu is up, told
// by its description (the error information stays the thread's).
bool SaysMenuAlreadyShown() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return false;
    BSTR description = nullptr;
    info->GetDescription(&description);
    char16_t refusal[128];
    core::DescribeProblem(core::ArgumentProblem::MenuAlreadyShown, {}, refusal, 128);
    const bool refused =
        description && lstrcmpW(description, reinterpret_cast<const wchar_t*>(refusal)) == 0;
    SysFreeString(description);
    SetErrorInfo(0, info.Get());
    return refused;
}

// What ShowMenu says of paths that the 1.0 call passes over without a word: one that cannot be
// parsed (53), or paths of several folders (5). The surrogate's request takes no window, no host
// items and only known options, so its only other error 5 is a menu already up (a request from
// an event's handler), which is the caller's to hear.
bool IsPathProblem(HRESULT result) {
    if (result == static_cast<HRESULT>(core::AutomationHResult(core::ErrorNumber::FileNotFound))) {
        return true;
    }
    return result ==
               static_cast<HRESULT>(core::AutomationHResult(core::ErrorNumber::InvalidArgument)) &&
           !SaysMenuAlreadyShown();
}

}  // namespace

HRESULT IsolatedShellContextObject::Create(REFIID iid, void** object) {
    auto* made = new (std::nothrow) IsolatedShellContextObject();
    // Without its relay the object could never hear the surrogate's events.
    return HandOutNew(made, made && made->relay_, iid, object);
}

IsolatedShellContextObject::IsolatedShellContextObject()
    : relay_(new (std::nothrow) EventRelay(&parts_.events)), connection_(relay_) {}

IsolatedShellContextObject::~IsolatedShellContextObject() {
    if (relay_) {
        relay_->Detach();
        relay_->Release();
    }
}

HRESULT IsolatedShellContextObject::ReadFlag(VARIANT_BOOL* value, FlagGetter get) {
    MemberCall call(Self());
    if (!value) return E_POINTER;
    *value = VARIANT_FALSE;
    HRESULT result = connection_.CheckThread();
    if (FAILED(result) || !connection_.Remote()) return result;
    result = connection_.Read((connection_.Remote()->*get)(value));
    if (result != S_FALSE) return result;
    *value = VARIANT_FALSE;
    return S_OK;
}

HRESULT IsolatedShellContextObject::WriteFlag(VARIANT_BOOL value, FlagPutter put) {
    MemberCall call(Self());
    const HRESULT result = connection_.Begin(TimeLimit::None, false);
    if (FAILED(result)) return result;
    const unsigned made = connection_.Generation();
    return connection_.End(made, nullptr, (connection_.Remote()->*put)(value));
}

HRESULT IsolatedShellContextObject::ReadText(BSTR* value, TextGetter get) {
    MemberCall call(Self());
    if (!value) return E_POINTER;
    *value = nullptr;
    HRESULT result = connection_.CheckThread();
    if (FAILED(result)) return result;
    if (connection_.Remote()) {
        result = connection_.Read((connection_.Remote()->*get)(value));
        if (result != S_FALSE) return result;
    }
    *value = SysAllocString(L"");
    return *value ? S_OK : E_OUTOFMEMORY;
}

// Each flag: read from the remote object (False while none runs), written to it (starting one).
#define KELVO_FORWARD_FLAG(Name)                                               \
    STDMETHODIMP IsolatedShellContextObject::get_##Name(VARIANT_BOOL* value) { \
        return ReadFlag(value, &_ShellContext::get_##Name);                    \
    }                                                                          \
    STDMETHODIMP IsolatedShellContextObject::put_##Name(VARIANT_BOOL value) {  \
        return WriteFlag(value, &_ShellContext::put_##Name);                   \
    }

KELVO_SHELL_CONTEXT_FLAGS(KELVO_FORWARD_FLAG)

#undef KELVO_FORWARD_FLAG

// The 1.0 call as the surrogate's ShowMenu: the point in screen pixels, no window, the explore
// menu with the two switches as options. Its own rules stay: an empty first path ends the
// request without a word (after an empty request, which clears what the last one reported), and
// where ShowMenu refuses the later paths (one that cannot be parsed, or of another folder) the
// menu of the first path alone is shown; a first path that cannot be parsed ends it silently.
STDMETHODIMP IsolatedShellContextObject::ShellContextMenu(SAFEARRAY** objlb, float* x, float* y,
                                                          LONG* hWnd, VARIANT_BOOL* intFileFolder,
                                                          VARIANT_BOOL* ShowBurnCDDVD) {
    MemberCall call(Self());
    HRESULT result = connection_.CheckThread();
    if (FAILED(result)) return result;
    if (!x || !y || !hWnd || !intFileFolder || !ShowBurnCDDVD) return E_POINTER;
    const HWND window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(*hWnd));
    POINT point = {};
    result = WithErrorSource(ReadTwipsPlace(*x, *y, window, &point), IsolatedSource);
    if (FAILED(result)) return result;
    VARIANT paths;
    result = WithErrorSource(CopyLegacyPaths(objlb, &paths), IsolatedSource);
    if (FAILED(result)) return result;

    LONG options = smoExplore | smoPixels;
    if (core::SwitchIsOn(*intFileFolder)) options |= smoNewTab;
    if (core::SwitchIsOn(*ShowBurnCDDVD)) options |= smoBurn;
    const SAFEARRAYBOUND firstOnly = {1, 0};
    do {
        result = connection_.Begin(TimeLimit::UntilWindow, WantsEvents());
        if (FAILED(result)) break;
        Arguments<6> arguments;
        arguments.Add(paths).Add(double(point.x)).Add(double(point.y)).Add(NoWindow());
        arguments.Add(options).Add(MissingArgument());
        const unsigned made = connection_.Generation();
        result =
            connection_.End(made, window, connection_.Invoke(ShowMenuId, arguments.Values(), 6));
    } while (IsPathProblem(result) && paths.vt == (VT_ARRAY | VT_BSTR) &&
             paths.parray->rgsabound[0].cElements > 1 &&
             SUCCEEDED(SafeArrayRedim(paths.parray, const_cast<SAFEARRAYBOUND*>(&firstOnly))));
    VariantClear(&paths);
    if (IsPathProblem(result)) {
        SetErrorInfo(0, nullptr);
        return S_OK;
    }
    return result;
}

STDMETHODIMP IsolatedShellContextObject::ShowMenu(VARIANT Paths, double x, double y, VARIANT hWnd,
                                                  ShellMenuOptions Options, VARIANT HostItems) {
    return ShowAt(ShowMenuId, Paths, x, y, hWnd, Options, HostItems);
}

STDMETHODIMP IsolatedShellContextObject::ShowFolderMenu(BSTR Folder, double x, double y,
                                                        VARIANT hWnd, ShellMenuOptions Options,
                                                        VARIANT HostItems) {
    return ShowAt(ShowFolderMenuId, BorrowedString(Folder), x, y, hWnd, Options, HostItems);
}

HRESULT IsolatedShellContextObject::ShowAt(DISPID member, const VARIANT& subject, double x,
                                           double y, const VARIANT& hWnd, ShellMenuOptions options,
                                           const VARIANT& hostItems) {
    MemberCall call(Self());
    HWND window = nullptr;
    POINT point = {};
    HRESULT result = connection_.CheckThread();
    if (SUCCEEDED(result)) {
        result = WithErrorSource(
            ReadRequestPlace(x, y, hWnd, options, hostItems, &window, &point), IsolatedSource);
    }
    if (SUCCEEDED(result)) result = connection_.Begin(TimeLimit::UntilWindow, WantsEvents());
    if (FAILED(result)) return result;
    Arguments<6> arguments;
    arguments.Add(subject).Add(double(point.x)).Add(double(point.y)).Add(NoWindow());
    arguments.Add(LONG{OptionsForSurrogate(options)}).Add(hostItems);
    const unsigned made = connection_.Generation();
    return connection_.End(made, window, connection_.Invoke(member, arguments.Values(), 6));
}

STDMETHODIMP IsolatedShellContextObject::get_ChosenVerb(BSTR* value) {
    return ReadText(value, &_ShellContext2::get_ChosenVerb);
}

STDMETHODIMP IsolatedShellContextObject::get_ChosenText(BSTR* value) {
    return ReadText(value, &_ShellContext2::get_ChosenText);
}

STDMETHODIMP IsolatedShellContextObject::get_ChosenHostItem(LONG* value) {
    MemberCall call(Self());
    if (!value) return E_POINTER;
    *value = 0;
    HRESULT result = connection_.CheckThread();
    if (FAILED(result) || !connection_.Remote()) return result;
    result = connection_.Read(connection_.Remote()->get_ChosenHostItem(value));
    if (result != S_FALSE) return result;
    *value = 0;
    return S_OK;
}

// The menu as data lives in the surrogate; the host gets its face of it, whose members are
// requests on this object's connection.
STDMETHODIMP IsolatedShellContextObject::GetMenu(VARIANT Paths, ShellMenuOptions Options,
                                                 VARIANT HostItems, _ShellMenu** Menu) {
    return BuildMenu(GetMenuId, Paths, Options, HostItems, Menu);
}

STDMETHODIMP IsolatedShellContextObject::GetFolderMenu(BSTR Folder, ShellMenuOptions Options,
                                                       VARIANT HostItems, _ShellMenu** Menu) {
    return BuildMenu(GetFolderMenuId, BorrowedString(Folder), Options, HostItems, Menu);
}

HRESULT IsolatedShellContextObject::BuildMenu(DISPID member, const VARIANT& subject,
                                              ShellMenuOptions options, const VARIANT& hostItems,
                                              _ShellMenu** menu) {
    MemberCall call(Self());
    if (!menu) return E_POINTER;
    *menu = nullptr;
    HRESULT result = connection_.Begin(TimeLimit::WholeCall, false);
    if (FAILED(result)) return result;
    Arguments<3> arguments;
    arguments.Add(subject).Add(LONG{options}).Add(hostItems);
    VARIANT returned;
    VariantInit(&returned);
    const unsigned made = connection_.Generation();
    result = connection_.End(made, nullptr,
                             connection_.Invoke(member, arguments.Values(), 3, &returned));
    if (SUCCEEDED(result)) result = menuTypes_.Load();
    if (SUCCEEDED(result)) {
        result = V_VT(&returned) == VT_DISPATCH
                     ? CreateIsolatedMenuObject(V_DISPATCH(&returned),
                                                Self(),
                                                &connection_, menuTypes_, menu)
                     : E_UNEXPECTED;
    }
    VariantClear(&returned);
    return result;
}

// The commands by verb take the host's window (checked here) as the owner of nothing: a dialog
// of the command stands on its own in the surrogate.
STDMETHODIMP IsolatedShellContextObject::InvokeVerb(VARIANT Paths, BSTR Verb, VARIANT hWnd,
                                                    ShellMenuOptions Options) {
    return InvokeByVerb(InvokeVerbId, Paths, Verb, hWnd, Options);
}

STDMETHODIMP IsolatedShellContextObject::InvokeFolderVerb(BSTR Folder, BSTR Verb, VARIANT hWnd,
                                                          ShellMenuOptions Options) {
    return InvokeByVerb(InvokeFolderVerbId, BorrowedString(Folder), Verb, hWnd, Options);
}

HRESULT IsolatedShellContextObject::InvokeByVerb(DISPID member, const VARIANT& subject, BSTR verb,
                                                 const VARIANT& hWnd, ShellMenuOptions options) {
    MemberCall call(Self());
    HWND window = nullptr;
    HRESULT result = connection_.CheckThread();
    if (SUCCEEDED(result)) {
        result = WithErrorSource(ReadOptionalOwnerWindow(hWnd, &window), IsolatedSource);
    }
    if (SUCCEEDED(result)) result = connection_.Begin(TimeLimit::UntilWindow, false);
    if (FAILED(result)) return result;
    Arguments<4> arguments;
    arguments.Add(subject).Add(verb).Add(MissingArgument()).Add(LONG{options});
    const unsigned made = connection_.Generation();
    return connection_.End(made, window, connection_.Invoke(member, arguments.Values(), 4));
}

STDMETHODIMP IsolatedShellContextObject::get_Timeout(LONG* value) {
    if (!value) return E_POINTER;
    *value = connection_.timeoutSeconds;
    return S_OK;
}

STDMETHODIMP IsolatedShellContextObject::put_Timeout(LONG value) {
    MemberCall call(Self());
    if (value < 0 || value > LongestTimeout) {
        return RaiseDescribedError(
            static_cast<HRESULT>(core::AutomationHResult(core::ErrorNumber::InvalidArgument)),
            IsolatedSource, L"Timeout is from 0 (no limit) to 2147483 seconds.");
    }
    connection_.timeoutSeconds = value;
    return S_OK;
}

STDMETHODIMP IsolatedShellContextObject::get_ServerProcessId(LONG* value) {
    if (!value) return E_POINTER;
    *value = static_cast<LONG>(connection_.ServerProcessId());
    return S_OK;
}

}  // namespace kelvo::server
