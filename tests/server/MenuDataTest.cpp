// SPDX-License-Identifier: MIT
// The menu as data (GetMenu's ShellMenu, ShellMenuItems, ShellMenuItem) through the registered
// server, over the test folder's scripted handlers: an on-demand submenu asked of its handler only
// when its Items are first read, pictures copied or drawn through the handler once, each item's
// texts and states, what may and may not be invoked, and the handler kept exactly as long as any
// of the menu's objects lives, early bound and late bound.
#include <gtest/gtest.h>
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstring>
#include <string>
#include <vector>

#include "KelvoShellContext.h"
#include "ServerTestSupport.h"
#include "ShowMenuSupport.h"
#include "TestFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// Error 5 as a client sees it: "Invalid procedure call or argument".
constexpr HRESULT InvalidArgument = static_cast<HRESULT>(0x800A0005);

std::wstring ItemPath(const std::wstring& name) { return TestFolderItemPrefix + name; }

// The items of the "bitmaps" and "ondemand" scripts, by their 1-based index in the built menu
// (GetMenu without options or host items adds nothing above the handler's items).
enum BitmapsIndex : LONG {
    // The values count up from 1, so DefaultItem is 7, the same as BitmapsCount. The order is that
    // of the script: an item put into it further up shifts each index below, and BitmapsCount has
    // to follow.
    BitmapItem = 1,
    DrawnItem,
    OwnerItem,
    BitmapsSeparator,
    CheckedItem,
    DisabledItem,
    DefaultItem
};
// Two levels share this enum, so values repeat: FirstItem and MoreItem are 1 and 2 in the top
// level, SubOneItem and SubTwoItem are 1 and 2 again in the collection that More's Items gives. An
// index means something only together with the collection it is used on.
enum OnDemandIndex : LONG { FirstItem = 1, MoreItem, SubOneItem = 1, SubTwoItem };
constexpr LONG BitmapsCount = 7;

// The helpers that return a value use EXPECT, since ASSERT can only be used in functions returning
// void. A failed call is recorded and null comes back, so a test that goes on to use the result
// asserts it first where that matters.
ComPtr<_ShellMenuItems> ItemsOf(_ShellMenu* menu) {
    ComPtr<_ShellMenuItems> items;
    EXPECT_EQ(menu->get_Items(&items), S_OK);
    return items;
}

// For the "ondemand" script's More item this is no neutral read: the first call makes the handler
// fill the submenu, and the log's submenuInits and submenuFills go from 0 to 1. A test that counts
// fills has to mind where it calls this.
ComPtr<_ShellMenuItems> ItemsOf(_ShellMenuItem* item) {
    ComPtr<_ShellMenuItems> items;
    EXPECT_EQ(item->get_Items(&items), S_OK);
    return items;
}

// The index is 1-based and travels as a VARIANT. A failure names the index, because many callers
// nest this call in a longer expression where the failing part would be hard to tell.
ComPtr<_ShellMenuItem> ItemAt(_ShellMenuItems* items, LONG index) {
    ComPtr<_ShellMenuItem> item;
    EXPECT_EQ(items->get_Item(Variant::Int32(index).Value(), &item), S_OK) << "item " << index;
    return item;
}

// Starts at -1, which no collection can have as its count, so a getter that returns S_OK without
// writing is caught by the caller's comparison.
LONG CountOf(_ShellMenuItems* items) {
    LONG count = -1;
    EXPECT_EQ(items->get_Count(&count), S_OK);
    return count;
}

// Takes the getter as a pointer to member, so one helper serves Text, Verb and HelpText. The out
// parameter's type picks between the two Read overloads: BSTR* leads here, VARIANT_BOOL* to the
// one below.
std::wstring Read(_ShellMenuItem* item, HRESULT (STDMETHODCALLTYPE _ShellMenuItem::*get)(BSTR*)) {
    OwnedBstr text;
    EXPECT_EQ((item->*get)(text.Receive()), S_OK);
    return text.Text();
}

