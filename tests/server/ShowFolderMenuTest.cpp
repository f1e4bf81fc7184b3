// SPDX-License-Identifier: MIT
// ShowFolderMenu through the registered server, with the real shell's menu of a folder itself
// (what a file manager shows on empty space): Paste into the folder, a dismissed menu, a drive's
// root, the Desktop's folder and a name beyond the ANSI code page, the component's and the
// host's items, and the errors of the folder argument.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstring>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "KelvoShellContext.h"
#include "MallocSpy.h"
#include "MenuDriver.h"
#include "ServerTestSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// Opens the shell's menu of a folder through ShowFolderMenu and checks both what happened on disk
// and what the object reports afterwards. The fixture makes the object and an empty target folder;
// Show wraps the call with a fixed position and owner window. A test creates its MenuDriver before
// calling Show, because the driver has to act while the menu is open, and calls Finish before it
// looks at Seen. The clipboard, the target folder and the object's flags together show whether a
// command was carried out.
bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ShowFolderMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // object_ without checking it.
        ASSERT_EQ(ole_.Result(), S_OK);
        ASSERT_EQ(CoCreateInstance(ClassIdOf(ProgId), nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&object_)),
                  S_OK);
        // The target lies beside the source files, so a pasted a.txt gets a path of its own and
        // its presence there proves the copy.
        target_ = sources_.Path() + L"\\target";
        ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
    }
    void TearDown() override { OleSetClipboard(nullptr); }

    HRESULT Show(const std::wstring& folder, LONG options = 0,
                 const Variant& hostItems = Variant::Missing()) {
        // The caller owns a BSTR passed in, so it is freed after the call, whether that succeeded
        // or not.
        BSTR path = SysAllocString(folder.c_str());
        const Variant owner =
            Variant::Int32(static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow())));
        const HRESULT hr =
            object_->ShowFolderMenu(path, 300, 300, owner.Value(),
                                    static_cast<ShellMenuOptions>(options), hostItems.Value());
        SysFreeString(path);
        return hr;
    }

    void ExpectNoFlag() {
        for (const FlagProperty& flag : FlagProperties) {
            EXPECT_EQ(GetFlag(object_.Get(), flag), VARIANT_FALSE) << flag.name;
        }
    }

    // Members are destroyed in reverse order: object_ is released first and ole_ goes last. Moving
    // ole_ down would leave COM pointers alive after it.
    OleApartment ole_;
    TempFolder sources_;
    std::wstring target_;
    ComPtr<_ShellContext2> object_;
};

TEST_F(ShowFolderMenuTest, PasteCopiesTheClipboardsFilesIntoTheFolder) {
    const std::wstring a = sources_.AddFile(L"a.txt", "a");
    const std::wstring b = sources_.AddFile(L"b.txt", "b");
    ASSERT_TRUE(PutFilesOnClipboard({a, b}));

    MenuDriver driver(MenuDriver::Choose(L"Paste"));  // Wine's folder menu has no access keys
    EXPECT_EQ(Show(target_), S_OK);
    driver.Finish();
    // Dispatches what the command may have left in this thread's queue before the results are
    // examined.
    PumpThreadMessages();

    // Fatal, because the lines below dereference Seen().
    ASSERT_TRUE(driver.Seen()) << "no menu appeared";
    const RECT& at = driver.Seen()->screenRect;
    // The position is given in units of 1440 to the inch: at 96 DPI, 300 becomes 300 * 96 / 1440 =
    // 20 pixels from the owner's origin.
    EXPECT_EQ(at.left, TestOwnerOrigin.x + 300 * ScreenDpi() / 1440);
    EXPECT_EQ(at.top, TestOwnerOrigin.y + 300 * ScreenDpi() / 1440);
    EXPECT_TRUE(Exists(target_ + L"\\a.txt"));
    EXPECT_TRUE(Exists(target_ + L"\\b.txt"));
    EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[2]), VARIANT_TRUE) << "PasteClick";
    EXPECT_EQ(ChosenVerb(object_.Get()), L"paste");
    EXPECT_EQ(ChosenText(object_.Get()), L"Paste");
    EXPECT_EQ(ChosenHostItem(object_.Get()), 0);
}

TEST_F(ShowFolderMenuTest, ADismissedMenuChangesNothing) {
    const std::wstring a = sources_.AddFile(L"a.txt", "a");
    ASSERT_TRUE(PutFilesOnClipboard({a}));
    // All flags start set, so ExpectNoFlag proves that the call cleared them and not merely that
    // nothing had set them.
    PutAllFlags(object_.Get(), VARIANT_TRUE);

    MenuDriver driver(MenuDriver::Dismiss());
    EXPECT_EQ(Show(target_), S_OK);
    driver.Finish();
    PumpThreadMessages();

    ASSERT_TRUE(driver.Seen()) << "no menu appeared";
    EXPECT_NE(driver.Seen()->IndexOf(L"Paste"), -1) << "the folder's own menu";
    // The clipboard holds a.txt, so the file would be here had Paste run.
    EXPECT_FALSE(Exists(target_ + L"\\a.txt"));
    ExpectNoFlag();
    EXPECT_EQ(ChosenVerb(object_.Get()), L"");
    EXPECT_EQ(ChosenText(object_.Get()), L"");
}

