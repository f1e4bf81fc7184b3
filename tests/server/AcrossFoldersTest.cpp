// SPDX-License-Identifier: MIT
// Items of several folders in one menu, through the registered server and the real shell: every
// entry point (the 1.0 call, ShowMenu, GetMenu and Invoke, InvokeVerb) carries Copy, Cut and
// Delete out on all the items, a path named twice once; Properties brings up the items' sheets;
// a namespace item among them is an error; a selection of one folder keeps its own menu.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Clipboard.h"
#include "DialogDriver.h"
#include "ForeignMenuDriver.h"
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

std::vector<std::wstring> Sorted(std::vector<std::wstring> paths) {
    paths = UpperAll(std::move(paths));
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The clipboard's shell ID-list array as the paths it names (root joined with each child), and
// its preferred drop effect (0 when it has none).
struct ClipboardShellData {
    std::vector<std::wstring> listed;
    DWORD dropEffect = 0;
};
ClipboardShellData ReadClipboardShellData() {
    ClipboardShellData data;
    ComPtr<IDataObject> object;
    if (FAILED(OleGetClipboard(&object)) || !object) return data;
    FORMATETC lists = {static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_SHELLIDLIST)),
                       nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (SUCCEEDED(object->GetData(&lists, &medium))) {
        const auto* array = static_cast<const CIDA*>(GlobalLock(medium.hGlobal));
        const auto* bytes = reinterpret_cast<const BYTE*>(array);
        const auto* root = reinterpret_cast<const ITEMIDLIST*>(bytes + array->aoffset[0]);
        for (UINT i = 1; i <= array->cidl; ++i) {
            ITEMIDLIST* whole =
                ILCombine(root, reinterpret_cast<const ITEMIDLIST*>(bytes + array->aoffset[i]));
            wchar_t path[MAX_PATH] = {};
            data.listed.push_back(SHGetPathFromIDListW(whole, path) ? path : L"<no path>");
            ILFree(whole);
        }
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
    }
    FORMATETC effect = {
        static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_PREFERREDDROPEFFECT)), nullptr,
        DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (SUCCEEDED(object->GetData(&effect, &medium))) {
        data.dropEffect = *static_cast<const DWORD*>(GlobalLock(medium.hGlobal));
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
    }
    return data;
}

// A folder of the test's own on a fixed drive other than `than`'s (Wine's Z: is the Unix root),
// removed with everything in it when the object goes; its Path() is empty when there is none.
class FolderOnAnotherDrive {
  public:
    explicit FolderOnAnotherDrive(const std::wstring& than) {
        const DWORD drives = GetLogicalDrives();
        for (wchar_t letter = L'C'; letter <= L'Z' && path_.empty(); ++letter) {
            const std::wstring root = std::wstring(1, letter) + L":\\";
            if (!(drives & (1u << (letter - L'A'))) || towupper(than[0]) == letter ||
                GetDriveTypeW(root.c_str()) != DRIVE_FIXED) {
                continue;
            }
            // Below the drive's tmp folder where it has one (Wine's Z:\tmp is /tmp).
            std::wstring base = root + L"tmp";
            if (GetFileAttributesW(base.c_str()) == INVALID_FILE_ATTRIBUTES) base = root;
            const std::wstring made = base + L"\\kelvo-across-" +
                                      std::to_wstring(GetCurrentProcessId()) + L"-" +
                                      std::to_wstring(GetTickCount64());
            if (CreateDirectoryW(made.c_str(), nullptr)) path_ = made;
        }
    }
    ~FolderOnAnotherDrive() {
        if (!path_.empty()) RemoveTree(path_);
    }
    FolderOnAnotherDrive(const FolderOnAnotherDrive&) = delete;
    FolderOnAnotherDrive& operator=(const FolderOnAnotherDrive&) = delete;

    const std::wstring& Path() const { return path_; }
    std::wstring AddFile(const std::wstring& name) const {
        const std::wstring file = path_ + L"\\" + name;
        HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(made, INVALID_HANDLE_VALUE) << "cannot make a file on another drive";
        if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
        return file;
    }

  private:
    std::wstring path_;
};

// A file type of the test's own whose "open" leaves a mark beside the file opened: PATH.opened,
// written by OpenMarker.exe, built beside this program. Registered in HKEY_CLASSES_ROOT for the
// object's life (Wine does not merge the user's classes into it).
class MarkingFileType {
  public:
    static constexpr const wchar_t* Extension = L".kelvoopen";