// VARIANT_TRUE is -1, not 1. A getter that wrote a C++ true would give 1, fail the check for the
// two permitted values and be read as false here.
bool Read(_ShellMenuItem* item, HRESULT (STDMETHODCALLTYPE _ShellMenuItem::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = 2;  // neither answer: a getter that writes nothing is caught
    EXPECT_EQ((item->*get)(&value), S_OK);
    EXPECT_TRUE(value == VARIANT_TRUE || value == VARIANT_FALSE) << value;
    return value == VARIANT_TRUE;
}

// S_OK with a null picture is a valid answer, for an item that has none. Callers that need a
// picture therefore assert the result themselves.
ComPtr<IPictureDisp> PictureOf(_ShellMenuItem* item) {
    ComPtr<IPictureDisp> picture;
    EXPECT_EQ(item->get_Picture(&picture), S_OK);
    return picture;
}

// COM promises equal pointers for one object only when both were asked for as IUnknown, so
// pictures are compared through this and not by their IPictureDisp pointers. Null gives null, and
// two nulls compare equal: a test has to assert that the first picture exists before the
// comparison means anything.
ComPtr<IUnknown> IdentityOf(IUnknown* object) {
    ComPtr<IUnknown> identity;
    if (object) EXPECT_EQ(object->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    return identity;
}

// The texts of a level, walked with For Each (its _NewEnum), as VB walks it.
std::vector<std::wstring> EnumeratedTexts(_ShellMenuItems* items) {
    std::vector<std::wstring> texts;
    ComPtr<IUnknown> unknown;
    ComPtr<IEnumVARIANT> enumerator;
    EXPECT_EQ(items->get__NewEnum(&unknown), S_OK);
    // The placeholder makes the caller's comparison of texts fail with a readable list, where an
    // empty one would look like an empty menu.
    if (!unknown || FAILED(unknown.As(&enumerator))) return {L"<no enumerator>"};
    for (;;) {
        // A new Variant for each round, because IEnumVARIANT::Next overwrites the element it is
        // given without clearing it: a reference left from the round before would leak and keep
        // the menu's handler alive.
        Variant element;
        ULONG fetched = 0;
        // The end of the level comes as S_FALSE with nothing fetched. A real failure stops the
        // walk too and shows as a list that is too short.
        if (enumerator->Next(1, element.Get(), &fetched) != S_OK || fetched != 1) break;
        ComPtr<_ShellMenuItem> item;
        EXPECT_EQ(element.Value().vt, VT_DISPATCH);
        // A wrong element leaves a placeholder in its position, so the texts after it still line
        // up with the expected list.
        if (element.Value().vt != VT_DISPATCH ||
            FAILED(element.Value().pdispVal->QueryInterface(IID_PPV_ARGS(&item)))) {
            texts.push_back(L"<not an item>");
            continue;
        }
        texts.push_back(Read(item.Get(), &_ShellMenuItem::get_Text));
    }
    return texts;
}

// A late-bound call by name, as VB's Object variables and scripts make it; the error's number and
// description from the EXCEPINFO.
struct LateCall {
    // The result is that of the dispatch call itself. When the called member raises an error, the
    // result is DISP_E_EXCEPTION and the member's own error number is in scode. When the name is
    // unknown, the result is the failure of GetIDsOfNames and the other fields keep their
    // defaults.
    HRESULT result = E_FAIL;
    Variant value;
    HRESULT scode = S_OK;
    std::wstring description;
};

// Works in two steps, as a late-bound client does: the name becomes a DISPID, then Invoke runs it
// with the given flags. Nothing is asserted here, so tests of refused calls can look at the
// failure themselves.
LateCall CallByName(IDispatch* object, const wchar_t* name, WORD flags,
                    const std::vector<Variant>& arguments = {}) {
    LateCall call;
    DISPID dispId = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    call.result = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispId);
    if (FAILED(call.result)) return call;
    // DISPPARAMS wants the arguments in reverse: for {a, b} the array is {b, a}. The VARIANTs are
    // plain copies that share their strings and objects with `arguments`, so they must not be
    // cleared here, and `arguments` has to live until Invoke returns.
    std::vector<VARIANT> reversed;  // borrowed, last argument first
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
        reversed.push_back(it->Value());
    DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO exception{};
    UINT argumentError = 0;
    call.result = object->Invoke(dispId, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                 call.value.Get(), &exception, &argumentError);
    // A server may put off filling the EXCEPINFO and leave a function for it instead. It has to
    // run before scode and the description are read, or both could still be empty.
    if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
    call.scode = exception.scode;
    if (exception.bstrDescription) call.description = exception.bstrDescription;
    // The caller of Invoke owns the strings in the EXCEPINFO, which is why the description was
    // copied into a std::wstring before this.
    ClearException(&exception);
    return call;
}

// The object a late-bound property gives (VT_DISPATCH); null for Nothing.
ComPtr<IDispatch> ObjectByName(IDispatch* object, const wchar_t* name,
                               const std::vector<Variant>& arguments = {}) {
    LateCall call = CallByName(object, name, DISPATCH_PROPERTYGET, arguments);
    EXPECT_EQ(call.result, S_OK) << name;
    EXPECT_EQ(call.value.Value().vt, VT_DISPATCH) << name;
    if (call.value.Value().vt != VT_DISPATCH) return {};
    // Constructing a ComPtr from a raw pointer adds a reference, so the returned object stays
    // alive when `call` and the value in it go at the end of this function. A null pdispVal gives
    // a null ComPtr.
    return ComPtr<IDispatch>(call.value.Value().pdispVal);
}

// A picture's facts: its kind, its size in pixels (from HIMETRIC at the screen's dpi) and the
// pixels of its bitmap, read back as 32-bit 0x00RRGGBB values.
struct PictureFacts {
    // The defaults are the values of a failed read: no kind, sizes of 0 by 0 and no pixels.
    // ReadPicture returns them as they stand after recording the failure.
    SHORT type = PICTYPE_UNINITIALIZED;
    SIZE size{};
    SIZE bitmapSize{};
    std::vector<DWORD> pixels;

    // How many pixels are not `colour`.
    size_t PixelsOtherThan(COLORREF colour) const {
        // A COLORREF holds its bytes as 0x00BBGGRR, a 32-bit DIB pixel as 0x00RRGGBB, so red and
        // blue change places. RGB(10, 20, 30) is the COLORREF 0x001E140A and becomes 0x000A141E
        // here.
        const DWORD wanted =
            (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
        size_t other = 0;
        // The top byte is masked off because it carries no colour in a BI_RGB bitmap and may hold
        // anything. With no pixels the answer is 0, so a result of 0 says something only together
        // with the size checks or the failures ReadPicture records.
        for (DWORD pixel : pixels) other += (pixel & 0x00FFFFFF) != wanted;
        return other;
    }
};

// Gathers the facts in stages and stops at the first one that leaves nothing to read, with a
// recorded failure, so a test can go on comparing without checking for an error value.
PictureFacts ReadPicture(IPictureDisp* shown) {
    PictureFacts facts;
    ComPtr<IPicture> picture;
    if (!shown || FAILED(shown->QueryInterface(IID_PPV_ARGS(&picture)))) {
        ADD_FAILURE() << "no IPicture";
        return facts;
    }
    EXPECT_EQ(picture->get_Type(&facts.type), S_OK);
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    EXPECT_EQ(picture->get_Width(&width), S_OK);
    EXPECT_EQ(picture->get_Height(&height), S_OK);
    const int dpi = ScreenDpi();
    // HIMETRIC counts hundredths of a millimetre, 2540 to the inch. At 96 dpi a picture of 16
    // pixels is 423 units wide, and 423 * 96 / 2540 is 15.99. MulDiv rounds that to 16, where
    // integer division would give 15.
    facts.size = {MulDiv(width, dpi, 2540), MulDiv(height, dpi, 2540)};

    OLE_HANDLE handle = 0;
    // The handle stays the picture's: it is not deleted here, and it is valid only while the
    // picture lives, which `picture` ensures until the pixels are copied.
    EXPECT_EQ(picture->get_Handle(&handle), S_OK);
    // A GDI handle is 32-bit significant; it comes back sign-extended.
    const auto bitmap = reinterpret_cast<HBITMAP>(static_cast<LONG_PTR>(static_cast<LONG>(handle)));
    BITMAP format{};
    // GetObjectW returns the number of bytes it wrote. Any other number than the size of a BITMAP
    // means the handle is dead or of another kind, and `format` must not be used.
    if (GetObjectW(bitmap, sizeof format, &format) != sizeof format) {
        ADD_FAILURE() << "the picture's handle is no bitmap";
        return facts;
    }
    facts.bitmapSize = {format.bmWidth, format.bmHeight};
    BITMAPINFO wanted{};
    wanted.bmiHeader.biSize = sizeof wanted.bmiHeader;
    wanted.bmiHeader.biWidth = format.bmWidth;
    // A negative height asks for the rows from top to bottom, so the first pixel is the top left
    // one. With a positive height GetDIBits gives the bottom row first.
    wanted.bmiHeader.biHeight = -format.bmHeight;
    wanted.bmiHeader.biPlanes = 1;
    wanted.bmiHeader.biBitCount = 32;
    wanted.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel the rows need no padding, so width times height DWORDs is exactly what
    // GetDIBits writes: 256 for a bitmap of 16 by 16.
    facts.pixels.resize(static_cast<size_t>(format.bmWidth) * format.bmHeight);
    HDC screen = GetDC(nullptr);
    const int lines = GetDIBits(screen, bitmap, 0, static_cast<UINT>(format.bmHeight),
                                facts.pixels.data(), &wanted, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(lines, format.bmHeight) << "the bitmap's pixels could not be read";
    return facts;
}

// Every test gets a new context object and a reset log, and ends with the check that as many
// handlers were released as were made. The tests hold their menus in locals, so those are gone
// before TearDown compares the counts.
class MenuDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ole_.Result(), S_OK);
        ASSERT_EQ(CoCreateInstance(ClassIdOf(ProgId), nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&object_)),
                  S_OK);
        ASSERT_TRUE(ResetTestFolderLog()) << "KelvoTestFolder.dll is not registered or loads not";
        // Tests that loop over cases reset the log again and go on reading through this pointer,
        // so they rely on ResetTestFolderLog clearing the log in place and not making another.
        log_ = LoadedTestFolderLog();
    }
    // Whatever a test made and let go, no handler outlives it.
    void TearDown() override {
        // object_ is still alive at this point, so equal counts also show that the context object
        // itself holds no handler, even after an item was chosen. The null check is needed because
        // TearDown runs too when an assertion in SetUp failed before log_ was set.
        if (log_) EXPECT_EQ(log_->handlersReleased, log_->handlersMade) << "a handler was kept";
    }

    // Gives null after recording a failure, with the component's error description in the message.
    // Tests assert the menu before they use it.
    ComPtr<_ShellMenu> GetMenu(const wchar_t* name) {
        ComPtr<_ShellMenu> menu;
        EXPECT_EQ(object_->GetMenu(Variant::String(ItemPath(name)).Value(), smoNone,
                                   Variant::Missing().Value(), &menu),
                  S_OK)
            << TakeErrorDescription();
        return menu;
    }

    // The item at `index` of the menu's top level.
    ComPtr<_ShellMenuItem> TopItem(_ShellMenu* menu, LONG index) {
        // Asks for the collection and the item anew on every call. Tests use this to reach one
        // position through a second request and see whether state is kept by the menu or by the
        // item object.
        return ItemAt(ItemsOf(menu).Get(), index);
    }

    // Members are destroyed in reverse order, so object_ lets go of its COM object while ole_
    // still exists. Moving ole_ below object_ would turn that round.
    OleApartment ole_;
    ComPtr<_ShellContext3> object_;
    TestFolderLog* log_ = nullptr;
};

