// SPDX-License-Identifier: MIT
// ShellMenu, ShellMenuItems, ShellMenuItem and the enumerator of a level. They share one KeptMenu:
// the built menu and the type information of their interfaces, loaded once for all of them. Every
// member holds a reference to its own object while it runs, and starts with no error information
// left from an earlier call, as the class's members do.
#include "ShellMenuObjects.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <new>

#include "CountedObject.h"
#include "Dispids.h"
#include "MenuDispatch.h"
#include "ServerModule.h"
#include "ShellContext.h"
#include "mMenuData.h"

namespace kelvo::server {
namespace {

using Microsoft::WRL::ComPtr;

// What every object of one menu shares, counted like them.
struct KeptMenu : CountedShare<KeptMenu> {
    // The objects below store menu levels as bare HMENU values without owning them. Each holds the
    // share beside its handle, so an item or enumerator can outlast the ShellMenu object it came
    // from.
    BuiltMenuRef menu;
    MenuTypeInfo types;
};
using KeptMenuRef = ComPtr<KeptMenu>;

// Identifies an item object of this server behind an IUnknown (never handed across apartments:
// a proxy does not answer it).
// {6C1F3E02-5A8B-4E27-9D4A-0B7E2C9F4D11}
constexpr IID IID_KeptMenuItemSelf = {
    0x6c1f3e02, 0x5a8b, 0x4e27, {0x9d, 0x4a, 0x0b, 0x7e, 0x2c, 0x9f, 0x4d, 0x11}};

// One dual interface of a menu read in this process.
template <class Interface, InterfaceSlot Slot>
class MenuObject : public MenuDispatch<Interface, Slot, KeptMenu> {
  protected:
    explicit MenuObject(KeptMenuRef kept)
        : MenuDispatch<Interface, Slot, KeptMenu>(std::move(kept)) {}

