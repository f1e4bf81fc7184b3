// SPDX-License-Identifier: MIT
// The COM face of ShellContext. Each member holds a reference to its own object while it runs, so
// a host that drops its last reference from inside the menu's modal loop does not pull the object
// (and with it the DLL) away under the running call.
#include "ShellContextObject.h"

#include <new>

namespace kelvo::server {

HRESULT ShellContextObject::Create(REFIID iid, void** object) {
    return HandOutNew(new (std::nothrow) ShellContextObject(), true, iid, object);
}

// Each flag member forwards to the behaviour class under a held reference.
#define KELVO_FORWARD_FLAG(Name)                                       \
    STDMETHODIMP ShellContextObject::get_##Name(VARIANT_BOOL* value) { \
        MemberCall call(Self());                                       \
        return behaviour_.get_##Name(value);                           \
    }                                                                  \
    STDMETHODIMP ShellContextObject::put_##Name(VARIANT_BOOL value) {  \
        MemberCall call(Self());                                       \
        return behaviour_.put_##Name(value);                           \
    }

KELVO_SHELL_CONTEXT_FLAGS(KELVO_FORWARD_FLAG)

#undef KELVO_FORWARD_FLAG

STDMETHODIMP ShellContextObject::ShellContextMenu(SAFEARRAY** objlb, float* x, float* y, LONG* hWnd,
                                                  VARIANT_BOOL* intFileFolder,
                                                  VARIANT_BOOL* ShowBurnCDDVD) {
    MemberCall call(Self());
    return behaviour_.ShellContextMenu(objlb, x, y, hWnd, intFileFolder, ShowBurnCDDVD,
                                       ObserverForRequest());
}

STDMETHODIMP ShellContextObject::ShowMenu(VARIANT Paths, double x, double y, VARIANT hWnd,
                                          ShellMenuOptions Options, VARIANT HostItems) {
    MemberCall call(Self());
    return behaviour_.ShowMenu(Paths, x, y, hWnd, Options, HostItems, ObserverForRequest());
}

STDMETHODIMP ShellContextObject::ShowFolderMenu(BSTR Folder, double x, double y, VARIANT hWnd,
                                                ShellMenuOptions Options, VARIANT HostItems) {
    MemberCall call(Self());
    return behaviour_.ShowFolderMenu(Folder, x, y, hWnd, Options, HostItems, ObserverForRequest());
}

STDMETHODIMP ShellContextObject::get_ChosenVerb(BSTR* value) {
    MemberCall call(Self());
    return behaviour_.get_ChosenVerb(value);
}

STDMETHODIMP ShellContextObject::get_ChosenText(BSTR* value) {
    MemberCall call(Self());
    return behaviour_.get_ChosenText(value);
}

STDMETHODIMP ShellContextObject::get_ChosenHostItem(LONG* value) {
    MemberCall call(Self());
    return behaviour_.get_ChosenHostItem(value);
}

STDMETHODIMP ShellContextObject::GetMenu(VARIANT Paths, ShellMenuOptions Options, VARIANT HostItems,
                                         _ShellMenu** Menu) {
    MemberCall call(Self());
    if (!Menu) return E_POINTER;
    *Menu = nullptr;
    BuiltMenuRef built;
    HRESULT result = behaviour_.GetMenu(Paths, Options, HostItems, &built);
    if (FAILED(result)) return result;
    result = menuTypes_.Load();
    if (FAILED(result)) return result;
    return CreateShellMenuObject(std::move(built), menuTypes_, Menu);
}

STDMETHODIMP ShellContextObject::GetFolderMenu(BSTR Folder, ShellMenuOptions Options,
                                               VARIANT HostItems, _ShellMenu** Menu) {
    MemberCall call(Self());
    if (!Menu) return E_POINTER;
    *Menu = nullptr;
    BuiltMenuRef built;
    HRESULT result = behaviour_.GetFolderMenu(Folder, Options, HostItems, &built);
    if (FAILED(result)) return result;
    result = menuTypes_.Load();
    if (FAILED(result)) return result;
    return CreateShellMenuObject(std::move(built), menuTypes_, Menu);
}

STDMETHODIMP ShellContextObject::InvokeVerb(VARIANT Paths, BSTR Verb, VARIANT hWnd,
                                            ShellMenuOptions Options) {
    MemberCall call(Self());
    return behaviour_.InvokeVerb(Paths, Verb, hWnd, Options);
}

STDMETHODIMP ShellContextObject::InvokeFolderVerb(BSTR Folder, BSTR Verb, VARIANT hWnd,
                                                  ShellMenuOptions Options) {
    MemberCall call(Self());
    return behaviour_.InvokeFolderVerb(Folder, Verb, hWnd, Options);
}

}  // namespace kelvo::server