// --- The on-demand submenu ---

TEST_F(MenuDataTest, AnOnDemandSubmenuIsAskedOfItsHandlerOnItsFirstReadAndOnlyThen) {
    ComPtr<_ShellMenu> menu = GetMenu(L"ondemand");
    ASSERT_TRUE(menu);
    ComPtr<_ShellMenuItems> top = ItemsOf(menu.Get());
    ASSERT_EQ(CountOf(top.Get()), 2);
    ComPtr<_ShellMenuItem> more = ItemAt(top.Get(), MoreItem);
    EXPECT_EQ(Read(more.Get(), &_ShellMenuItem::get_Text), L"&More");
    EXPECT_TRUE(Read(more.Get(), &_ShellMenuItem::get_HasSubmenu));
    // The negative case matters as much as the one above it: a HasSubmenu that answered yes for
    // each item would pass with More alone.
    EXPECT_FALSE(Read(ItemAt(top.Get(), FirstItem).Get(), &_ShellMenuItem::get_HasSubmenu));
    EXPECT_EQ(EnumeratedTexts(top.Get()), (std::vector<std::wstring>{L"&First", L"&More"}));
    // These zeros come after Count, Item, Text, HasSubmenu and a whole enumeration, and so show
    // that none of those opens the submenu.
    EXPECT_EQ(log_->submenuInits, 0) << "nothing is asked before Items is read";
    EXPECT_EQ(log_->submenuFills, 0);

    // Before it was read, the submenu's verbs are no verbs of the menu.
    EXPECT_EQ(menu->Invoke(Variant::String(L"subtwo").Value(), Variant::Missing().Value()),
              InvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), L"No item of this menu has the verb: subtwo");
    EXPECT_EQ(log_->submenuFills, 0) << "a verb does not open submenus";
    EXPECT_EQ(log_->invocationCount, 0);

    // This read is the turning point of the test: the counts were 0 up to here, become 1 now, and
    // have to be 1 still at the end after all the other ways in.
    ComPtr<_ShellMenuItems> submenu = ItemsOf(more.Get());
    EXPECT_EQ(log_->submenuInits, 1);
    EXPECT_EQ(log_->submenuFills, 1);
    ASSERT_EQ(CountOf(submenu.Get()), 2);
    const struct {
        LONG index;
        const wchar_t* text;
        const wchar_t* verb;
    } subItems[] = {{SubOneItem, L"Sub &One", L"subone"}, {SubTwoItem, L"Sub &Two", L"subtwo"}};
    for (const auto& c : subItems) {
        ComPtr<_ShellMenuItem> item = ItemAt(submenu.Get(), c.index);
        EXPECT_EQ(Read(item.Get(), &_ShellMenuItem::get_Text), c.text);
        EXPECT_EQ(Read(item.Get(), &_ShellMenuItem::get_Verb), c.verb);
        EXPECT_FALSE(Read(item.Get(), &_ShellMenuItem::get_HasSubmenu));
    }

    // Every other way to the same submenu finds it filled: the same item again, another item
    // object of the same position, For Each, and a late-bound walk.
    EXPECT_EQ(CountOf(ItemsOf(more.Get()).Get()), 2);
    // A second request for the same position. If an item object kept the filled state to itself,
    // this one would ask the handler again and the final count would be 2.
    ComPtr<_ShellMenuItem> moreAgain = TopItem(menu.Get(), MoreItem);
    EXPECT_EQ(EnumeratedTexts(ItemsOf(moreAgain.Get()).Get()),
              (std::vector<std::wstring>{L"Sub &One", L"Sub &Two"}));
    {
        ComPtr<IUnknown> unknown;
        ComPtr<IEnumVARIANT> enumerator;
        ASSERT_EQ(top->get__NewEnum(&unknown), S_OK);
        ASSERT_EQ(unknown.As(&enumerator), S_OK);
        std::vector<std::wstring> walked;
        // One Variant serves the whole walk here, so the loop's step clears it before Next writes
        // to it again. The fetched count may be null because a single element is asked for.
        for (Variant element; enumerator->Next(1, element.Get(), nullptr) == S_OK;
             VariantClear(element.Get())) {
            ComPtr<_ShellMenuItem> item;
            ASSERT_EQ(element.Value().pdispVal->QueryInterface(IID_PPV_ARGS(&item)), S_OK);
            // Only More passes this test, so the walk collects the two texts of the submenu and
            // not those of the top level.
            if (Read(item.Get(), &_ShellMenuItem::get_HasSubmenu)) {
                for (const std::wstring& text : EnumeratedTexts(ItemsOf(item.Get()).Get())) {
                    walked.push_back(text);
                }
            }
        }
        EXPECT_EQ(walked, (std::vector<std::wstring>{L"Sub &One", L"Sub &Two"}));
    }
    {
        ComPtr<IDispatch> lateMenu;
        ASSERT_EQ(menu.As(&lateMenu), S_OK);
        ComPtr<IDispatch> lateTop = ObjectByName(lateMenu.Get(), L"Items");
        ASSERT_TRUE(lateTop);
        ComPtr<IDispatch> lateMore = ObjectByName(lateTop.Get(), L"Item", {Variant::Int32(2)});
        ASSERT_TRUE(lateMore);
        ComPtr<IDispatch> lateSub = ObjectByName(lateMore.Get(), L"Items");
        ASSERT_TRUE(lateSub);
        LateCall count = CallByName(lateSub.Get(), L"Count", DISPATCH_PROPERTYGET);
        EXPECT_EQ(count.result, S_OK);
        EXPECT_EQ(count.value.Value().vt, VT_I4);
        EXPECT_EQ(count.value.Value().lVal, 2);
        // The index is a Double here and was an Int32 one level up: a late-bound client may pass a
        // number in either type, and both have to find the item.
        ComPtr<IDispatch> lateTwo = ObjectByName(lateSub.Get(), L"Item", {Variant::Double(2)});
        ASSERT_TRUE(lateTwo);
        LateCall text = CallByName(lateTwo.Get(), L"Text", DISPATCH_PROPERTYGET);
        EXPECT_EQ(text.value.Value().vt, VT_BSTR);
        if (text.value.Value().vt == VT_BSTR) {
            EXPECT_EQ(std::wstring(text.value.Value().bstrVal), L"Sub &Two");
        }
    }
    EXPECT_EQ(log_->submenuInits, 1) << "the submenu is told of once";
    EXPECT_EQ(log_->submenuFills, 1);
    EXPECT_EQ(log_->invocationCount, 0) << "reading invokes nothing";
}

