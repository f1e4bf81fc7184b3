// SPDX-License-Identifier: MIT
// Each member is one call of the same member of the surrogate's object, by DISPID through its
// IDispatch (so that an error's description crosses, as for the requests), inside a request of
// the connection with the time limit the member needs: the members that ask the handler (a
// submenu's items, a verb, a help text, a picture, a command) run under the limit, the plain
// reads of the menu without. What comes back as an object is wrapped in turn.
#include "IsolatedMenuObjects.h"

#include <ole2.h>
#include <olectl.h>

#include <new>

#include "CountedObject.h"
#include "Dispids.h"
#include "ErrorInfo.h"
#include "RemoteValues.h"
#include "MenuDispatch.h"
#include "mArguments.h"

namespace kelvo::server {
namespace {

using Microsoft::WRL::ComPtr;

// What the objects of one isolated menu share, counted like them.
struct MenuLink : CountedShare<MenuLink> {
    ComPtr<IUnknown> owner;  // keeps `connection` alive
    SurrogateConnection* connection = nullptr;
    unsigned generation = 0;  // the surrogate that holds the menu
    MenuTypeInfo types;
};
using MenuLinkRef = ComPtr<MenuLink>;

// The members' DISPIDs, from the IDL's own source.
namespace member {
constexpr DISPID Text = KELVO_DISPID_ITEM_TEXT;
constexpr DISPID Verb = KELVO_DISPID_ITEM_VERB;
constexpr DISPID HelpText = KELVO_DISPID_ITEM_HELPTEXT;
constexpr DISPID IsSeparator = KELVO_DISPID_ITEM_ISSEPARATOR;
constexpr DISPID Enabled = KELVO_DISPID_ITEM_ENABLED;
constexpr DISPID Checked = KELVO_DISPID_ITEM_CHECKED;
constexpr DISPID IsDefault = KELVO_DISPID_ITEM_ISDEFAULT;
constexpr DISPID OwnerDrawn = KELVO_DISPID_ITEM_OWNERDRAWN;
constexpr DISPID HostItem = KELVO_DISPID_ITEM_HOSTITEM;
constexpr DISPID HasSubmenu = KELVO_DISPID_ITEM_HASSUBMENU;
constexpr DISPID ItemItems = KELVO_DISPID_ITEM_ITEMS;
constexpr DISPID Picture = KELVO_DISPID_ITEM_PICTURE;
constexpr DISPID ItemInvoke = KELVO_DISPID_ITEM_INVOKE;
constexpr DISPID Count = KELVO_DISPID_ITEMS_COUNT;
constexpr DISPID Item = KELVO_DISPID_ITEMS_ITEM;
constexpr DISPID NewEnum = KELVO_DISPID_ITEMS_NEWENUM;
constexpr DISPID MenuItems = KELVO_DISPID_MENU_ITEMS;
constexpr DISPID MenuInvoke = KELVO_DISPID_MENU_INVOKE;
}  // namespace member

// Identifies an isolated item object behind an IUnknown.
// {2F8C4B71-93D5-4A06-B1E8-5C7D0A6E3F29}
constexpr IID IID_IsolatedMenuItemSelf = {
    0x2f8c4b71, 0x93d5, 0x4a06, {0xb1, 0xe8, 0x5c, 0x7d, 0x0a, 0x6e, 0x3f, 0x29}};

// One object of an isolated menu: its counterpart in the surrogate, called within a request.
template <class Interface, InterfaceSlot Slot>
class IsolatedPart : public MenuDispatch<Interface, Slot, MenuLink> {
  public:
    IDispatch* Remote() const { return remote_.Get(); }
    const MenuLink& Link() const { return *this->shared_.Get(); }

  protected:
    IsolatedPart(MenuLinkRef link, ComPtr<IDispatch> remote)
        : MenuDispatch<Interface, Slot, MenuLink>(std::move(link)), remote_(std::move(remote)) {}

    const MenuLinkRef& Shared() const { return this->shared_; }

    // The remote member `id` called as `flags` says, its value in `result` (which the caller
    // has initialised); the foreground given back to `hostWindow` after, when given.
    HRESULT Call(DISPID id, WORD flags, TimeLimit limit, VARIANT* result,
                 VARIANT* arguments = nullptr, UINT count = 0, HWND hostWindow = nullptr) {
        SurrogateConnection& connection = *this->shared_->connection;
        const HRESULT begun = connection.BeginOn(this->shared_->generation, limit);
        if (FAILED(begun)) return begun;
        return connection.End(
            this->shared_->generation, hostWindow,
            connection.InvokeOn(remote_.Get(), id, flags, arguments, count, result));
    }