    MarkingFileType() {
        wchar_t program[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        std::wstring marker = program;
        marker = marker.substr(0, marker.rfind(L'\\') + 1) + L"OpenMarker.exe";
        SetKey(Extension, L"KelvoTest.Opened");
        SetKey(L"KelvoTest.Opened\\shell\\open\\command", L"\"" + marker + L"\" \"%1\"");
    }
    ~MarkingFileType() {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, Extension);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"KelvoTest.Opened");
    }
    MarkingFileType(const MarkingFileType&) = delete;
    MarkingFileType& operator=(const MarkingFileType&) = delete;

  private:
    static void SetKey(const wchar_t* key, const std::wstring& value) {
        const LSTATUS status = RegSetValueW(HKEY_CLASSES_ROOT, key, REG_SZ, value.c_str(), 0);
        EXPECT_EQ(status, ERROR_SUCCESS) << "cannot register the test's file type";
    }
};

enum class Entry { LegacyCall, ShowMenu, GetMenuInvoke, InvokeVerb };

const char* NameOf(Entry entry) {
    switch (entry) {
        case Entry::LegacyCall: return "ShellContextMenu";
        case Entry::ShowMenu: return "ShowMenu";
        case Entry::GetMenuInvoke: return "GetMenu + Invoke";
        case Entry::InvokeVerb: return "InvokeVerb";
    }
    return "";
}

class AcrossFoldersTest : public TwoFilesTest {
  protected:
    void SetUp() override {
        TwoFilesTest::SetUp();
        other_ = folder_.AddFile(L"b\\other.txt", "three");
        sub_ = folder_.AddFolder(L"c\\sub");
        folder_.AddFile(L"c\\sub\\inside.txt", "four");
        PutAllFlags(object_.Get(), VARIANT_TRUE);  // every request clears them first
    }

    // The command of `verb` (its item's text `text`) for `paths` through `entry`, the item chosen
    // in the shown menu where the entry point shows one. The request's result.
    HRESULT Carry(Entry entry, const std::vector<std::wstring>& paths, const wchar_t* verb,
                  const wchar_t* text) {
        SetErrorInfo(0, nullptr);
        const Variant list = Variant::StringArray(paths, 0);
        HRESULT result = E_FAIL;
        if (entry == Entry::LegacyCall || entry == Entry::ShowMenu) {
            MenuDriver driver(MenuDriver::Choose(text));
            if (entry == Entry::LegacyCall) {
                PathArray array(paths);
                MenuCall call;
                call.objlb = array.Get();
                call.x = 300;
                call.y = 300;
                call.hWnd = static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow()));
                result = call.EarlyBound(object_.Get());
            } else {
                result = object_->ShowMenu(list.Value(), 300, 300, Owner().Value(), smoNone,
                                           Variant::Missing().Value());
            }
            driver.Finish();
            EXPECT_TRUE(driver.Seen()) << "no menu appeared";
            if (driver.Seen()) seenTexts_ = driver.Seen()->Texts();
        } else if (entry == Entry::GetMenuInvoke) {
            ComPtr<_ShellMenu> menu;
            result = GetMenu(object_.Get(), list, 0, Variant::Missing(), &menu);
            if (FAILED(result)) return result;
            ComPtr<_ShellMenuItem> item = ItemWithText(ItemsOf(menu.Get()).Get(), text);
            if (!item) {
                ADD_FAILURE() << "no item " << std::string(text, text + wcslen(text));
                return E_FAIL;
            }
            result = item->Invoke(Variant::Missing().Value());
        } else {
            BSTR name = SysAllocString(verb);
            result = object_->InvokeVerb(list.Value(), name, Owner().Value(), smoNone);
            SysFreeString(name);
        }
        PumpThreadMessages();
        return result;
    }

    std::wstring other_;
    std::wstring sub_;
    std::vector<std::wstring> seenTexts_;
};

const Entry kEntries[] = {Entry::LegacyCall, Entry::ShowMenu, Entry::GetMenuInvoke,
                          Entry::InvokeVerb};