TEST_F(MenuDataTest, ASubmenusItemIsInvokedThroughItsItemOrItsVerbOnceRead) {
    // Each case: how the submenu's item is invoked once the submenu was read.
    enum class Way { ItsItem, ItsItemLateBound, TheMenuGivenItsItem, TheMenuGivenItsVerb };
    // An index of 0 means the case has no item and goes by its verb alone. The verb "SubOne"
    // against the recorded "subone" shows that the menu's lookup ignores case, and that the
    // handler still gets its own item.
    const struct {
        const char* name;
        Way way;
        LONG index;
        const wchar_t* verb;  // for TheMenuGivenItsVerb, in the case the host writes it
        const char* recordedVerb;
        LONG offset;
        const wchar_t* text;
    } cases[] = {
        {"Sub &Two's Invoke", Way::ItsItem, SubTwoItem, nullptr, "subtwo", 2, L"Sub &Two"},
        {"Sub &Two's Invoke, late bound", Way::ItsItemLateBound, SubTwoItem, nullptr, "subtwo", 2,
         L"Sub &Two"},
        {"ShellMenu.Invoke given Sub &One", Way::TheMenuGivenItsItem, SubOneItem, nullptr, "subone",
         1, L"Sub &One"},
        {"ShellMenu.Invoke(\"subtwo\")", Way::TheMenuGivenItsVerb, 0, L"subtwo", "subtwo", 2,
         L"Sub &Two"},
        {"ShellMenu.Invoke(\"SubOne\")", Way::TheMenuGivenItsVerb, 0, L"SubOne", "subone", 1,
         L"Sub &One"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the counts for each case. Without it the second case would find an
        // invocationCount of 2, and invocations[0] would still be the first case's record.
        ASSERT_TRUE(ResetTestFolderLog());
        {
            // This block ends the life of the menu, the submenu, the item and the argument before
            // the released count is read below.
            ComPtr<_ShellMenu> menu = GetMenu(L"ondemand");
            ASSERT_TRUE(menu);
            ComPtr<_ShellMenuItems> submenu = ItemsOf(TopItem(menu.Get(), MoreItem).Get());
            ASSERT_EQ(CountOf(submenu.Get()), 2);
            ComPtr<_ShellMenuItem> item;
            if (c.index) item = ItemAt(submenu.Get(), c.index);
            Variant asArgument;
            if (item) {
                // The type is set first, then CopyTo stores the pointer and adds a reference for
                // the argument. The argument is thus one more holder of the menu until the block
                // ends.
                asArgument.Get()->vt = VT_DISPATCH;
                item.CopyTo(&asArgument.Get()->pdispVal);
            }
            switch (c.way) {
                case Way::ItsItem:
                    EXPECT_EQ(item->Invoke(Variant::Missing().Value()), S_OK)
                        << TakeErrorDescription();
                    break;
                case Way::ItsItemLateBound: {
                    ComPtr<IDispatch> late;
                    ASSERT_EQ(item.As(&late), S_OK);
                    LateCall call = CallByName(late.Get(), L"Invoke", DISPATCH_METHOD);
                    EXPECT_EQ(call.result, S_OK) << call.description;
                    break;
                }
                case Way::TheMenuGivenItsItem:
                    EXPECT_EQ(menu->Invoke(asArgument.Value(), Variant::Missing().Value()), S_OK)
                        << TakeErrorDescription();
                    break;
                case Way::TheMenuGivenItsVerb:
                    EXPECT_EQ(
                        menu->Invoke(Variant::String(c.verb).Value(), Variant::Missing().Value()),
                        S_OK)
                        << TakeErrorDescription();
                    break;
            }
            // An ASSERT, because the record read next exists only if the handler was reached.
            ASSERT_EQ(log_->invocationCount, 1) << "the handler was reached once";
            const TestFolderInvocation& record = log_->invocations[0];
            EXPECT_EQ(std::wstring(record.items), L"ondemand");
            EXPECT_STREQ(record.verb, c.recordedVerb);
            EXPECT_EQ(record.offset, c.offset);
            EXPECT_EQ(record.byString, 0) << "the component invokes by offset";
            // Widens character by character, which is right for ASCII verbs such as these and for
            // no others.
            const std::wstring verb(c.recordedVerb, c.recordedVerb + strlen(c.recordedVerb));
            // The choice is read from the context object and not from the menu: an invocation
            // through a menu item has to be reported there, whichever of the four ways it took.
            EXPECT_EQ(ChosenVerb(object_.Get()), verb);
            EXPECT_EQ(ChosenText(object_.Get()), c.text);
            EXPECT_EQ(ChosenHostItem(object_.Get()), 0);
            EXPECT_EQ(log_->submenuFills, 1);
        }
        // One menu was made since the reset, so one release is expected. It must have happened
        // although object_ is still held and reports the choice.
        EXPECT_EQ(log_->handlersReleased, 1);
    }
}

// --- What cannot be invoked ---

TEST_F(MenuDataTest, ItemsThatCannotBeChosenAreRefusedWithErrorFiveAndReachNoHandler) {
    // Each case: the menu of `script`, the item at `index` (of that menu, or of a second menu of
    // `otherScript`), how it is invoked, and the description of error 5.
    enum class Way { ItsItem, TheMenuGivenTheItem, TheMenuGivenItsVerb };
    // Both items taken from another menu are enabled ones, so the refusal can only come from where
    // they belong. The case with two menus of the same script shows that an equal item at an equal
    // position is not enough: it has to be an item of this very menu.
    const struct {
        const char* name;
        const wchar_t* script;
        const wchar_t* otherScript;  // null: the item is the menu's own
        LONG index;                  // 0: the verb alone
        Way way;
        const wchar_t* verb;
        const wchar_t* description;
    } cases[] = {
        {"the submenu's own item", L"ondemand", nullptr, MoreItem, Way::ItsItem, nullptr,
         L"A submenu cannot be invoked: invoke one of its items"},
        {"the submenu's own item given to the menu", L"ondemand", nullptr, MoreItem,
         Way::TheMenuGivenTheItem, nullptr,
         L"A submenu cannot be invoked: invoke one of its items"},
        {"a separator", L"bitmaps", nullptr, BitmapsSeparator, Way::ItsItem, nullptr,
         L"A separator cannot be invoked"},
        {"the disabled item", L"bitmaps", nullptr, DisabledItem, Way::ItsItem, nullptr,
         L"The item is disabled: &Disabled"},
        {"the disabled item given to the menu", L"bitmaps", nullptr, DisabledItem,
         Way::TheMenuGivenTheItem, nullptr, L"The item is disabled: &Disabled"},
        {"the disabled item by its verb", L"bitmaps", nullptr, 0, Way::TheMenuGivenItsVerb,
         L"disabled", L"The item is disabled: &Disabled"},
        {"an enabled item of another menu of the same items", L"bitmaps", L"bitmaps", CheckedItem,
         Way::TheMenuGivenTheItem, nullptr, L"The item belongs to another menu"},
        {"an item of another menu of other items", L"bitmaps", L"ondemand", FirstItem,
         Way::TheMenuGivenTheItem, nullptr, L"The item belongs to another menu"},
        {"a verb no item has", L"bitmaps", nullptr, 0, Way::TheMenuGivenItsVerb, L"first",
         L"No item of this menu has the verb: first"},
    };
    for (const auto& c : cases) {
        // Nine cases, each early and late bound, make 18 runs. Each run resets the log and builds
        // its own menus, so a wrongly accepted item shows in the run that let it through.
        for (const bool lateBound : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lateBound ? ", late bound" : ", early bound"));
            ASSERT_TRUE(ResetTestFolderLog());
            ComPtr<_ShellMenu> menu = GetMenu(c.script);
            // The second menu is held until the end of the run, so its item is refused while its
            // own menu is still alive.
            ComPtr<_ShellMenu> other =
                c.otherScript ? GetMenu(c.otherScript) : ComPtr<_ShellMenu>();
            ASSERT_TRUE(menu);
            ComPtr<_ShellMenuItem> item;
            if (c.index) item = TopItem((c.otherScript ? other : menu).Get(), c.index);
            // Holds the verb, or starts empty and takes the item below. When the item's own Invoke
            // is called, the argument is filled but not passed.
            Variant argument = c.verb ? Variant::String(c.verb) : Variant();
            if (item) {
                argument.Get()->vt = VT_DISPATCH;
                item.CopyTo(&argument.Get()->pdispVal);
            }

            HRESULT result = E_FAIL;
            std::wstring description;
            if (!lateBound) {
                result = c.way == Way::ItsItem
                             ? item->Invoke(Variant::Missing().Value())
                             : menu->Invoke(argument.Value(), Variant::Missing().Value());
                // Read straight after the call, since the description belongs to the thread and a
                // later COM call could replace it.
                description = TakeErrorDescription();
            } else {
                ComPtr<IDispatch> target;
                if (c.way == Way::ItsItem) {
                    ASSERT_EQ(item.As(&target), S_OK);
                } else {
                    ASSERT_EQ(menu.As(&target), S_OK);
                }
                LateCall call =
                    c.way == Way::ItsItem
                        ? CallByName(target.Get(), L"Invoke", DISPATCH_METHOD)
                        : CallByName(target.Get(), L"Invoke", DISPATCH_METHOD, {argument});
                // The same refusal takes another form late bound: Invoke reports DISP_E_EXCEPTION,
                // and the number and text that the early-bound call gives directly are in the
                // exception. Copying them into the same two variables lets both forms share the
                // checks below.
                EXPECT_EQ(call.result, DISP_E_EXCEPTION);
                result = call.scode;
                description = call.description;
            }
            EXPECT_EQ(result, InvalidArgument);
            EXPECT_EQ(description, c.description);
            EXPECT_EQ(log_->invocationCount, 0) << "nothing reached the handler";
        }
    }
}