    // A property of a plain type read as `id`.
    template <class Value>
    HRESULT ReadValue(DISPID id, TimeLimit limit, Value* value) {
        MenuMemberCall<Interface> call(this);
        if (!value) return E_POINTER;
        *value = Value();
        VARIANT returned;
        VariantInit(&returned);
        HRESULT result = Call(id, DISPATCH_PROPERTYGET, limit, &returned);
        if (SUCCEEDED(result)) result = TakeValue(returned, value);
        return result;
    }
    // A remote object read as `id`, handed out wrapped as `Wrapper`.
    template <class Wrapper, class Wrapped>
    HRESULT ReadObject(DISPID id, TimeLimit limit, VARIANT* arguments, UINT count,
                       Wrapped** object) {
        MenuMemberCall<Interface> call(this);
        if (!object) return E_POINTER;
        *object = nullptr;
        VARIANT returned;
        VariantInit(&returned);
        HRESULT result = Call(id, DISPATCH_PROPERTYGET, limit, &returned, arguments, count);
        if (SUCCEEDED(result)) result = ChangeType(returned, VT_DISPATCH);
        if (FAILED(result)) return result;
        ComPtr<IDispatch> remote = V_DISPATCH(&returned);
        VariantClear(&returned);
        if (!remote) return E_UNEXPECTED;
        return HandOut(new (std::nothrow) Wrapper(Shared(), std::move(remote)), object);
    }

  private:
    ComPtr<IDispatch> remote_;
};

class IsolatedItems;

class IsolatedItem final : public IsolatedPart<_ShellMenuItem, ItemSlot> {
  public:
    IsolatedItem(MenuLinkRef link, ComPtr<IDispatch> remote)
        : IsolatedPart(std::move(link), std::move(remote)) {}

    // Whether `unknown` is an isolated item object, and which.
    static IsolatedItem* Of(IUnknown* unknown) {
        void* self = nullptr;
        if (!unknown || FAILED(unknown->QueryInterface(IID_IsolatedMenuItemSelf, &self))) {
            return nullptr;
        }
        auto* item = static_cast<IsolatedItem*>(self);
        item->Release();  // the caller holds its own reference to the object
        return item;
    }

    STDMETHODIMP get_Text(BSTR* value) override {
        return ReadValue(member::Text, TimeLimit::None, value);
    }
    STDMETHODIMP get_Verb(BSTR* value) override {
        return ReadValue(member::Verb, TimeLimit::WholeCall, value);
    }
    STDMETHODIMP get_HelpText(BSTR* value) override {
        return ReadValue(member::HelpText, TimeLimit::WholeCall, value);
    }
    STDMETHODIMP get_IsSeparator(VARIANT_BOOL* value) override {
        return ReadValue(member::IsSeparator, TimeLimit::None, value);
    }
    STDMETHODIMP get_Enabled(VARIANT_BOOL* value) override {
        return ReadValue(member::Enabled, TimeLimit::None, value);
    }
    STDMETHODIMP get_Checked(VARIANT_BOOL* value) override {
        return ReadValue(member::Checked, TimeLimit::None, value);
    }
    STDMETHODIMP get_IsDefault(VARIANT_BOOL* value) override {
        return ReadValue(member::IsDefault, TimeLimit::None, value);
    }
    STDMETHODIMP get_OwnerDrawn(VARIANT_BOOL* value) override {
        return ReadValue(member::OwnerDrawn, TimeLimit::None, value);
    }
    STDMETHODIMP get_HostItem(LONG* value) override {
        return ReadValue(member::HostItem, TimeLimit::None, value);
    }
    STDMETHODIMP get_HasSubmenu(VARIANT_BOOL* value) override {
        return ReadValue(member::HasSubmenu, TimeLimit::None, value);
    }
    // The handler fills a submenu when it is first read.
    STDMETHODIMP get_Items(_ShellMenuItems** items) override;
    // The handler may draw the picture; its copy is made within the same request.
    STDMETHODIMP get_Picture(IPictureDisp** picture) override {
        MenuMemberCall<_ShellMenuItem> call(this);
        if (!picture) return E_POINTER;
        *picture = nullptr;
        SurrogateConnection& connection = *Link().connection;
        HRESULT result = connection.BeginOn(Link().generation, TimeLimit::WholeCall);
        if (FAILED(result)) return result;
        VARIANT returned;
        VariantInit(&returned);
        result = connection.InvokeOn(Remote(), member::Picture, DISPATCH_PROPERTYGET, nullptr, 0,
                                     &returned);
        if (SUCCEEDED(result)) result = CopyPictureHere(returned, picture);
        VariantClear(&returned);
        result = connection.End(Link().generation, nullptr, result);
        if (FAILED(result) && *picture) {
            (*picture)->Release();
            *picture = nullptr;
        }
        return result;
    }
    // The host's window is checked here and given the keyboard back after; a dialog of the
    // command stands on its own in the surrogate.
    STDMETHODIMP Invoke(VARIANT hWnd) override {
        MenuMemberCall<_ShellMenuItem> call(this);
        HWND window = nullptr;
        const HRESULT checked =
            WithErrorSource(ReadOptionalOwnerWindow(hWnd, &window), IsolatedSource);
        if (FAILED(checked)) return checked;
        VARIANT noWindow = MissingArgument();
        return Call(member::ItemInvoke, DISPATCH_METHOD, TimeLimit::UntilWindow, nullptr, &noWindow,
                    1, window);
    }