    // Dereferences without a check. CreateShellMenuObject stores the menu in the share before it
    // makes the first object, and the other objects copy that same share. `this->` is needed
    // because shared_ lives in a base that depends on the template parameters.
    BuiltMenu& Menu() const { return *this->shared_->menu.Get(); }
    const KeptMenuRef& Kept() const { return this->shared_; }
};

// The text is copied by length, so it needs no terminator. Empty text gives an allocated BSTR of
// length 0, which keeps a null result as the sign of failed memory.
HRESULT CopyToBstr(std::u16string_view text, BSTR* value) {
    if (!value) return E_POINTER;
    *value = SysAllocStringLen(reinterpret_cast<const wchar_t*>(text.data()),
                               static_cast<UINT>(text.size()));
    return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT CopyToBool(bool fact, VARIANT_BOOL* value) {
    if (!value) return E_POINTER;
    *value = fact ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The value of a property read through its getter, as Invoke hands it back; false on failure.
template <typename Getter>
bool ReadBool(Getter get, VARIANT* result) {
    // The getter writes to a local first, and `result` is touched only after it succeeded.
    // VariantInit does not free earlier contents, so `result` must not own anything on entry.
    VARIANT_BOOL value = VARIANT_FALSE;
    if (FAILED(get(&value))) return false;
    VariantInit(result);
    V_VT(result) = VT_BOOL;
    V_BOOL(result) = value;
    return true;
}
// As ReadBool, but the VARIANT takes over the BSTR the getter allocated, and the caller frees it
// with VariantClear.
template <typename Getter>
bool ReadString(Getter get, VARIANT* result) {
    BSTR value = nullptr;
    if (FAILED(get(&value))) return false;
    VariantInit(result);
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = value;
    return true;
}

// Declared ahead because an item's get_Items makes a level object, while the level's class is
// defined further down and itself makes items.
HRESULT CreateItems(const KeptMenuRef& kept, HMENU level, _ShellMenuItems** object);

class ShellMenuItemObject final : public MenuObject<_ShellMenuItem, ItemSlot> {
  public:
    ShellMenuItemObject(KeptMenuRef kept, MenuItemAt at) : MenuObject(std::move(kept)), at_(at) {}

    // Whether `unknown` is an item object of this server, and which.
    static ShellMenuItemObject* Of(IUnknown* unknown) {
        void* self = nullptr;
        // Only ShellMenuItemObject::Self answers this private identifier, so success proves the
        // concrete type and makes the cast below valid.
        if (!unknown || FAILED(unknown->QueryInterface(IID_KeptMenuItemSelf, &self))) {
            return nullptr;
        }
        auto* item = static_cast<ShellMenuItemObject*>(self);
        item->Release();  // the caller holds its own reference to the object
        return item;
    }
    // Meant for comparing addresses: ShellMenuObject uses it to tell whether an item came from its
    // own menu.
    const BuiltMenu* MenuOf() const { return Kept()->menu.Get(); }
    MenuItemAt At() const { return at_; }

    STDMETHODIMP get_Text(BSTR* value) override {
        MenuMemberCall<_ShellMenuItem> call(this);
        return CopyToBstr(ShownItemText(at_.menu, at_.position).View(), value);
    }
    STDMETHODIMP get_Verb(BSTR* value) override {
        MenuMemberCall<_ShellMenuItem> call(this);
        // The verb is not part of the menu entry. It is asked of the menu's handler under the
        // item's command id, as is the help text.
        return CopyToBstr(CommandVerb(Menu().Handler(), Facts().commandId).View(), value);
    }
    STDMETHODIMP get_HelpText(BSTR* value) override {
        MenuMemberCall<_ShellMenuItem> call(this);
        return CopyToBstr(CommandHelpText(Menu().Handler(), Facts().commandId).View(), value);
    }
    STDMETHODIMP get_IsSeparator(VARIANT_BOOL* value) override {
        return CopyToBool(Facts().isSeparator, value);
    }
    STDMETHODIMP get_Enabled(VARIANT_BOOL* value) override {
        return CopyToBool(Facts().enabled, value);
    }
    STDMETHODIMP get_Checked(VARIANT_BOOL* value) override {
        return CopyToBool(Facts().checked, value);
    }
    STDMETHODIMP get_IsDefault(VARIANT_BOOL* value) override {
        return CopyToBool(Facts().isDefault, value);
    }
    STDMETHODIMP get_OwnerDrawn(VARIANT_BOOL* value) override {
        return CopyToBool(Facts().ownerDrawn, value);
    }
    STDMETHODIMP get_HostItem(LONG* value) override {
        if (!value) return E_POINTER;
        *value = Facts().hostItem;
        return S_OK;
    }
    STDMETHODIMP get_HasSubmenu(VARIANT_BOOL* value) override {
        // Looks only at the submenu handle in the facts and does not go through OpenItemSubmenu,
        // as get_Items does.
        return CopyToBool(Facts().submenu != nullptr, value);
    }
    STDMETHODIMP get_Items(_ShellMenuItems** items) override {
        MenuMemberCall<_ShellMenuItem> call(this);
        return CreateItems(Kept(), OpenItemSubmenu(Menu(), at_), items);
    }
    STDMETHODIMP get_Picture(IPictureDisp** picture) override {
        MenuMemberCall<_ShellMenuItem> call(this);
        return MenuItemPicture(Menu(), at_, picture);
    }
    STDMETHODIMP Invoke(VARIANT hWnd) override {
        MenuMemberCall<_ShellMenuItem> call(this);
        // The item passes true because it acts on the menu it holds itself. ShellMenuObject passes
        // the outcome of a comparison in the same place.
        return InvokeMenuItem(Menu(), at_, true, hWnd);
    }

  private:
    MenuItemFacts Facts() const { return ReadMenuItemFacts(Menu(), at_); }

    bool ReadDirectly(DISPID dispId, const DISPPARAMS& parameters, VARIANT* result) override {
        if (parameters.cArgs != 0) return false;
        const auto boolean =
            [&](HRESULT (STDMETHODCALLTYPE ShellMenuItemObject::*get)(VARIANT_BOOL*)) {
                return ReadBool([&](VARIANT_BOOL* value) { return (this->*get)(value); }, result);
            };
        const auto string = [&](HRESULT (STDMETHODCALLTYPE ShellMenuItemObject::*get)(BSTR*)) {
            return ReadString([&](BSTR* value) { return (this->*get)(value); }, result);
        };
        switch (dispId) {
            case KELVO_DISPID_ITEM_TEXT:
                return string(&ShellMenuItemObject::get_Text);
            case KELVO_DISPID_ITEM_VERB:
                return string(&ShellMenuItemObject::get_Verb);
            case KELVO_DISPID_ITEM_HELPTEXT:
                return string(&ShellMenuItemObject::get_HelpText);
            case KELVO_DISPID_ITEM_ISSEPARATOR:
                return boolean(&ShellMenuItemObject::get_IsSeparator);
            case KELVO_DISPID_ITEM_ENABLED:
                return boolean(&ShellMenuItemObject::get_Enabled);
            case KELVO_DISPID_ITEM_CHECKED:
                return boolean(&ShellMenuItemObject::get_Checked);
            case KELVO_DISPID_ITEM_ISDEFAULT:
                return boolean(&ShellMenuItemObject::get_IsDefault);
            case KELVO_DISPID_ITEM_OWNERDRAWN:
                return boolean(&ShellMenuItemObject::get_OwnerDrawn);
            case KELVO_DISPID_ITEM_HASSUBMENU:
                return boolean(&ShellMenuItemObject::get_HasSubmenu);
            default:
                return false;
        }
    }
    void* Self(REFIID iid) override {
        return IsEqualIID(iid, IID_KeptMenuItemSelf) ? this : nullptr;
    }

    MenuItemAt at_;
};

// The items of one level from a position on, as For Each walks them.
class ItemEnumerator final : public CountedObject<IEnumVARIANT, IID_IEnumVARIANT> {
  public:
    // The enumerator holds its own share of the menu, so a loop can go on after the collection it
    // came from was released.
    ItemEnumerator(KeptMenuRef kept, HMENU level, int32_t position)
        : kept_(std::move(kept)), level_(level), position_(position) {
        ObjectCreated();
    }

    STDMETHODIMP Next(ULONG wanted, VARIANT* items, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (wanted == 0) return S_OK;
        // A caller may leave out `fetched` only when it asks for one item, because the return code
        // alone then tells whether it got it.
        if (!items || (wanted > 1 && !fetched)) return E_POINTER;
        ULONG given = 0;
        // The level's count is read again at each step. With 5 items and position_ 3, a request
        // for 4 gives the items at positions 3 and 4, sets `fetched` to 2 and returns S_FALSE.
        for (; given < wanted && position_ < MenuLevelCount(level_); ++given, ++position_) {
            VariantInit(&items[given]);
            auto* item = new (std::nothrow)
                ShellMenuItemObject(kept_, MenuItemAt{level_, static_cast<UINT>(position_)});
            if (!item) {
                for (ULONG i = 0; i < given; ++i) VariantClear(&items[i]);
                return E_OUTOFMEMORY;
            }
            // No AddRef is made: the VARIANT takes over the pointer as `new` returned it, and
            // clearing the VARIANT releases the item.
            V_VT(&items[given]) = VT_DISPATCH;
            V_DISPATCH(&items[given]) = static_cast<_ShellMenuItem*>(item);
        }
        if (fetched) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // With 5 items and position_ 3, Skip(2) moves to 5 and returns S_OK, while Skip(3) stops
        // at 5 and returns S_FALSE. Testing for a negative or zero remainder first keeps the cast
        // to ULONG from turning it into a huge number.
        const int32_t remaining = MenuLevelCount(level_) - position_;
        if (remaining <= 0 || count > static_cast<ULONG>(remaining)) {
            position_ = MenuLevelCount(level_);
            return S_FALSE;
        }
        position_ += static_cast<int32_t>(count);
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        // Goes back to the start of the level, also for a clone that was made further along.
        position_ = 0;
        return S_OK;
    }
    // The copy starts at the current position and shares the menu, but from then on the two
    // advance independently.
    STDMETHODIMP Clone(IEnumVARIANT** copy) override {
        if (!copy) return E_POINTER;
        *copy = new (std::nothrow) ItemEnumerator(kept_, level_, position_);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

  private:
    ~ItemEnumerator() override { ObjectDestroyed(); }

    KeptMenuRef kept_;
    HMENU level_;
    int32_t position_;
};

class ShellMenuItemsObject final : public MenuObject<_ShellMenuItems, ItemsSlot> {
  public:
    ShellMenuItemsObject(KeptMenuRef kept, HMENU level)
        : MenuObject(std::move(kept)), level_(level) {}

    STDMETHODIMP get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = MenuLevelCount(level_);
        return S_OK;
    }
    STDMETHODIMP get_Item(VARIANT index, _ShellMenuItem** item) override {
        MenuMemberCall<_ShellMenuItems> call(this);
        if (!item) return E_POINTER;
        *item = nullptr;
        VARIANT number;
        VariantInit(&number);
        // The index is converted into a separate variable, so the caller's VARIANT stays
        // unchanged. Integers and numeric strings arrive as a double this way, and what cannot be
        // converted is a type mismatch. A VT_R8 owns nothing, so `number` needs no clearing.
        if (FAILED(VariantChangeType(&number, &index, 0, VT_R8))) {
            return RaiseAutomationError(core::ErrorNumber::TypeMismatch);
        }
        // The position is judged against the count at this moment, and only a position that passed
        // is cast to UINT for the item.
        const core::Judged<int32_t> position =
            core::PositionOfIndex(V_R8(&number), MenuLevelCount(level_));
        if (position.Failed()) return RaiseArgumentError(position.error);
        return HandOut(new (std::nothrow) ShellMenuItemObject(
                           Kept(), MenuItemAt{level_, static_cast<UINT>(position.value)}),
                       item);
    }
    STDMETHODIMP get__NewEnum(IUnknown** enumerator) override {
        // Each request makes a fresh enumerator at position 0, so nested loops over one collection
        // do not disturb each other.
        return HandOut(new (std::nothrow) ItemEnumerator(Kept(), level_, 0), enumerator);
    }

  private:
    bool ReadDirectly(DISPID dispId, const DISPPARAMS& parameters, VARIANT* result) override {
        if (dispId != KELVO_DISPID_ITEMS_ITEM || parameters.cArgs != 1) return false;
        _ShellMenuItem* item = nullptr;
        if (FAILED(get_Item(parameters.rgvarg[0], &item))) return false;
        VariantInit(result);
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = item;
        return true;
    }

    HMENU level_;  // null for an item without a submenu: no items
};

HRESULT CreateItems(const KeptMenuRef& kept, HMENU level, _ShellMenuItems** object) {
    return HandOut(new (std::nothrow) ShellMenuItemsObject(kept, level), object);
}

// The item of an Item argument: one of ours (of this menu or another), or none.
class ShellMenuObject final : public MenuObject<_ShellMenu, MenuSlot> {
  public:
    explicit ShellMenuObject(KeptMenuRef kept) : MenuObject(std::move(kept)) {}

    STDMETHODIMP get_Items(_ShellMenuItems** items) override {
        MenuMemberCall<_ShellMenu> call(this);
        return CreateItems(Kept(), Menu().Popup(), items);
    }
    STDMETHODIMP Invoke(VARIANT item, VARIANT hWnd) override {
        MenuMemberCall<_ShellMenu> call(this);
        VARIANT value;
        VariantInit(&value);
        // Scripts often pass a variable by reference; VariantCopyInd follows it to the value, so
        // the type tests below see a plain type. The copy also keeps the string or object alive if
        // the caller's variable is reassigned while the command runs.
        const HRESULT copied = VariantCopyInd(&value, &item);
        if (FAILED(copied)) return copied;
        HRESULT result;
        // A string is taken as a verb and a non-null object as an item. Anything else is refused:
        // the number 3 or an object variable set to Nothing both end as ItemNotAnItem.
        if (V_VT(&value) == VT_BSTR) {
            result = InvokeMenuVerb(Menu(), V_BSTR(&value), hWnd);
        } else if ((V_VT(&value) == VT_DISPATCH || V_VT(&value) == VT_UNKNOWN) &&
                   V_UNKNOWN(&value)) {
            result = InvokeItemObject(V_UNKNOWN(&value), hWnd);
        } else {
            result = RaiseArgumentError(core::ArgumentProblem::ItemNotAnItem);
        }
        // The branches store their result instead of returning, so the copy is released on each of
        // them.
        VariantClear(&value);
        return result;
    }

  private:
    HRESULT InvokeItemObject(IUnknown* unknown, const VARIANT& hWnd) {
        // `item` is borrowed, with no reference of its own. It stays valid because the VARIANT
        // copy in Invoke holds the object until this function has returned.
        if (ShellMenuItemObject* item = ShellMenuItemObject::Of(unknown)) {
            // An item from another menu of this process also gets here, and the comparison then
            // yields false. InvokeMenuItem is told so instead of being left to assume that the
            // position belongs to this menu.
            return InvokeMenuItem(Menu(), item->At(), item->MenuOf() == &Menu(), hWnd);
        }
        // Another apartment's proxy of an item is an item all the same, but not one of this
        // menu as this apartment holds it.
        ComPtr<_ShellMenuItem> foreign;
        if (SUCCEEDED(unknown->QueryInterface(IID__ShellMenuItem,
                                              reinterpret_cast<void**>(foreign.GetAddressOf())))) {
            return RaiseArgumentError(core::ArgumentProblem::ItemOfAnotherMenu);
        }
        return RaiseArgumentError(core::ArgumentProblem::ItemNotAnItem);
    }
};

}  // namespace

// `types` has to be loaded beforehand, as GetMenu and GetFolderMenu do; this function copies the
// slots without checking them.
HRESULT CreateShellMenuObject(BuiltMenuRef menu, const MenuTypeInfo& types, _ShellMenu** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    KeptMenuRef kept = new (std::nothrow) KeptMenu();
    if (!kept) return E_OUTOFMEMORY;
    kept->menu = std::move(menu);
    // Copying the pointers adds references, so the menu's objects keep their type information even
    // after the ShellContextObject that loaded it is gone.
    for (int slot = 0; slot < 3; ++slot) kept->types.infos[slot] = types.infos[slot];
    return HandOut(new (std::nothrow) ShellMenuObject(std::move(kept)), object);
}

}  // namespace kelvo::server