// --- Texts and states ---

// An item's yes-or-no properties, by name: each a bit of a set.
enum ItemState : unsigned {
    // Each value is its own power of two, so a set is a sum: Enabled | OwnerDrawn is 2 + 16 = 18.
    // A new state needs the next free bit and a row in ItemStates, or it is neither read nor
    // named.
    IsSeparator = 1,
    Enabled = 2,
    Checked = 4,
    IsDefault = 8,
    OwnerDrawn = 16,
    HasSubmenu = 32
};
// One table drives both readings: the getter serves the early-bound one, and the name is the
// property asked for through IDispatch as well as the word shown in a failure.
const struct {
    const wchar_t* name;
    ItemState bit;
    HRESULT (STDMETHODCALLTYPE _ShellMenuItem::*get)(VARIANT_BOOL*);
} ItemStates[] = {
    {L"IsSeparator", IsSeparator, &_ShellMenuItem::get_IsSeparator},
    {L"Enabled", Enabled, &_ShellMenuItem::get_Enabled},
    {L"Checked", Checked, &_ShellMenuItem::get_Checked},
    {L"IsDefault", IsDefault, &_ShellMenuItem::get_IsDefault},
    {L"OwnerDrawn", OwnerDrawn, &_ShellMenuItem::get_OwnerDrawn},
    {L"HasSubmenu", HasSubmenu, &_ShellMenuItem::get_HasSubmenu},
};

// The names of the states in a set, joined by '|', for a readable failure.
std::wstring StateNames(unsigned states) {
    std::wstring names;
    for (const auto& state : ItemStates) {
        // Names come in the table's order, so equal sets give equal strings: 18 becomes
        // "Enabled|OwnerDrawn". A bit without a row in the table is left out, and two sets that
        // differ in nothing else would look the same.
        if (!(states & state.bit)) continue;
        if (!names.empty()) names += L"|";
        names += state.name;
    }
    return names.empty() ? L"none" : names;
}

