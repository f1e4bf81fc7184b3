// SPDX-License-Identifier: MIT
// InvokeVerb and InvokeFolderVerb through the registered server, with the real shell and no menu
// shown: the shell's commands carried out on two files (Delete with its confirmation, Copy, Cut,
// Properties with its sheet), the folder's Paste and NewFolder, and a verb that the shell does not
// know, which changes nothing.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "Clipboard.h"
#include "DialogDriver.h"
#include "KelvoShellContext.h"
#include "MenuDriver.h"
#include "ServerTestSupport.h"
#include "ShellMenuSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names of the folder's subfolders.
std::vector<std::wstring> SubfoldersOf(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

class InvokeVerbTest : public TwoFilesTest {
  protected:
    void SetUp() override {
        TwoFilesTest::SetUp();
        target_ = folder_.AddFolder(L"target");
        PutAllFlags(object_.Get(), VARIANT_TRUE);  // every request clears them first
    }

    HRESULT InvokeVerb(const std::wstring& verb, const Variant& hWnd = Owner(), LONG options = 0) {
        BSTR text = SysAllocString(verb.c_str());
        SetErrorInfo(0, nullptr);
        const HRESULT hr = object_->InvokeVerb(Variant::StringArray(Files(), 0).Value(), text,
                                               hWnd.Value(), static_cast<ShellMenuOptions>(options));
        SysFreeString(text);
        return hr;
    }
    HRESULT InvokeFolderVerb(const std::wstring& folder, const std::wstring& verb) {
        BSTR path = SysAllocString(folder.c_str());
        BSTR text = SysAllocString(verb.c_str());
        SetErrorInfo(0, nullptr);
        const HRESULT hr = object_->InvokeFolderVerb(path, text, Owner().Value(), smoNone);
        SysFreeString(path);
        SysFreeString(text);
        return hr;
    }
    std::wstring target_;
};

TEST_F(InvokeVerbTest, DeleteAsksOnceAndRemovesBothFiles) {
    DialogDriver dialog(std::chrono::seconds(15), IDYES);
    EXPECT_EQ(InvokeVerb(L"delete"), S_OK) << TakeErrorDescription();
    const SeenDialog seen = dialog.Finish();
    PumpThreadMessages();

    EXPECT_TRUE(seen.found) << "no confirmation";
    EXPECT_TRUE(seen.closed);
    EXPECT_FALSE(Exists(first_));
    EXPECT_FALSE(Exists(second_));
    EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(3)) << "DeleteClick alone";
    EXPECT_EQ(ChosenVerb(object_.Get()), L"delete");
    EXPECT_EQ(ChosenText(object_.Get()), L"&Delete");
    EXPECT_EQ(ChosenHostItem(object_.Get()), 0);
}

TEST_F(InvokeVerbTest, CopyAndCutPutBothFilesOnTheClipboard) {
    struct ClipboardCase {
        const wchar_t* verb;
        const wchar_t* text;
        int flag;
    };
    const ClipboardCase cases[] = {
        {L"copy", L"&Copy", 5},
        {L"Copy", L"&Copy", 5},  // verbs in any letter case
        {L"cut", L"C&ut", 4},
    };
    for (const ClipboardCase& c : cases) {
        SCOPED_TRACE(std::string(c.verb, c.verb + wcslen(c.verb)));
        OleSetClipboard(nullptr);
        PutAllFlags(object_.Get(), VARIANT_TRUE);
        MenuDriver noMenu(MenuDriver::Dismiss(), 500);
        EXPECT_EQ(InvokeVerb(c.verb), S_OK) << TakeErrorDescription();
        noMenu.Finish();
        EXPECT_FALSE(noMenu.Seen()) << "a menu was shown";
        EXPECT_EQ(UpperAll(ClipboardFiles()), UpperAll(Files()));
        EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(c.flag));
        EXPECT_EQ(ChosenVerb(object_.Get()), std::wstring(c.verb) == L"Copy" ? L"copy" : c.verb);
        EXPECT_EQ(ChosenText(object_.Get()), c.text);
        EXPECT_TRUE(Exists(first_) && Exists(second_)) << "the files stay where they are";
    }
    // Without a window of the caller's, as a script calls it.
    OleSetClipboard(nullptr);
    EXPECT_EQ(InvokeVerb(L"copy", Variant::Missing()), S_OK) << TakeErrorDescription();
    EXPECT_EQ(UpperAll(ClipboardFiles()), UpperAll(Files()));
}

TEST_F(InvokeVerbTest, PropertiesOpensTheShellsSheet) {
    DialogDriver sheet(std::chrono::seconds(15), IDOK);
    EXPECT_EQ(InvokeVerb(L"properties"), S_OK) << TakeErrorDescription();
    // Wine's sheet may be modeless: handle its messages until the driver has closed it.
    const SeenDialog seen = sheet.Finish();
    PumpThreadMessages();
    EXPECT_TRUE(seen.found) << "no property sheet";
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(-1)) << "no flag of its own";
    EXPECT_EQ(ChosenVerb(object_.Get()), L"properties");
    EXPECT_EQ(ChosenText(object_.Get()), L"&Properties");
}