TEST_F(ShowFolderMenuTest, RootsTheDesktopAndWideNamesOpenTheirMenus) {
    wchar_t desktop[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
    // The escapes keep the name independent of the encoding in which the compiler reads this
    // source.
    const std::wstring wide = sources_.Path() + L"\\Ordner \u2713 \u03A9 \u4E2D";
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
    // The elements are all spelled as std::wstring because a braced list in a range-for needs one
    // common type.
    for (const std::wstring& folder : {std::wstring(L"C:\\"), std::wstring(desktop), wide}) {
        SCOPED_TRACE(std::string(folder.begin(), folder.end()));
        MenuDriver driver(MenuDriver::Dismiss());
        EXPECT_EQ(Show(folder), S_OK);
        driver.Finish();
        PumpThreadMessages();
        ASSERT_TRUE(driver.Seen()) << "no menu appeared";
        EXPECT_NE(driver.Seen()->IndexOf(L"Paste"), -1);
    }
}

TEST_F(ShowFolderMenuTest, TheComponentsAndTheHostsItemsCarryOutNothing) {
    const std::wstring a = sources_.AddFile(L"a.txt", "a");
    // An entry to choose and what the object must report for it. hostItem counts from 1, with 0
    // for an entry that is not the host's.
    struct ItemCase {
        const wchar_t* text;
        int flag;  // index into FlagProperties, or -1
        LONG hostItem;
    };
    // The first two entries belong to smoNewTab and smoBurn. The third is the second string of the
    // host's array: index 1 there, reported as host item 2.
    const ItemCase cases[] = {
        {L"Open in New &Tab", 0, 0},
        {L"&Burn to CD/DVD", 1, 0},
        {L"Open &terminal here", -1, 2},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
        // Files are on the clipboard in each round, so a command passed on to the shell as Paste
        // would leave a.txt in the target.
        ASSERT_TRUE(PutFilesOnClipboard({a}));
        MenuDriver driver(MenuDriver::Choose(c.text));
        EXPECT_EQ(Show(target_, smoNewTab | smoBurn,
                       Variant::StringArray({L"&Refresh view", L"Open &terminal here"}, 0)),
                  S_OK);
        driver.Finish();
        PumpThreadMessages();
        ASSERT_TRUE(driver.Seen()) << "no menu appeared";
        EXPECT_EQ(driver.Seen()->Texts()[0], L"Open in New &Tab");
        // All six flags are read, to catch one set beside the expected one. The object is reused:
        // in the second round flag 0, set by the first, must be VARIANT_FALSE again.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[i]),
                      i == c.flag ? VARIANT_TRUE : VARIANT_FALSE)
                << FlagProperties[i].name;
        }
        EXPECT_EQ(ChosenHostItem(object_.Get()), c.hostItem);
        EXPECT_EQ(ChosenText(object_.Get()), c.text);
        EXPECT_FALSE(Exists(target_ + L"\\a.txt")) << "nothing was pasted";
    }
}

TEST_F(ShowFolderMenuTest, FolderErrorsRaiseTheirNumberAndSayWhatIsWrong) {
    const std::wstring file = sources_.AddFile(L"a.txt", "a");
    const std::wstring missing = sources_.Path() + L"\\no such folder";
    struct ErrorCase {
        std::wstring folder;
        LONG options;
        HRESULT expected;
        std::wstring description;
    };
    // A file and a missing path share one error number, so only the description tells them apart.
    // The last case has a valid folder, which leaves the option bit 0x80 as the sole cause.
    const ErrorCase cases[] = {
        {file, 0, static_cast<HRESULT>(0x800A0035), L"Not a folder: " + file},
        {missing, 0, static_cast<HRESULT>(0x800A0035), L"File not found: " + missing},
        {target_, 0x80, static_cast<HRESULT>(0x800A0005),
         L"Options holds a bit that ShellMenuOptions does not define"},
    };
    // Runs before the first MallocSpy exists, so what the shell allocates here is not in the spy's
    // count.
    WarmUpShell();
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
        PutAllFlags(object_.Get(), VARIANT_TRUE);
        MallocSpy spy;
        // No menu is expected; the driver is there to dismiss one that appears after all, so that
        // Show can return and the test can report it.
        MenuDriver driver(MenuDriver::Dismiss(), 300);
        // Removes older error information, so the description read below can only come from this
        // call.
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(Show(c.folder, c.options), c.expected);
        driver.Finish();
        // Read before the blocks are counted, since an error object still held by the thread would
        // be memory in use.
        EXPECT_EQ(TakeErrorDescription(), c.description);
        EXPECT_FALSE(driver.Seen()) << "a menu was shown";
        ExpectNoFlag();
        EXPECT_EQ(spy.Outstanding(), 0) << "blocks left allocated";
    }

    // Late bound, by name, as a script calls it.
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object_.As(&dispatch), S_OK);
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(L"ShowFolderMenu");
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    Variant folder = Variant::String(file);
    Variant zero = Variant::Int32(0);
    // Last to first: owner window, y, x, folder. Options and host items are left out, as a script
    // may do with optional arguments.
    VARIANTARG arguments[] = {zero.Value(), zero.Value(), zero.Value(), folder.Value()};
    DISPPARAMS parameters{arguments, nullptr, 4, 0};
    EXCEPINFO exception{};
    EXPECT_EQ(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                               nullptr, &exception, nullptr),
              DISP_E_EXCEPTION);
    // Invoke itself returns only DISP_E_EXCEPTION; the number an early-bound caller gets as its
    // HRESULT is in scode.
    EXPECT_EQ(exception.scode, static_cast<HRESULT>(0x800A0035));
    // The description may be null, and a std::wstring must not be built from a null pointer.
    EXPECT_EQ(std::wstring(exception.bstrDescription ? exception.bstrDescription : L""),
              L"Not a folder: " + file);
    ClearException(&exception);
}

}  // namespace
}  // namespace kelvo::testing