TEST_F(MenuDataTest, EachItemReportsItsTextVerbHelpTextAndStatesEarlyAndLateBound) {
    // Some rows are not what one might expect: a separator counts as enabled, an owner-drawn item
    // has an empty text but keeps its verb and help text, and the disabled item has no state set
    // at all.
    const struct {
        const wchar_t* script;
        LONG index;
        LONG subIndex;  // 0: the top level's item; else the item of its submenu
        const wchar_t* text;
        const wchar_t* verb;
        const wchar_t* helpText;
        unsigned states;
    } cases[] = {
        {L"bitmaps", BitmapItem, 0, L"&Bitmap", L"bitmap", L"Help for bitmap", Enabled},
        {L"bitmaps", DrawnItem, 0, L"&Drawn", L"drawn", L"Help for drawn", Enabled},
        // An owner-drawn item shows no text of the menu's: the handler draws it.
        {L"bitmaps", OwnerItem, 0, L"", L"ownerdrawn", L"Help for ownerdrawn",
         Enabled | OwnerDrawn},
        {L"bitmaps", BitmapsSeparator, 0, L"", L"", L"", IsSeparator | Enabled},
        {L"bitmaps", CheckedItem, 0, L"&Checked", L"checked", L"Help for checked",
         Enabled | Checked},
        {L"bitmaps", DisabledItem, 0, L"&Disabled", L"disabled", L"Help for disabled", 0},
        {L"bitmaps", DefaultItem, 0, L"&Default", L"default", L"Help for default",
         Enabled | IsDefault},
        {L"ondemand", FirstItem, 0, L"&First", L"first", L"Help for first", Enabled},
        // A submenu's own item is no command: no verb, no help text.
        {L"ondemand", MoreItem, 0, L"&More", L"", L"", Enabled | HasSubmenu},
        {L"ondemand", MoreItem, SubTwoItem, L"Sub &Two", L"subtwo", L"Help for subtwo", Enabled},
    };
    // What one way of reading found.
    struct Reading {
        std::wstring text, verb, helpText;
        unsigned states = 0;
        // Not 0, which is the expected answer, so a HostItem that could not be read is not taken
        // for a correct one.
        LONG hostItem = -1;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::string(c.script, c.script + lstrlenW(c.script))
                                          << " item " << c.index << "." << c.subIndex);
        ComPtr<_ShellMenu> menu = GetMenu(c.script);
        ASSERT_TRUE(menu);
        ComPtr<_ShellMenuItem> item = TopItem(menu.Get(), c.index);
        // For the row with a subIndex this opens the on-demand submenu and replaces More with the
        // item inside it. The rows with 0 keep the item of the top level.
        if (c.subIndex) item = ItemAt(ItemsOf(item.Get()).Get(), c.subIndex);
        ASSERT_TRUE(item);

        Reading early;
        early.text = Read(item.Get(), &_ShellMenuItem::get_Text);
        early.verb = Read(item.Get(), &_ShellMenuItem::get_Verb);
        early.helpText = Read(item.Get(), &_ShellMenuItem::get_HelpText);
        for (const auto& state : ItemStates) {
            if (Read(item.Get(), state.get)) early.states |= state.bit;
        }
        EXPECT_EQ(item->get_HostItem(&early.hostItem), S_OK);

        // The same through IDispatch, by name, as a late-bound client reads it.
        ComPtr<IDispatch> late;
        ASSERT_EQ(item.As(&late), S_OK);
        // A failed call needs no check of its own: it leaves no string in the value, so the type
        // check reports it under the property's name, and the placeholder then differs from the
        // expected text.
        auto lateText = [&](const wchar_t* name) {
            LateCall call = CallByName(late.Get(), name, DISPATCH_PROPERTYGET);
            EXPECT_EQ(call.value.Value().vt, VT_BSTR) << name;
            return call.value.Value().vt == VT_BSTR ? std::wstring(call.value.Value().bstrVal)
                                                    : L"<not a string>";
        };
        Reading lateReading;
        lateReading.text = lateText(L"Text");
        lateReading.verb = lateText(L"Verb");
        lateReading.helpText = lateText(L"HelpText");
        for (const auto& state : ItemStates) {
            LateCall call = CallByName(late.Get(), state.name, DISPATCH_PROPERTYGET);
            EXPECT_EQ(call.value.Value().vt, VT_BOOL) << state.name;
            // Compares with VARIANT_TRUE itself, so a property that gave 1 for true would count as
            // not set and show in the comparison of the states.
            if (call.value.Value().vt == VT_BOOL && call.value.Value().boolVal == VARIANT_TRUE) {
                lateReading.states |= state.bit;
            }
        }
        LateCall hostItem = CallByName(late.Get(), L"HostItem", DISPATCH_PROPERTYGET);
        EXPECT_EQ(hostItem.value.Value().vt, VT_I4);
        if (hostItem.value.Value().vt == VT_I4) lateReading.hostItem = hostItem.value.Value().lVal;
        // The item's default member is its text, as VB's `Debug.Print item` reads it.
        {
            // A default member is reached by its fixed DISPID and not by a name, so CallByName
            // cannot be used. No arguments are passed, and the two null pointers decline the error
            // details.
            DISPPARAMS none{};
            Variant value;
            EXPECT_EQ(late->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                                   DISPATCH_PROPERTYGET, &none, value.Get(), nullptr, nullptr),
                      S_OK);
            EXPECT_EQ(value.Value().vt, VT_BSTR);
            if (value.Value().vt == VT_BSTR) EXPECT_EQ(std::wstring(value.Value().bstrVal), c.text);
        }

        // Each reading is compared with the table and not with the other, so an error that both
        // share is found, and the trace says which of them is wrong.
        for (const Reading* r : {&early, &lateReading}) {
            SCOPED_TRACE(r == &early ? "early bound" : "late bound");
            EXPECT_EQ(r->text, c.text);
            EXPECT_EQ(r->verb, c.verb);
            EXPECT_EQ(r->helpText, c.helpText);
            EXPECT_EQ(StateNames(r->states), StateNames(c.states));
            EXPECT_EQ(r->hostItem, 0) << "no host items were given";
        }
    }
    EXPECT_EQ(log_->invocationCount, 0) << "reading invokes nothing";
}

// --- Pictures ---

TEST_F(MenuDataTest, ARealBitmapBecomesABitmapPictureOfTheHandlersPixels) {
    for (int round = 1; round <= 2; ++round) {
        // The second round after everything of the first went: the picture's bitmap was the
        // menu's copy, and the handler's own bitmap lives on.
        SCOPED_TRACE(round == 1 ? "the first menu" : "a menu made after the first went");
        ComPtr<_ShellMenu> menu = GetMenu(L"bitmaps");
        ASSERT_TRUE(menu);
        ComPtr<_ShellMenuItem> item = TopItem(menu.Get(), BitmapItem);
        // The first read, which makes the picture. The identity check further down compares a
        // second read with it, so this reference is kept.
        ComPtr<IPictureDisp> picture = PictureOf(item.Get());
        ASSERT_TRUE(picture) << "no picture for the item's bitmap";
        const PictureFacts facts = ReadPicture(picture.Get());
        EXPECT_EQ(facts.type, PICTYPE_BITMAP);
        EXPECT_EQ(facts.size.cx, 16);
        EXPECT_EQ(facts.size.cy, 16);
        EXPECT_EQ(facts.bitmapSize.cx, 16);
        EXPECT_EQ(facts.bitmapSize.cy, 16);
        EXPECT_EQ(facts.pixels.size(), 256u);
        EXPECT_EQ(facts.PixelsOtherThan(TestFolderBitmapColour), 0u);
        EXPECT_EQ(IdentityOf(PictureOf(item.Get()).Get()), IdentityOf(picture.Get()))
            << "a second read gives the kept picture";
        // Counts cannot be negative, so a sum of 0 means both are 0. The handler has drawn items
        // in this same menu, and reading the bitmap item's picture must not set them off.
        EXPECT_EQ(log_->drawnMeasures + log_->ownerMeasures, 0) << "a bitmap is not drawn";
        EXPECT_EQ(log_->drawnDraws + log_->ownerDraws, 0);

        // Its text stands beside the bitmap, read and chosen.
        EXPECT_EQ(Read(item.Get(), &_ShellMenuItem::get_Text), L"&Bitmap");
        EXPECT_EQ(item->Invoke(Variant::Missing().Value()), S_OK) << TakeErrorDescription();
        EXPECT_EQ(ChosenText(object_.Get()), L"&Bitmap");
        EXPECT_EQ(ChosenVerb(object_.Get()), L"bitmap");
    }
}