  private:
    void* Self(REFIID iid) override {
        return IsEqualIID(iid, IID_IsolatedMenuItemSelf) ? this : nullptr;
    }
};

// The items of one level from a position on, as For Each walks them: the surrogate's
// enumerator, each item it gives wrapped.
class IsolatedEnumerator final : public CountedObject<IEnumVARIANT, IID_IEnumVARIANT> {
  public:
    IsolatedEnumerator(MenuLinkRef link, ComPtr<IEnumVARIANT> remote)
        : link_(std::move(link)), remote_(std::move(remote)) {
        ObjectCreated();
    }

    STDMETHODIMP Next(ULONG wanted, VARIANT* items, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (wanted == 0) return S_OK;
        if (!items || (wanted > 1 && !fetched)) return E_POINTER;
        for (ULONG i = 0; i < wanted; ++i) VariantInit(&items[i]);
        ULONG given = 0;
        HRESULT result = Begin();
        if (SUCCEEDED(result)) result = End(remote_->Next(wanted, items, &given));
        if (FAILED(result)) return result;
        for (ULONG i = 0; i < given; ++i) {
            if (!Wrap(items[i])) {
                for (ULONG j = 0; j < given; ++j) VariantClear(&items[j]);
                return E_OUTOFMEMORY;
            }
        }
        if (fetched) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const HRESULT result = Begin();
        return FAILED(result) ? result : End(remote_->Skip(count));
    }
    STDMETHODIMP Reset() override {
        const HRESULT result = Begin();
        return FAILED(result) ? result : End(remote_->Reset());
    }
    STDMETHODIMP Clone(IEnumVARIANT** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        ComPtr<IEnumVARIANT> remoteCopy;
        HRESULT result = Begin();
        if (SUCCEEDED(result)) result = End(remote_->Clone(&remoteCopy));
        if (FAILED(result)) return result;
        *copy = new (std::nothrow) IsolatedEnumerator(link_, std::move(remoteCopy));
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

  private:
    ~IsolatedEnumerator() override { ObjectDestroyed(); }

    HRESULT Begin() {
        SetErrorInfo(0, nullptr);
        return link_->connection->BeginOn(link_->generation, TimeLimit::None);
    }
    HRESULT End(HRESULT result) {
        return link_->connection->End(link_->generation, nullptr, result);
    }
    // An item of the surrogate made an isolated item in place; false when it cannot be made.
    bool Wrap(VARIANT& item) {
        if (V_VT(&item) != VT_DISPATCH || !V_DISPATCH(&item)) return true;
        ComPtr<IDispatch> remote = V_DISPATCH(&item);
        VariantClear(&item);
        auto* wrapped = new (std::nothrow) IsolatedItem(link_, std::move(remote));
        if (!wrapped) return false;
        V_VT(&item) = VT_DISPATCH;
        V_DISPATCH(&item) = static_cast<_ShellMenuItem*>(wrapped);
        return true;
    }

    MenuLinkRef link_;
    ComPtr<IEnumVARIANT> remote_;
};

class IsolatedItems final : public IsolatedPart<_ShellMenuItems, ItemsSlot> {
  public:
    IsolatedItems(MenuLinkRef link, ComPtr<IDispatch> remote)
        : IsolatedPart(std::move(link), std::move(remote)) {}