TEST_F(InvokeVerbTest, PasteIntoAFolderCopiesTheClipboardsFiles) {
    ASSERT_TRUE(PutFilesOnClipboard(Files()));
    EXPECT_EQ(InvokeFolderVerb(target_, L"paste"), S_OK) << TakeErrorDescription();
    PumpThreadMessages();
    EXPECT_TRUE(Exists(target_ + L"\\first.txt"));
    EXPECT_TRUE(Exists(target_ + L"\\second.txt"));
    EXPECT_TRUE(Exists(first_) && Exists(second_)) << "copied, not moved";
    EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(2)) << "PasteClick alone";
    EXPECT_EQ(ChosenVerb(object_.Get()), L"paste");
    EXPECT_EQ(ChosenText(object_.Get()), L"Paste");
}

TEST_F(InvokeVerbTest, NewFolderIsHandedToTheFoldersHandlerByName) {
    // Wine's folder menu has no item for it; its handler knows the verb all the same.
    ASSERT_TRUE(SubfoldersOf(target_).empty());
    EXPECT_EQ(InvokeFolderVerb(target_, L"NewFolder"), S_OK) << TakeErrorDescription();
    PumpThreadMessages();
    EXPECT_EQ(SubfoldersOf(target_).size(), 1u) << "one new folder";
    EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(-1));
    EXPECT_EQ(ChosenVerb(object_.Get()), L"NewFolder");
    EXPECT_EQ(ChosenText(object_.Get()), L"") << "no item carries it";
}

TEST_F(InvokeVerbTest, AVerbTheShellDoesNotOfferChangesNothing) {
    const wchar_t* const verbs[] = {
        L"frobnicate",
        L"rename",  // withheld unless the host asks for rename, and never handed over by name
    };
    for (const wchar_t* verb : verbs) {
        SCOPED_TRACE(std::string(verb, verb + wcslen(verb)));
        PutAllFlags(object_.Get(), VARIANT_TRUE);
        DialogDriver noDialog(std::chrono::milliseconds(500));
        EXPECT_EQ(InvokeVerb(verb), static_cast<HRESULT>(0x800A0005));
        EXPECT_EQ(EarlyErrorDescription(object_.Get(), IID__ShellContext3),
                  std::wstring(L"The shell offers no command for these items with the verb: ") +
                      verb);
        EXPECT_FALSE(noDialog.Finish().found) << "a dialog was shown";
        EXPECT_TRUE(Exists(first_) && Exists(second_));
        EXPECT_TRUE(ClipboardFiles().empty());
        EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(-1));
        EXPECT_EQ(ChosenVerb(object_.Get()), L"");
        EXPECT_EQ(ChosenText(object_.Get()), L"");
    }
}

TEST_F(InvokeVerbTest, WinesFolderHandlerTakesAnyVerbByNameAndCarriesOutNothing) {
    // Wine's folder handler answers S_OK to every verb it is handed by name, so the component
    // cannot tell an unknown one from a carried-out one there: what matters is that nothing
    // happens to the folder. A verb that sets a flag is never handed over by name, so no flag
    // claims a command that no item carried out.
    ASSERT_TRUE(PutFilesOnClipboard({first_}));
    struct FolderVerbCase {
        const wchar_t* verb;
        HRESULT expected;
    };
    const FolderVerbCase cases[] = {
        {L"frobnicate", S_OK},
        {L"delete", static_cast<HRESULT>(0x800A0005)},
        {L"cut", static_cast<HRESULT>(0x800A0005)},
    };
    for (const FolderVerbCase& c : cases) {
        SCOPED_TRACE(std::string(c.verb, c.verb + wcslen(c.verb)));
        PutAllFlags(object_.Get(), VARIANT_TRUE);
        DialogDriver noDialog(std::chrono::milliseconds(500));
        EXPECT_EQ(InvokeFolderVerb(target_, c.verb), c.expected);
        if (FAILED(c.expected)) {
            EXPECT_EQ(EarlyErrorDescription(object_.Get(), IID__ShellContext3),
                      std::wstring(L"The shell offers no command for these items with the verb: ") +
                          c.verb);
        }
        EXPECT_FALSE(noDialog.Finish().found) << "a dialog was shown";
        EXPECT_TRUE(Exists(target_));
        EXPECT_TRUE(SubfoldersOf(target_).empty());
        EXPECT_FALSE(Exists(target_ + L"\\first.txt")) << "nothing pasted";
        EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(-1)) << "no flag";
        EXPECT_EQ(ChosenText(object_.Get()), L"") << "no item carries it";
        EXPECT_EQ(ChosenVerb(object_.Get()), FAILED(c.expected) ? L"" : c.verb);
    }
}

}  // namespace
}  // namespace kelvo::testing