TEST_F(MenuDataTest, ItemsTheHandlerDrawsArePaintedOnceAtTheirMeasuredSize) {
    // The last two fields are pointers to members of the log: each case names the counters its
    // item must move, and `log_->*c.draws` reads whichever of them the row holds.
    const struct {
        const char* name;
        LONG index;
        bool ownerDrawn;
        SIZE size;
        COLORREF colour;
        LONG TestFolderLog::*measures;
        LONG TestFolderLog::*draws;
    } cases[] = {
        {"&Drawn, HBMMENU_CALLBACK", DrawnItem, false, TestFolderDrawnSize, TestFolderDrawnColour,
         &TestFolderLog::drawnMeasures, &TestFolderLog::drawnDraws},
        {"owner, MFT_OWNERDRAW", OwnerItem, true, TestFolderOwnerSize, TestFolderOwnerColour,
         &TestFolderLog::ownerMeasures, &TestFolderLog::ownerDraws},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases build the same menu, so the counts are cleared to make the expected 1 that of
        // this case alone.
        ASSERT_TRUE(ResetTestFolderLog());
        ComPtr<_ShellMenu> menu = GetMenu(L"bitmaps");
        ASSERT_TRUE(menu);
        ComPtr<_ShellMenuItem> item = TopItem(menu.Get(), c.index);
        EXPECT_EQ(Read(item.Get(), &_ShellMenuItem::get_OwnerDrawn), c.ownerDrawn);
        EXPECT_EQ(log_->*c.draws, 0) << "nothing is drawn before Picture is read";

        ComPtr<IPictureDisp> picture = PictureOf(item.Get());
        ASSERT_TRUE(picture);
        const PictureFacts facts = ReadPicture(picture.Get());
        EXPECT_EQ(facts.type, PICTYPE_BITMAP);
        EXPECT_EQ(facts.size.cx, c.size.cx);
        EXPECT_EQ(facts.size.cy, c.size.cy);
        EXPECT_EQ(facts.bitmapSize.cx, c.size.cx);
        EXPECT_EQ(facts.bitmapSize.cy, c.size.cy);
        // The pixel check covers the whole bitmap: a handler given too small a rectangle would
        // leave some pixels in another colour, and they would be counted.
        EXPECT_EQ(facts.PixelsOtherThan(c.colour), 0u) << "the handler painted the whole item";

        // Read again, through the same item and through another object of its position.
        EXPECT_EQ(IdentityOf(PictureOf(item.Get()).Get()), IdentityOf(picture.Get()));
        // The other item object has to give the very same picture, which shows that it is kept for
        // the position in the menu and not by the object that was read first.
        EXPECT_EQ(IdentityOf(PictureOf(TopItem(menu.Get(), c.index).Get()).Get()),
                  IdentityOf(picture.Get()));
        EXPECT_EQ(log_->*c.measures, 1);
        EXPECT_EQ(log_->*c.draws, 1) << "drawn once for the menu";
    }
}

TEST_F(MenuDataTest, ItemsWithoutABitmapHaveNoPictureEarlyAndLateBound) {
    const struct {
        // Rows without a picture cover different reasons for a mark or a look that is no bitmap: a
        // check mark, a separator, a disabled item, a submenu. The one row with a picture shows
        // that the answer is not simply null for all.
        const wchar_t* script;
        LONG index;
        bool hasPicture;
    } cases[] = {
        {L"bitmaps", BitmapItem, true},        {L"bitmaps", CheckedItem, false},
        {L"bitmaps", BitmapsSeparator, false}, {L"bitmaps", DisabledItem, false},
        {L"ondemand", FirstItem, false},       {L"ondemand", MoreItem, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::string(c.script, c.script + lstrlenW(c.script))
                                          << " item " << c.index);
        ComPtr<_ShellMenu> menu = GetMenu(c.script);
        ASSERT_TRUE(menu);
        ComPtr<_ShellMenuItem> item = TopItem(menu.Get(), c.index);
        // A value that is no picture to begin with: a getter that leaves it is caught.
        IPictureDisp* const unwritten = reinterpret_cast<IPictureDisp*>(1);
        IPictureDisp* written = unwritten;
        EXPECT_EQ(item->get_Picture(&written), S_OK);
        ASSERT_NE(written, unwritten) << "Picture wrote nothing";
        // The ComPtr adds a reference of its own to the one the getter gave, so one of the two has
        // to be released. ComPtr's operator& would not do here, because it clears the pointer
        // before the call and the marker value would be lost.
        ComPtr<IPictureDisp> early(written);
        if (written) written->Release();  // the getter's reference, which `early` now holds
        EXPECT_EQ(early != nullptr, c.hasPicture);

        // Late bound: an object, or Nothing (a VT_DISPATCH without one).
        ComPtr<IDispatch> late;
        ASSERT_EQ(item.As(&late), S_OK);
        LateCall call = CallByName(late.Get(), L"Picture", DISPATCH_PROPERTYGET);
        EXPECT_EQ(call.result, S_OK);
        EXPECT_EQ(call.value.Value().vt, VT_DISPATCH);
        // The type is tested again before pdispVal is read, since any other type would put
        // something else in those bytes.
        EXPECT_EQ(call.value.Value().vt == VT_DISPATCH && call.value.Value().pdispVal != nullptr,
                  c.hasPicture);
    }
}

// --- Lifetime ---

// The objects of one menu that a client may hold, and the picture of an item.
enum class Held { Menu, Items, Item, Enumerator, Picture };