TEST_F(AcrossFoldersTest, CopyAndCutPutEveryItemOnTheClipboardOnce) {
    struct Selection {
        const char* name;
        std::vector<std::wstring> paths;
        std::vector<std::wstring> items;
    };
    FolderOnAnotherDrive drive(first_);
    ASSERT_FALSE(drive.Path().empty()) << "no second drive to put an item on";
    const std::wstring distant = drive.AddFile(L"distant.txt");
    std::vector<std::wstring> hundred;
    for (int i = 0; i < 100; ++i) {
        hundred.push_back(folder_.AddFile(L"many\\" + std::to_wstring(i) + L"\\one.txt"));
    }
    const Selection selections[] = {
        {"two folders", {first_, other_}, {first_, other_}},
        {"a folder among files", {first_, sub_, other_}, {first_, sub_, other_}},
        {"a path named twice", {first_, other_, first_, second_}, {first_, other_, second_}},
        {"two drives", {first_, distant}, {first_, distant}},
        {"100 folders of one file each", hundred, hundred},
    };
    struct Command {
        const wchar_t* verb;
        const wchar_t* text;
        int flag;
        DWORD dropEffect;
    };
    const Command commands[] = {
        {L"copy", L"&Copy", 5, DROPEFFECT_COPY | DROPEFFECT_LINK},
        {L"cut", L"C&ut", 4, DROPEFFECT_MOVE},
    };
    for (Entry entry : kEntries) {
        for (const Selection& selection : selections) {
            for (const Command& command : commands) {
                SCOPED_TRACE(std::string(NameOf(entry)) + ", " + selection.name + ", " +
                             std::string(command.verb, command.verb + wcslen(command.verb)));
                OleSetClipboard(nullptr);
                PutAllFlags(object_.Get(), VARIANT_TRUE);
                EXPECT_EQ(Carry(entry, selection.paths, command.verb, command.text), S_OK)
                    << TakeErrorDescription();
                EXPECT_EQ(Sorted(ClipboardFiles()), Sorted(selection.items));
                const ClipboardShellData shell = ReadClipboardShellData();
                EXPECT_EQ(Sorted(shell.listed), Sorted(selection.items));
                EXPECT_EQ(shell.dropEffect, command.dropEffect);
                EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(command.flag));
                EXPECT_EQ(ChosenVerb(object_.Get()), command.verb);
                for (const std::wstring& item : selection.items) EXPECT_TRUE(Exists(item));
            }
        }
    }
}

// To the recycle bin, or with Shift held (as the user holds it through the choice) for good.
// (Where the system has no recycle bin to read, as Wine without the Unix user's trash folder,
// the two ways look alike from here: every item gone after one confirmation.)
TEST_F(AcrossFoldersTest, DeleteAsksOnceAndRemovesEveryItem) {
    int round = 0;
    for (bool shift : {false, true}) {
        for (Entry entry : kEntries) {
            SCOPED_TRACE(std::string(NameOf(entry)) + (shift ? ", Shift held" : ""));
            const std::wstring tag = std::to_wstring(++round);
            const std::vector<std::wstring> items = {
                folder_.AddFile(L"d" + tag + L"\\a.txt"), folder_.AddFile(L"e" + tag + L"\\b.txt"),
                folder_.AddFolder(L"f" + tag + L"\\folder")};
            const std::wstring kept = folder_.AddFile(L"d" + tag + L"\\kept.txt");
            DialogDriver confirmation(std::chrono::seconds(15), IDYES);
            {
                std::optional<HeldKey> held;
                if (shift) held.emplace(VK_SHIFT);
                EXPECT_EQ(Carry(entry, items, L"delete", L"&Delete"), S_OK)
                    << TakeErrorDescription();
            }
            const SeenDialog seen = confirmation.Finish();
            PumpThreadMessages();
            EXPECT_TRUE(seen.found) << "no confirmation";
            EXPECT_TRUE(seen.closed);
            for (const std::wstring& item : items) EXPECT_FALSE(Exists(item));
            EXPECT_TRUE(Exists(kept));
            EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(3)) << "DeleteClick alone";
            EXPECT_EQ(ChosenVerb(object_.Get()), L"delete");
        }
    }
}