    STDMETHODIMP get_Count(LONG* count) override {
        return ReadValue(member::Count, TimeLimit::None, count);
    }
    // The index goes as the host gave it: the surrogate's object judges it, with its errors.
    STDMETHODIMP get_Item(VARIANT index, _ShellMenuItem** item) override {
        VARIANT argument = index;
        return ReadObject<IsolatedItem>(member::Item, TimeLimit::None, &argument, 1, item);
    }
    STDMETHODIMP get__NewEnum(IUnknown** enumerator) override {
        MenuMemberCall<_ShellMenuItems> call(this);
        if (!enumerator) return E_POINTER;
        *enumerator = nullptr;
        VARIANT returned;
        VariantInit(&returned);
        HRESULT result = Call(member::NewEnum, DISPATCH_PROPERTYGET, TimeLimit::None, &returned);
        ComPtr<IEnumVARIANT> remote;
        if (SUCCEEDED(result)) {
            result = (V_VT(&returned) == VT_UNKNOWN || V_VT(&returned) == VT_DISPATCH) &&
                             V_UNKNOWN(&returned)
                         ? V_UNKNOWN(&returned)->QueryInterface(
                               IID_IEnumVARIANT, reinterpret_cast<void**>(remote.GetAddressOf()))
                         : E_UNEXPECTED;
        }
        VariantClear(&returned);
        if (FAILED(result)) return result;
        return HandOut(new (std::nothrow) IsolatedEnumerator(Shared(), std::move(remote)),
                       enumerator);
    }
};

STDMETHODIMP IsolatedItem::get_Items(_ShellMenuItems** items) {
    return ReadObject<IsolatedItems>(member::ItemItems, TimeLimit::WholeCall, nullptr, 0, items);
}

class IsolatedMenu final : public IsolatedPart<_ShellMenu, MenuSlot> {
  public:
    IsolatedMenu(MenuLinkRef link, ComPtr<IDispatch> remote)
        : IsolatedPart(std::move(link), std::move(remote)) {}

    STDMETHODIMP get_Items(_ShellMenuItems** items) override {
        return ReadObject<IsolatedItems>(member::MenuItems, TimeLimit::None, nullptr, 0, items);
    }
    // A verb goes as it is; an item of this surrogate as its counterpart there, which the
    // surrogate's menu judges (another menu's item is refused there). An item of a surrogate
    // that has gone, or of a menu in this process, is another menu's item without asking.
    STDMETHODIMP Invoke(VARIANT item, VARIANT hWnd) override {
        MenuMemberCall<_ShellMenu> call(this);
        HWND window = nullptr;
        HRESULT result = WithErrorSource(ReadOptionalOwnerWindow(hWnd, &window), IsolatedSource);
        if (FAILED(result)) return result;
        VARIANT value;
        VariantInit(&value);
        result = VariantCopyInd(&value, &item);
        if (FAILED(result)) return result;
        if ((V_VT(&value) == VT_DISPATCH || V_VT(&value) == VT_UNKNOWN) && V_UNKNOWN(&value)) {
            result = PassItem(value);
        }
        if (SUCCEEDED(result)) {
            VARIANT arguments[2] = {MissingArgument(),
                                    value};  // in DISPPARAMS order: the last first
            result = Call(member::MenuInvoke, DISPATCH_METHOD, TimeLimit::UntilWindow, nullptr,
                          arguments, 2, window);
        }
        VariantClear(&value);
        return result;
    }

  private:
    // The object argument `value` made the surrogate's item it stands for.
    HRESULT PassItem(VARIANT& value) {
        IsolatedItem* const ours = IsolatedItem::Of(V_UNKNOWN(&value));
        if (!ours) {
            ComPtr<_ShellMenuItem> foreign;
            const bool isItem = SUCCEEDED(V_UNKNOWN(&value)->QueryInterface(
                IID__ShellMenuItem, reinterpret_cast<void**>(foreign.GetAddressOf())));
            return WithErrorSource(
                RaiseArgumentError(isItem ? core::ArgumentProblem::ItemOfAnotherMenu
                                          : core::ArgumentProblem::ItemNotAnItem),
                IsolatedSource);
        }
        if (ours->Link().connection != Link().connection ||
            ours->Link().generation != Link().generation) {
            return WithErrorSource(RaiseArgumentError(core::ArgumentProblem::ItemOfAnotherMenu),
                                   IsolatedSource);
        }
        IDispatch* const remote = ours->Remote();
        remote->AddRef();
        VariantClear(&value);
        V_VT(&value) = VT_DISPATCH;
        V_DISPATCH(&value) = remote;
        return S_OK;
    }
};

}  // namespace

HRESULT CreateIsolatedMenuObject(IDispatch* remote, IUnknown* owner,
                                 SurrogateConnection* connection, const MenuTypeInfo& types,
                                 _ShellMenu** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!remote) return E_UNEXPECTED;
    MenuLinkRef link = new (std::nothrow) MenuLink();
    if (!link) return E_OUTOFMEMORY;
    link->owner = owner;
    link->connection = connection;
    link->generation = connection->Generation();
    for (int slot = 0; slot < 3; ++slot) link->types.infos[slot] = types.infos[slot];
    return HandOut(new (std::nothrow) IsolatedMenu(std::move(link), ComPtr<IDispatch>(remote)),
                   object);
}

}  // namespace kelvo::server