TEST_F(MenuDataTest, TheHandlerGoesWithTheLastObjectOfTheMenuInWhateverOrder) {
    // Each order names all five objects once, so the client holds nothing after the last step. In
    // the first one the picture is what remains, in the others it goes earlier, and that changes
    // when the handler has to go.
    const struct {
        const char* name;
        std::vector<Held> order;  // the order in which the client lets them go
    } cases[] = {
        {"the menu, its Items, then the item, its picture last",
         {Held::Menu, Held::Items, Held::Enumerator, Held::Item, Held::Picture}},
        {"the picture and the item first, the menu last",
         {Held::Picture, Held::Item, Held::Enumerator, Held::Items, Held::Menu}},
        {"an enumerator outlives everything",
         {Held::Item, Held::Menu, Held::Picture, Held::Items, Held::Enumerator}},
        {"the picture outlives the menu, the items last",
         {Held::Menu, Held::Item, Held::Enumerator, Held::Picture, Held::Items}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ResetTestFolderLog());
        ComPtr<_ShellMenu> menu = GetMenu(L"bitmaps");
        ASSERT_TRUE(menu);
        ComPtr<_ShellMenuItems> items = ItemsOf(menu.Get());
        // The drawn item is chosen because its picture comes from the handler: after it was
        // painted once, the picture has to do without the handler.
        ComPtr<_ShellMenuItem> item = ItemAt(items.Get(), DrawnItem);
        ComPtr<IPictureDisp> picture = PictureOf(item.Get());
        ComPtr<IUnknown> enumUnknown;
        ComPtr<IEnumVARIANT> enumerator;
        ASSERT_EQ(items->get__NewEnum(&enumUnknown), S_OK);
        ASSERT_EQ(enumUnknown.As(&enumerator), S_OK);
        // Otherwise a second reference to the enumerator would stay behind, and releasing
        // `enumerator` below would not let the object go.
        enumUnknown.Reset();
        ASSERT_TRUE(item && picture && enumerator);
        EXPECT_EQ(log_->handlersMade, 1);

        // Follows the log's count, which is not reset between steps. In the first order the item
        // is held after steps 1, 2 and 3 and goes at step 4, so it ends at 3. In the third order
        // the item goes first and it stays 0.
        LONG invoked = 0;
        for (size_t step = 0; step < c.order.size(); ++step) {
            switch (c.order[step]) {
                case Held::Menu:
                    menu.Reset();
                    break;
                case Held::Items:
                    items.Reset();
                    break;
                case Held::Item:
                    item.Reset();
                    break;
                case Held::Enumerator:
                    enumerator.Reset();
                    break;
                case Held::Picture:
                    picture.Reset();
                    break;
            }
            SCOPED_TRACE(::testing::Message() << "after releasing " << step + 1 << " of them");
            // Whatever is still held works as before.
            if (menu) EXPECT_EQ(CountOf(ItemsOf(menu.Get()).Get()), BitmapsCount);
            if (items) {
                // The objects made for these checks are temporaries or locals of a block and are
                // gone before the handlers are counted below. One kept any longer would hold the
                // menu and spoil that count.
                EXPECT_EQ(CountOf(items.Get()), BitmapsCount);
                EXPECT_EQ(Read(ItemAt(items.Get(), CheckedItem).Get(), &_ShellMenuItem::get_Text),
                          L"&Checked");
            }
            if (enumerator) {
                // With the arrow this is IEnumVARIANT's own Reset, which goes back to the start.
                // `enumerator.Reset()` with a dot, as in the switch above, is ComPtr's and
                // releases the object. Without going back, Next would give the second item at the
                // next step and not &Bitmap.
                EXPECT_EQ(enumerator->Reset(), S_OK);
                Variant first;
                ASSERT_EQ(enumerator->Next(1, first.Get(), nullptr), S_OK);
                ComPtr<_ShellMenuItem> firstItem;
                ASSERT_EQ(first.Value().pdispVal->QueryInterface(IID_PPV_ARGS(&firstItem)), S_OK);
                EXPECT_EQ(Read(firstItem.Get(), &_ShellMenuItem::get_Text), L"&Bitmap");
            }
            if (item) {
                EXPECT_EQ(Read(item.Get(), &_ShellMenuItem::get_Text), L"&Drawn");
                EXPECT_EQ(Read(item.Get(), &_ShellMenuItem::get_Verb), L"drawn");
                // Asked for again even after the client let its picture go: the pixels must still
                // be right and the draw count still 1, so the menu has to hold a reference of its
                // own.
                ComPtr<IPictureDisp> again = PictureOf(item.Get());
                if (picture) EXPECT_EQ(IdentityOf(again.Get()), IdentityOf(picture.Get()));
                ASSERT_TRUE(again);
                EXPECT_EQ(ReadPicture(again.Get()).PixelsOtherThan(TestFolderDrawnColour), 0u);
                EXPECT_EQ(log_->drawnDraws, 1) << "the menu keeps the picture it drew";
                EXPECT_EQ(item->Invoke(Variant::Missing().Value()), S_OK) << TakeErrorDescription();
                ++invoked;
                EXPECT_EQ(log_->invocationCount, invoked) << "the held item reaches its handler";
            }
            if (picture) {
                EXPECT_EQ(ReadPicture(picture.Get()).PixelsOtherThan(TestFolderDrawnColour), 0u)
                    << "the picture keeps its own bitmap";
            }
            // The picture is left out on purpose, since it owns its bitmap and needs no handler.
            // In the first order the handler therefore goes after step 4, while the picture is
            // still held; in the other three it goes with step 5.
            const bool menuObjectHeld = menu || items || item || enumerator;
            EXPECT_EQ(log_->handlersReleased, menuObjectHeld ? 0 : 1)
                << (menuObjectHeld ? "the handler went while an object of its menu lives"
                                   : "the handler outlived every object of its menu");
        }
        EXPECT_EQ(log_->handlersReleased, log_->handlersMade);
    }
}

TEST_F(MenuDataTest, ASubmenusItemsOutliveTheMenuAndItsItemAndStillInvoke) {
    ComPtr<_ShellMenuItems> submenu;
    {
        ComPtr<_ShellMenu> menu = GetMenu(L"ondemand");
        ASSERT_TRUE(menu);
        // The top level's collection and the More item are temporaries that end with this
        // statement, and the menu ends with the block. The submenu's collection is then the one
        // object left.
        submenu = ItemsOf(TopItem(menu.Get(), MoreItem).Get());
    }
    ASSERT_TRUE(submenu);
    EXPECT_EQ(log_->handlersReleased, 0) << "the submenu's items hold the menu";
    ASSERT_EQ(CountOf(submenu.Get()), 2);
    ComPtr<_ShellMenuItem> two = ItemAt(submenu.Get(), SubTwoItem);
    // Now the single item is all that holds the menu, and it has to be enough for its text, for an
    // invocation and for reporting the choice.
    submenu.Reset();
    EXPECT_EQ(Read(two.Get(), &_ShellMenuItem::get_Text), L"Sub &Two");
    EXPECT_EQ(two->Invoke(Variant::Missing().Value()), S_OK) << TakeErrorDescription();
    ASSERT_EQ(log_->invocationCount, 1);
    // The offset is the submenu item's own, the same that the handler records while the menu is
    // still held.
    EXPECT_EQ(log_->invocations[0].offset, 2);
    EXPECT_EQ(ChosenVerb(object_.Get()), L"subtwo");
    EXPECT_EQ(log_->submenuFills, 1);
    EXPECT_EQ(log_->handlersReleased, 0);
    // Checked here and not left to TearDown, to show that the release comes at once with the last
    // object.
    two.Reset();
    EXPECT_EQ(log_->handlersReleased, 1) << "the last object took the handler with it";
}

}  // namespace
}  // namespace kelvo::testing