// Open: each item with its own command, as the shell opens it.
TEST_F(AcrossFoldersTest, OpenOpensEachItem) {
    MarkingFileType type;
    int round = 0;
    for (Entry entry : kEntries) {
        SCOPED_TRACE(NameOf(entry));
        const std::wstring tag = std::to_wstring(++round);
        const std::vector<std::wstring> items = {
            folder_.AddFile(L"g" + tag + L"\\a" + MarkingFileType::Extension),
            folder_.AddFile(L"h" + tag + L"\\b" + MarkingFileType::Extension)};
        EXPECT_EQ(Carry(entry, items, L"open", L"&Open"), S_OK) << TakeErrorDescription();
        for (const std::wstring& item : items) {
            EXPECT_TRUE(WaitUntil(20000, [&] { return Exists(item + L".opened"); }))
                << "not opened: " << std::string(item.begin(), item.end());
        }
        EXPECT_EQ(ChosenVerb(object_.Get()), L"open");
    }
}

// Closes every new dialog of the process with OK until `count` have come and gone, none comes
// any more or the wait ends, and gives their titles: the items' sheets come up one after another. (A closed window
// takes Wine about two seconds to withdraw without a window manager.)
std::vector<std::string> CloseDialogs(size_t count, std::chrono::seconds wait) {
    std::vector<std::string> titles;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (titles.size() < count && std::chrono::steady_clock::now() < end) {
        DialogDriver sheet(std::chrono::seconds(10), IDOK);
        const SeenDialog seen = sheet.Finish();
        if (!seen.found) break;  // no further sheet is coming
        if (seen.closed) titles.push_back(seen.title);
    }
    return titles;
}

TEST_F(AcrossFoldersTest, PropertiesBringsUpTheItemsSheets) {
    std::vector<std::string> titles;
    std::thread closer([&] { titles = CloseDialogs(2, std::chrono::seconds(40)); });
    EXPECT_EQ(Carry(Entry::InvokeVerb, {first_, other_}, L"properties", L"&Properties"), S_OK)
        << TakeErrorDescription();
    closer.join();
    PumpThreadMessages();
    // Each sheet is titled with its item's name, the shell's one sheet for them all with both.
    ASSERT_FALSE(titles.empty()) << "no sheet";
    std::string all;
    for (const std::string& title : titles) all += title + "\n";
    for (const std::wstring& item : {first_, other_}) {
        const std::wstring name = item.substr(item.rfind(L'\\') + 1);
        EXPECT_NE(all.find(std::string(name.begin(), name.end())), std::string::npos)
            << "no sheet for an item; sheets: " << all;
    }
    EXPECT_EQ(ChosenVerb(object_.Get()), L"properties");
    EXPECT_EQ(FlagValues(object_.Get()), OnlyFlag(-1));
}

TEST_F(AcrossFoldersTest, ANamespaceItemAmongThemIsAnError) {
    const std::wstring computer = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
    for (Entry entry : {Entry::GetMenuInvoke, Entry::InvokeVerb}) {
        SCOPED_TRACE(NameOf(entry));
        const HRESULT result = Carry(entry, {first_, computer, other_}, L"copy", L"&Copy");
        EXPECT_EQ(result, static_cast<HRESULT>(0x800A0005u));
        EXPECT_EQ(TakeErrorDescription(),
                  L"Items of several folders must be files or folders; not one: " + computer);
        EXPECT_TRUE(ClipboardFiles().empty());
    }
}

TEST_F(AcrossFoldersTest, TheMenuAcrossFoldersHasNoRenameAndOneFolderKeepsItsOwn) {
    ComPtr<_ShellMenu> across;
    ASSERT_EQ(GetMenu(object_.Get(), Variant::StringArray({first_, other_}, 0), smoRename,
                      Variant::Missing(), &across),
              S_OK)
        << TakeErrorDescription();
    const std::vector<std::wstring> texts = TextsOf(ReadItems(ItemsOf(across.Get()).Get()));
    for (const wchar_t* text : {L"&Copy", L"C&ut", L"&Delete", L"&Properties"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end());
    }
    EXPECT_EQ(std::find(texts.begin(), texts.end(), L"&Rename"), texts.end());

    // One folder: the folder's own handler, whose Rename a host that asks for it gets.
    ComPtr<_ShellMenu> one;
    ASSERT_EQ(GetMenu(object_.Get(), Variant::StringArray({first_}, 0), smoRename,
                      Variant::Missing(), &one),
              S_OK);
    const std::vector<std::wstring> own = TextsOf(ReadItems(ItemsOf(one.Get()).Get()));
    EXPECT_NE(std::find(own.begin(), own.end(), L"&Rename"), own.end());
}

}  // namespace
}  // namespace kelvo::testing
