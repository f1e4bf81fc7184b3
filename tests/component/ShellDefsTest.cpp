// SPDX-License-Identifier: MIT
// mShellDefs and ModuleState under Wine, against the real shell: parsing paths into absolute
// lists, binding the folder that holds an item, the thread's task allocator, and every list freed.
// Failures the real shell will not produce (a bind that fails halfway, no allocator) come from
// stand-in folders and allocators handed out through the platform layer.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ForwardingFolder.h"
#include "MallocSpy.h"
#include "ModuleState.h"
#include "Platform.h"
#include "TempFolder.h"
#include "mShellDefs.h"

namespace kelvo {
namespace {

using Microsoft::WRL::ComPtr;
using testing::MallocSpy;
using testing::TempFolder;

// ---------------------------------------------------------------------------------------------
// Helpers

struct CoTaskFree {
    // Lists made by the shell come from the COM task allocator, so CoTaskMemFree is the call that
    // matches them; delete would hand them to the wrong heap. unique_ptr runs this only for a
    // non-null pointer.
    void operator()(void* block) const { CoTaskMemFree(block); }
};
using ShellList = std::unique_ptr<ITEMIDLIST, CoTaskFree>;

// ILGetSize counts the two-byte terminator too, so the list {4, 0, 'a', 'b', 0, 0} gives six
// bytes. Comparing whole byte vectors therefore also checks that a list ends where it should.
std::vector<uint8_t> BytesOf(const ITEMIDLIST* list) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(list);
    return std::vector<uint8_t>(bytes, bytes + ILGetSize(list));
}

// Item `number` (from 1) of `list` as a one-item list, made by hand.
std::vector<uint8_t> OneItemBytes(const ITEMIDLIST* list, int number) {
    const auto* item = reinterpret_cast<const uint8_t*>(list);
    // An item begins with its own size in two bytes, low byte first, and that size includes the
    // two bytes. Adding it steps to the next item: in {4, 0, 'a', 'b', 3, 0, 'c', 0, 0}, item 2
    // starts at offset 4. The terminator is not looked for, so `number` must not exceed the items
    // in the list.
    for (int i = 1; i < number; ++i) item += item[0] | (item[1] << 8);
    const size_t size = item[0] | (item[1] << 8);
    std::vector<uint8_t> bytes(item, item + size);
    // A size of zero is what ends a list, so these two bytes turn the bare item into a complete
    // list.
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Gets its list from SHParseDisplayName directly instead of through the functions under test,
// which makes it an independent expected value. Any result but S_OK becomes null.
ShellList ShellParse(const std::wstring& path) {
    ITEMIDLIST* list = nullptr;
    if (SHParseDisplayName(path.c_str(), nullptr, &list, 0, nullptr) != S_OK) return nullptr;
    return ShellList(list);
}

// The absolute list of the folder the shell folder object stands for.
ShellList CurFolderOf(IShellFolder* folder) {
    // IPersistFolder2 lets a folder report its own place in the namespace, so a test can ask a
    // bound folder where it is instead of relying on how it was reached.
    ComPtr<IPersistFolder2> persist;
    if (FAILED(folder->QueryInterface(IID_IPersistFolder2,
                                      reinterpret_cast<void**>(persist.GetAddressOf())))) {
        ADD_FAILURE() << "folder without IPersistFolder2";
        return nullptr;
    }
    // GetCurFolder allocates the list for the caller; ShellList takes it over, and a null left by
    // a failure is harmless to it.
    ITEMIDLIST* list = nullptr;
    EXPECT_EQ(persist->GetCurFolder(&list), S_OK);
    return ShellList(list);
}

// The fallback text holds characters that no Windows path may contain, so a list without a path
// cannot compare equal to a real one by accident.
std::wstring PathOfList(const ITEMIDLIST* list) {
    wchar_t path[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(list, path)) return L"<no path>";
    return path;
}

std::string Utf8(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) {
        if (c < 0x80) {
            result += static_cast<char>(c);
        } else {
            // Backslash, 'u', four digits and the terminator need seven bytes; a Windows wchar_t
            // has 16 bits, so four digits are enough.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            result += escaped;
        }
    }
    return result;
}

std::wstring WindowsDirectory() {
    wchar_t path[MAX_PATH];
    GetWindowsDirectoryW(path, MAX_PATH);
    return path;
}

// ---------------------------------------------------------------------------------------------
// Stand-ins

// A shell folder that forwards to a real one and records what it is asked. Folders it binds are
// wrapped again, one level deeper; a bind can be made to fail at a chosen level.
struct FolderLog {
    LONG liveFolders = 0;     // stand-in folder objects not yet destroyed
    int failBindAtLevel = 0;  // 1 = the desktop's own bind; 0 = never
    HRESULT failResult = E_FAIL;
    bool handOutFolderOnFailure = false;  // the failing bind still returns a folder
    // Holds copies of the bytes, not pointers, because the one-item lists passed to a bind are
    // freed before the tests look at this log.
    std::vector<std::vector<uint8_t>> boundItems;
    int bindsWithContext = 0;
    int bindsForOtherInterfaces = 0;

    // ParseDisplayName, as it arrived.
    int parses = 0;
    HWND parseOwner = nullptr;
    bool parseContextNull = false;
    std::wstring parseText;
    bool eatenGiven = false, listGiven = false, attributesGiven = false;
    // The starting values here and in `listBefore` differ from the zeros and the null the tests
    // expect, so those checks pass only if a parse really arrived with cleared variables.
    ULONG eatenBefore = 99, attributesBefore = 99;
    const ITEMIDLIST* listBefore = reinterpret_cast<const ITEMIDLIST*>(1);
    HRESULT parseResultOverride = S_OK;  // returned instead of the real result, list kept
};

// The desktop is level 0 and a folder bound from level n is level n + 1. All folders of one walk
// write to the same log by reference, so the log has to outlive every one of them.
class FakeFolder final : public testing::ForwardingFolder {
  public:
    FakeFolder(ComPtr<IShellFolder> inner, int level, FolderLog& log)
        : ForwardingFolder(std::move(inner)), level_(level), log_(log) {
        // Paired with the decrement in the destructor: a reference the code under test forgets to
        // release shows up as a count that stays above zero.
        ++log_.liveFolders;
    }


    STDMETHODIMP ParseDisplayName(HWND owner, IBindCtx* context, LPWSTR name, ULONG* eaten,
                                  PIDLIST_RELATIVE* list, ULONG* attributes) override {
        // The arguments are recorded before the call is forwarded, because the real folder writes
        // its results into the same variables.
        ++log_.parses;
        log_.parseOwner = owner;
        log_.parseContextNull = context == nullptr;
        log_.parseText = name ? name : L"<null>";
        log_.eatenGiven = eaten != nullptr;
        log_.listGiven = list != nullptr;
        log_.attributesGiven = attributes != nullptr;
        if (eaten) log_.eatenBefore = *eaten;
        if (list) log_.listBefore = *list;
        if (attributes) log_.attributesBefore = *attributes;
        // The real folder gets a null owner, since the tests pass a made-up window handle that
        // must be recorded but not used.
        const HRESULT result =
            inner_->ParseDisplayName(nullptr, context, name, eaten, list, attributes);
        // Only the result code is replaced. A list the real folder made stays in *list, which
        // produces the case of a failing or unusual code that still comes with something to free.
        return log_.parseResultOverride != S_OK ? log_.parseResultOverride : result;
    }
    STDMETHODIMP BindToObject(PCUIDLIST_RELATIVE list, IBindCtx* context, REFIID iid,
                              void** object) override {
        // Recorded before the decision to fail, so a refused bind is in the log as well: with
        // failBindAtLevel = 2 the log ends up with two entries.
        log_.boundItems.push_back(BytesOf(list));
        if (context) ++log_.bindsWithContext;
        if (iid != IID_IShellFolder) ++log_.bindsForOtherInterfaces;
        *object = nullptr;
        // This is the level of the folder about to be bound. The desktop (level 0) asking for its
        // child gives 1, so failBindAtLevel = 2 lets the desktop's bind pass and fails the next
        // one.
        const int level = level_ + 1;
        const bool failing = level == log_.failBindAtLevel;
        if (failing && !log_.handOutFolderOnFailure) return log_.failResult;
        ComPtr<IShellFolder> child;
        // The child is bound as IShellFolder whatever was asked for, because that is what gets
        // wrapped; a request for another interface is merely counted.
        const HRESULT result = inner_->BindToObject(list, context, IID_IShellFolder,
                                                    reinterpret_cast<void**>(child.GetAddressOf()));
        if (result != S_OK) return result;
        *object = static_cast<IShellFolder*>(new FakeFolder(std::move(child), level, log_));
        // With handOutFolderOnFailure the caller receives a live folder together with the failing
        // code and has to release it, or liveFolders stays above zero.
        return failing ? log_.failResult : S_OK;
    }


  private:
    ~FakeFolder() override { --log_.liveFolders; }

    const int level_;
    FolderLog& log_;
};

// An IMalloc over the task allocator that counts its references and blocks.
class CountingMalloc final : public IMalloc {
  public:
    // The starting reference stands for the fixture that owns the object, so the count returns to
    // 1, not 0, once the code under test has let go.
    LONG references = 1;  // the test's own
    // Realloc is not counted. Free counts every call, including one with null.
    int allocs = 0, frees = 0;

    // Follows the COM rule that a pointer handed out carries its own reference, which the tests
    // then see in `references`.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IMalloc) {
            *object = static_cast<IMalloc*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }  // lives on the stack
    STDMETHODIMP_(void*) Alloc(SIZE_T bytes) override {
        ++allocs;
        return CoTaskMemAlloc(bytes);
    }
    STDMETHODIMP_(void*) Realloc(void* block, SIZE_T bytes) override {
        return CoTaskMemRealloc(block, bytes);
    }
    STDMETHODIMP_(void) Free(void* block) override {
        ++frees;
        CoTaskMemFree(block);
    }
    STDMETHODIMP_(SIZE_T) GetSize(void* block) override {
        // The blocks come from CoTaskMemAlloc, so the task allocator is the one that can tell
        // their size.
        ComPtr<IMalloc> task;
        CoGetMalloc(1, &task);
        return task->GetSize(block);
    }
    // -1 is the answer IMalloc defines for an allocator that cannot tell whether the block is its
    // own.
    STDMETHODIMP_(int) DidAlloc(void*) override { return -1; }
    STDMETHODIMP_(void) HeapMinimize() override {}
};

// The platform with a stand-in desktop folder and a configurable SHGetMalloc.
class FakeShell : public Platform {
  public:
    FolderLog log;
    int desktopCalls = 0;
    HRESULT desktopResult = S_OK;
    // Together with a desktopResult other than S_OK this hands out a folder that the caller must
    // release in spite of the code; without it such a call leaves *folder null.
    bool desktopHandedOutOnFailure = false;

    int mallocCalls = 0;
    HRESULT mallocResult = S_OK;
    IMalloc* mallocHandedOut = nullptr;  // null: the real one
    bool realMalloc = true;

    HRESULT SHGetDesktopFolder(IShellFolder** folder) override {
        ++desktopCalls;
        *folder = nullptr;
        // This check comes before the real desktop is fetched, so a plain failure creates no
        // folder and adds nothing to liveFolders.
        if (desktopResult != S_OK && !desktopHandedOutOnFailure) return desktopResult;
        ComPtr<IShellFolder> real;
        const HRESULT result = Platform::SHGetDesktopFolder(&real);
        if (result != S_OK) return result;
        *folder = new FakeFolder(std::move(real), 0, log);
        return desktopResult;
    }
    HRESULT SHGetMalloc(IMalloc** allocator) override {
        ++mallocCalls;
        if (realMalloc) return Platform::SHGetMalloc(allocator);
        *allocator = mallocHandedOut;
        // The receiver owns the reference it is given, as with any COM out parameter, so the count
        // rises before the pointer leaves.
        if (mallocHandedOut) mallocHandedOut->AddRef();
        return mallocResult;
    }
};

// Every test starts on a thread with COM and a fresh ModuleState, and leaves none behind.
class ShellDefsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // COM is initialised per thread, and the shell folders used by the tests need it.
        // TearDownTestSuite makes the matching call.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        testing::WarmUpShell();
        // The shell makes one-time allocations the first time it reaches the drives folder and
        // a temp folder; do that once before any count.
        TempFolder warm;
        ShellList list = ShellParse(warm.AddFile(L"warm\\warm.txt"));
        if (list) {
            ComPtr<IShellFolder> desktop;
            SHGetDesktopFolder(&desktop);
            ComPtr<IShellFolder> folder;
            // ILRemoveLastID cuts a list in place, so it works on a clone. The parent's whole list
            // is then bound from the desktop in one step, which reaches the folders that later
            // tests reach item by item.
            ITEMIDLIST* parent = ILClone(list.get());
            ILRemoveLastID(parent);
            desktop->BindToObject(parent, nullptr, IID_IShellFolder,
                                  reinterpret_cast<void**>(folder.GetAddressOf()));
            ILFree(parent);
        }
    }
    static void TearDownTestSuite() { CoUninitialize(); }

    // A state left over from another test could hold an allocator already, and GetShellAllocator
    // would then not ask the platform again; the call counts below depend on starting without one.
    void SetUp() override { DiscardThreadModuleState(); }
    void TearDown() override { DiscardThreadModuleState(); }

    // Outlives TearDown, so a state may still hold it when the test body ends.
    CountingMalloc counting;
};

// ---------------------------------------------------------------------------------------------
// ParsePathToIDList

TEST_F(ShellDefsTest, ParsesFilesFoldersRootsAndNonAnsiNamesLikeTheShell) {
    TempFolder temp;
    const std::wstring greekFolder = temp.AddFolder(TempFolder::GreekName);
    const std::wstring cjkFile = temp.AddFile(std::wstring(TempFolder::CjkName) + L".txt", "x");
    temp.AddFolder(std::wstring(TempFolder::GreekName) + L"\\" + TempFolder::CjkName);
    // If these names fitted the ANSI code page, a conversion through it would lose nothing and the
    // Greek and CJK cases would prove no more than the plain one.
    ASSERT_TRUE(testing::IsOutsideAnsiCodePage(TempFolder::GreekName));
    ASSERT_TRUE(testing::IsOutsideAnsiCodePage(TempFolder::CjkName));
    const std::wstring paths[] = {
        temp.AddFile(L"plain.txt", "text"),
        temp.AddFolder(L"folder"),
        L"C:\\",
        greekFolder,
        cjkFile,
        greekFolder + L"\\" + TempFolder::CjkName,
    };

    // Created after the paths, so the folder and file set-up does not enter the counts.
    MallocSpy spy;
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(Utf8(path));
        ItemIDListOwner list(ParsePathToIDList(nullptr, path.c_str()));
        ASSERT_TRUE(list);
        ShellList expected = ShellParse(path);
        ASSERT_TRUE(expected);
        // Two checks that fail for different reasons: the list must equal the one the shell parses
        // on its own, and it must lead back to the same path text, which a lossy name conversion
        // would break.
        EXPECT_TRUE(ILIsEqual(list.Get(), expected.get()));
        EXPECT_EQ(PathOfList(list.Get()), path);
    }
    // Shows that the spy saw allocations at all; without this, a balance of zero on the next line
    // could also mean that nothing was measured.
    EXPECT_GT(spy.Allocated(), 0);
    EXPECT_EQ(spy.Outstanding(), 0);
}

// Covers a missing file, a missing folder on the way, characters not allowed in names, a bare
// unknown name and an unknown server. Each must give null and leave no allocation behind.
TEST_F(ShellDefsTest, UnparsablePathsGiveNull) {
    TempFolder temp;
    const std::wstring paths[] = {
        temp.PathOf(L"missing.txt"),
        temp.PathOf(L"missing\\deeper"),
        temp.PathOf(L"in*valid?.txt"),
        L"no-such-item",
        L"\\\\no-such-server\\share",
    };
    MallocSpy spy;
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(Utf8(path));
        EXPECT_EQ(ParsePathToIDList(nullptr, path.c_str()), nullptr);
    }
    EXPECT_EQ(spy.Outstanding(), 0);
}

// The empty path goes to the shell as it is: the result is whatever the desktop makes of it.
TEST_F(ShellDefsTest, EmptyPathGetsWhatTheShellMakesOfIt) {
    ComPtr<IShellFolder> desktop;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    // ParseDisplayName takes a writable string, so the empty text is an array and not a literal.
    wchar_t empty[] = L"";
    ULONG eaten = 0, attributes = 0;
    ITEMIDLIST* direct = nullptr;
    const HRESULT result =
        desktop->ParseDisplayName(nullptr, nullptr, empty, &eaten, &direct, &attributes);
    // Applies the same rule the parser is held to: a list counts only with S_OK, and one that
    // comes with any other code is freed here and leaves `expected` null.
    ShellList expected(result == S_OK ? direct : nullptr);
    if (result != S_OK) CoTaskMemFree(direct);

    MallocSpy spy;
    // A null path must give the same outcome as the empty string, so both go through the same
    // comparison with the direct call.
    for (const wchar_t* path : {L"", static_cast<const wchar_t*>(nullptr)}) {
        ItemIDListOwner list(ParsePathToIDList(nullptr, path));
        ASSERT_EQ(static_cast<bool>(list), static_cast<bool>(expected)) << std::hex << result;
        if (expected) EXPECT_EQ(BytesOf(list.Get()), BytesOf(expected.get()));
    }
    EXPECT_EQ(spy.Outstanding(), 0);
}

TEST_F(ShellDefsTest, ParseHandsTheShellExactlyItsArguments) {
    TempFolder temp;
    const std::wstring path = temp.AddFile(std::wstring(TempFolder::GreekName) + L".txt");
    // Not a real window. FakeFolder records it and passes null to the real folder, so the value is
    // compared but not used as a handle.
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    FakeShell shell;
    // Declared after `shell`, so it is destroyed before the object it refers to. The other tests
    // keep the same order.
    ScopedPlatform installed(shell);

    ItemIDListOwner list(ParsePathToIDList(owner, path.c_str()));
    EXPECT_TRUE(list);
    EXPECT_EQ(shell.log.parses, 1);
    EXPECT_EQ(shell.log.parseText, path);
    EXPECT_EQ(shell.log.parseOwner, owner);
    EXPECT_TRUE(shell.log.parseContextNull);
    EXPECT_TRUE(shell.log.eatenGiven && shell.log.listGiven && shell.log.attributesGiven);
    // The three output variables must be cleared before the call, so that a folder which fails
    // without touching them leaves no garbage to be taken for a list.
    EXPECT_EQ(shell.log.eatenBefore, 0u);
    EXPECT_EQ(shell.log.listBefore, nullptr);
    EXPECT_EQ(shell.log.attributesBefore, 0u);
    list.Reset();
    EXPECT_EQ(shell.log.liveFolders, 0);
}

// Only S_OK counts: a success code with a list is a failure, and that list is freed; a desktop
// handed out with a failing result is released.
TEST_F(ShellDefsTest, ParseFailuresHoldNothing) {
    TempFolder temp;
    const std::wstring path = temp.AddFile(L"a.txt");
    struct Case {
        const char* name;
        HRESULT desktopResult;
        bool desktopHandedOut;
        HRESULT parseResult;
    };
    // The first two cases stop at the desktop, the last two at the parse. Case two leaves a folder
    // to release, seen in liveFolders; cases three and four leave a list to free, seen in the
    // spy's balance.
    const Case cases[] = {
        {"no desktop", E_FAIL, false, S_OK},
        {"desktop with S_FALSE", S_FALSE, true, S_OK},
        {"parse gives S_FALSE and a list", S_OK, false, S_FALSE},
        {"parse fails with a list", S_OK, false, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        shell.desktopResult = c.desktopResult;
        shell.desktopHandedOutOnFailure = c.desktopHandedOut;
        shell.log.parseResultOverride = c.parseResult;
        ScopedPlatform installed(shell);
        MallocSpy spy;
        EXPECT_EQ(ParsePathToIDList(nullptr, path.c_str()), nullptr);
        EXPECT_EQ(shell.log.liveFolders, 0);
        EXPECT_EQ(spy.Outstanding(), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// BindParentFolder

TEST_F(ShellDefsTest, BindsTheFolderThatHoldsTheLastItem) {
    TempFolder temp;
    const std::wstring deep = temp.AddFolder(L"one\\two\\three");
    const std::wstring file = temp.AddFile(L"one\\two\\three\\file.txt");
    const std::wstring greek = temp.AddFolder(TempFolder::GreekName);
    const std::wstring greekFile =
        temp.AddFile(std::wstring(TempFolder::GreekName) + L"\\" + TempFolder::CjkName + L".txt");
    struct Case {
        std::wstring path;
        std::wstring parentPath;  // empty: the parent has no file system path
        int items;                // 0: more than two, not known beforehand
    };
    const Case cases[] = {
        {L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", L"", 1},  // the drives folder
        {L"C:\\", L"", 2},
        {WindowsDirectory(), L"C:\\", 3},
        {file, deep, 0},
        {deep, temp.PathOf(L"one\\two"), 0},
        {greek, temp.Path(), 0},
        {greekFile, greek, 0},
    };

    MallocSpy spy;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        ItemIDListOwner list(ParsePathToIDList(nullptr, c.path.c_str()));
        ASSERT_TRUE(list);
        const core::Fallible<int16_t> count = core::CountItemIDs(list.Get());
        ASSERT_FALSE(count.Failed());
        if (c.items) {
            EXPECT_EQ(count.value, c.items);
        } else {
            // Items in the temp folder must lie deeper than the Windows directory, so four items
            // or more are required.
            EXPECT_GT(count.value, 3);
        }

        ComPtr<IShellFolder> parent = BindParentFolder(list.Get());
        ASSERT_TRUE(parent);
        ShellList bound = CurFolderOf(parent.Get());
        ASSERT_TRUE(bound);
        // The expected parent is the same list with its last item cut off. For the drives folder,
        // a list of one item, that leaves the empty list, which stands for the desktop.
        ShellList expected(ILClone(list.Get()));
        ILRemoveLastID(expected.get());
        EXPECT_TRUE(ILIsEqual(bound.get(), expected.get()))
            << "bound " << Utf8(PathOfList(bound.get()));
        // A second check by another route: the parent's path is parsed afresh and must lead to the
        // same folder. It is skipped where the parent has no path to parse, as with the drives
        // folder above C:\.
        if (!c.parentPath.empty()) {
            ShellList parsedParent = ShellParse(c.parentPath);
            ASSERT_TRUE(parsedParent);
            EXPECT_TRUE(ILIsEqual(bound.get(), parsedParent.get()));
        }
    }
    EXPECT_EQ(spy.Outstanding(), 0);
}

// The two inputs are not alike: null is a failure, while an empty list is valid and its parent is
// the desktop itself.
TEST_F(ShellDefsTest, NullAndEmptyLists) {
    MallocSpy spy;
    EXPECT_FALSE(BindParentFolder(nullptr));

    const uint8_t emptyList[2] = {0, 0};
    ComPtr<IShellFolder> desktop = BindParentFolder(reinterpret_cast<const ITEMIDLIST*>(emptyList));
    ASSERT_TRUE(desktop);
    ShellList bound = CurFolderOf(desktop.Get());
    ASSERT_TRUE(bound);
    // Two bytes are the terminator alone, and a list without items is the desktop's own.
    EXPECT_EQ(ILGetSize(bound.get()), 2u) << "not the desktop";
    // The list is a live allocation and the folder may hold others, so both have to go before the
    // balance is read.
    bound.reset();
    desktop.Reset();
    EXPECT_EQ(spy.Outstanding(), 0);
}

// Through stand-in folders: each level binds the one-item list of its item with no bind
// context, and when the walk ends only the returned folder is alive.
TEST_F(ShellDefsTest, BindWalksOneItemListsAndKeepsOnlyTheResult) {
    // Three items mean two binds: the desktop binds item 1 and the resulting folder binds item 2.
    // Item 3 is the one whose holder is wanted, so it is not bound.
    ShellList real = ShellParse(WindowsDirectory());
    ASSERT_TRUE(real);
    FakeShell shell;
    ScopedPlatform installed(shell);
    MallocSpy spy;
    {
        ComPtr<IShellFolder> parent = BindParentFolder(real.get());
        ASSERT_TRUE(parent);
        ASSERT_EQ(shell.log.boundItems.size(), 2u);
        EXPECT_EQ(shell.log.boundItems[0], OneItemBytes(real.get(), 1));
        EXPECT_EQ(shell.log.boundItems[1], OneItemBytes(real.get(), 2));
        EXPECT_EQ(shell.log.bindsWithContext, 0);
        EXPECT_EQ(shell.log.bindsForOtherInterfaces, 0);
        // The desktop and the folder of level 1 must be gone by now; the one left is the folder of
        // level 2 held by `parent`. It goes at the end of the inner block, which brings the count
        // to 0.
        EXPECT_EQ(shell.log.liveFolders, 1);
    }
    EXPECT_EQ(shell.log.liveFolders, 0);
    EXPECT_EQ(spy.Outstanding(), 0);
}

TEST_F(ShellDefsTest, BindFailingAtTheSecondOfThreeLevelsHoldsNothing) {
    ShellList real = ShellParse(WindowsDirectory());
    ASSERT_TRUE(real);
    // The failure is set at level 2, and the walk gets there only if the list has three items.
    // This check keeps a different Windows directory from turning the test into one about
    // something else.
    ASSERT_EQ(core::CountItemIDs(real.get()).value, 3);
    struct Case {
        const char* name;
        HRESULT result;
        bool folderHandedOut;
    };
    const Case cases[] = {
        {"E_FAIL", E_FAIL, false},
        {"S_FALSE with a folder", S_FALSE, true},
        {"E_NOINTERFACE with a folder", E_NOINTERFACE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        // The desktop's bind of item 1 succeeds and the bind of item 2 fails, so at that moment
        // the walk holds a folder and a one-item list that both need releasing.
        shell.log.failBindAtLevel = 2;
        shell.log.failResult = c.result;
        shell.log.handOutFolderOnFailure = c.folderHandedOut;
        ScopedPlatform installed(shell);
        MallocSpy spy;
        EXPECT_FALSE(BindParentFolder(real.get()));
        ASSERT_EQ(shell.log.boundItems.size(), 2u);
        EXPECT_EQ(shell.log.boundItems[1], OneItemBytes(real.get(), 2));
        EXPECT_EQ(shell.log.liveFolders, 0);
        // One list for each of the two levels. If the spy had seen fewer, the balance of zero
        // below would say nothing about the list pending at the failure.
        EXPECT_GE(spy.Allocated(), 2) << "the one-item lists were not made";
        EXPECT_EQ(spy.Outstanding(), 0) << "the pending one-item list was not freed";
    }
}

// An empty list needs no bind at all, so the desktop's result alone decides. With S_FALSE a folder
// is handed out and must still be refused and released.
TEST_F(ShellDefsTest, BindWithoutDesktopFails) {
    for (bool handedOut : {false, true}) {
        FakeShell shell;
        shell.desktopResult = handedOut ? S_FALSE : E_FAIL;
        shell.desktopHandedOutOnFailure = handedOut;
        ScopedPlatform installed(shell);
        const uint8_t emptyList[2] = {0, 0};
        EXPECT_FALSE(BindParentFolder(reinterpret_cast<const ITEMIDLIST*>(emptyList)));
        EXPECT_EQ(shell.desktopCalls, 1);
        EXPECT_EQ(shell.log.liveFolders, 0);
    }
}

// An overflow inside the walk is one more failure: it does not escape, and nothing is held.
TEST_F(ShellDefsTest, BindOverflowsFailQuietly) {
    FakeShell shell;
    ScopedPlatform installed(shell);
    MallocSpy spy;

    // 32768 items of three bytes: the count itself overflows before the desktop is asked for.
    std::vector<uint8_t> tooMany(32768 * 3 + 2, 0);
    for (size_t i = 0; i < 32768; ++i) tooMany[i * 3] = 3;
    EXPECT_FALSE(BindParentFolder(reinterpret_cast<const ITEMIDLIST*>(tooMany.data())));
    EXPECT_EQ(shell.desktopCalls, 0);

    // A first item of 32766 bytes cannot be copied for the first level.
    std::vector<uint8_t> bigFirst(32766 + 4 + 2, 0);
    // The size is stored low byte first: 32766 gives 254 and then 127.
    bigFirst[0] = 32766 & 0xFF;
    bigFirst[1] = 32766 >> 8;
    bigFirst[32766] = 4;
    EXPECT_FALSE(BindParentFolder(reinterpret_cast<const ITEMIDLIST*>(bigFirst.data())));
    // This one call belongs to the second list; the first was refused before any desktop was
    // fetched. The walk now stops between fetching the desktop and binding, so that folder has to
    // be released.
    EXPECT_EQ(shell.desktopCalls, 1);
    EXPECT_TRUE(shell.log.boundItems.empty());
    EXPECT_EQ(shell.log.liveFolders, 0);
    EXPECT_EQ(spy.Allocated(), 0);
}

// ---------------------------------------------------------------------------------------------
// GetShellAllocator, CopyOneItemID, FreeItemIDList, ItemIDListOwner

TEST_F(ShellDefsTest, AllocatorIsTheShellsTaskAllocatorObtainedOnce) {
    ComPtr<IMalloc> task;
    ASSERT_EQ(SHGetMalloc(&task), S_OK);
    FakeShell shell;
    ScopedPlatform installed(shell);
    EXPECT_EQ(GetShellAllocator().Get(), task.Get());
    // The second call must be answered from the thread's state, which is why mallocCalls stays at
    // 1 and the state holds the same pointer.
    EXPECT_EQ(GetShellAllocator().Get(), task.Get());
    EXPECT_EQ(shell.mallocCalls, 1);
    EXPECT_EQ(CurrentModuleState()->shellAllocator.Get(), task.Get());
}

TEST_F(ShellDefsTest, AllocatorReferencesAreTheCallersOwn) {
    FakeShell shell;
    shell.realMalloc = false;
    shell.mallocHandedOut = &counting;
    ScopedPlatform installed(shell);
    {
        ComPtr<IMalloc> first = GetShellAllocator();
        EXPECT_EQ(first.Get(), &counting);
        EXPECT_EQ(counting.references, 3);  // the test's, the state's and `first`
    }
    // `first` released its own reference at the end of the block, and the state's stays.
    // Discarding the state below then releases that one, leaving the fixture's.
    EXPECT_EQ(counting.references, 2);
    DiscardThreadModuleState();
    EXPECT_EQ(counting.references, 1);
}

// The result code of SHGetMalloc is not examined: what came back decides.
TEST_F(ShellDefsTest, AllocatorIsTakenWhateverTheResultCode) {
    FakeShell shell;
    shell.realMalloc = false;
    shell.mallocHandedOut = &counting;
    shell.mallocResult = E_FAIL;
    ScopedPlatform installed(shell);
    EXPECT_EQ(GetShellAllocator().Get(), &counting);
    // The pointer that came with E_FAIL must have been stored as well, so the second call returns
    // it without asking the platform again.
    EXPECT_EQ(GetShellAllocator().Get(), &counting);
    EXPECT_EQ(shell.mallocCalls, 1);
}

TEST_F(ShellDefsTest, WithoutAllocatorCopiesAreNullFreesHarmlessAndTheNextCallRetries) {
    ShellList real = ShellParse(WindowsDirectory());
    ASSERT_TRUE(real);
    FakeShell shell;
    shell.realMalloc = false;
    shell.mallocResult = E_OUTOFMEMORY;
    ScopedPlatform installed(shell);

    EXPECT_FALSE(GetShellAllocator());
    // -1 asks for the last item. A missing allocator is not reported as an error: Failed() is
    // false and the value is null, so callers have to check the value too.
    const core::Fallible<ITEMIDLIST*> copy = CopyOneItemID(real.get(), -1);
    EXPECT_FALSE(copy.Failed());
    EXPECT_EQ(copy.value, nullptr);
    // Comes straight from the task allocator so that the test can free it itself afterwards. If
    // FreeItemIDList or the owner had freed it after all, the later CoTaskMemFree would be a
    // double free.
    void* block = CoTaskMemAlloc(8);
    FreeItemIDList(block);  // nothing to free it with: left alone, no crash
    { ItemIDListOwner owner(static_cast<ITEMIDLIST*>(block)); }
    CoTaskMemFree(block);
    // The walk gets its desktop but cannot make the first one-item list, so it has to fail and
    // release that folder.
    EXPECT_FALSE(BindParentFolder(real.get()));
    EXPECT_EQ(shell.log.liveFolders, 0);
    const int callsWhileFailing = shell.mallocCalls;
    EXPECT_GE(callsWhileFailing, 4);  // every use asked again

    // A null allocator must not be remembered. Once the platform can supply one, the next call
    // gets it without the state being discarded first.
    shell.mallocHandedOut = &counting;
    shell.mallocResult = S_OK;
    EXPECT_EQ(GetShellAllocator().Get(), &counting);
    ItemIDListOwner last(CopyOneItemID(real.get(), -1).value);
    ASSERT_TRUE(last);
    EXPECT_EQ(BytesOf(last.Get()), OneItemBytes(real.get(), 3));
    last.Reset();
    EXPECT_EQ(counting.allocs, 1);
    EXPECT_EQ(counting.frees, 1);
    // Only the first call after the recovery asks the platform; the copy and the free that follow
    // use the stored allocator.
    EXPECT_EQ(shell.mallocCalls, callsWhileFailing + 1);
}

TEST_F(ShellDefsTest, CopiesComeFromTheAllocatorAndPassOverflowOn) {
    FakeShell shell;
    shell.realMalloc = false;
    shell.mallocHandedOut = &counting;
    ScopedPlatform installed(shell);

    // Item 1 is {4, 0, 'a', 'b'}, item 2 is {3, 0, 'c'}, and the last two zeros end the list.
    const uint8_t list[] = {4, 0, 'a', 'b', 3, 0, 'c', 0, 0};
    struct Case {
        int16_t itemNumber;
        std::vector<uint8_t> bytes;
    };
    // Numbers count from 1 and -1 means the last item. 0 gives the first item, just as 1 does.
    const Case cases[] = {
        {1, {4, 0, 'a', 'b', 0, 0}},
        {2, {3, 0, 'c', 0, 0}},
        {-1, {3, 0, 'c', 0, 0}},
        {0, {4, 0, 'a', 'b', 0, 0}},
    };
    for (const Case& c : cases) {
        ItemIDListOwner copy(
            CopyOneItemID(reinterpret_cast<const ITEMIDLIST*>(list), c.itemNumber).value);
        ASSERT_TRUE(copy);
        EXPECT_EQ(BytesOf(copy.Get()), c.bytes) << c.itemNumber;
    }
    EXPECT_EQ(counting.allocs, 4);
    EXPECT_EQ(counting.frees, 4);

    const core::Fallible<ITEMIDLIST*> overflow =
        CopyOneItemID(reinterpret_cast<const ITEMIDLIST*>(list), -32768);
    EXPECT_TRUE(overflow.Failed());
    EXPECT_EQ(overflow.error, core::ErrorNumber::Overflow);
    EXPECT_EQ(counting.allocs, 4);
}

TEST_F(ShellDefsTest, ListOwnerFreesExactlyOnce) {
    FakeShell shell;
    shell.realMalloc = false;
    shell.mallocHandedOut = &counting;
    ScopedPlatform installed(shell);
    // Blocks are taken from the task allocator directly, so `counting` sees only the frees, which
    // are what this test is about. Their contents are not filled in, since nothing here reads
    // them.
    auto make = [] { return static_cast<ITEMIDLIST*>(CoTaskMemAlloc(2)); };

    {
        ItemIDListOwner a(make());
        ItemIDListOwner b(std::move(a));
        EXPECT_FALSE(a);
        ItemIDListOwner c;
        c = std::move(b);
        // A move onto itself must neither free the list nor lose it, as the check on the next line
        // shows.
        c = std::move(c);
        EXPECT_TRUE(c);
        c.Reset(make());  // frees the first
        EXPECT_EQ(counting.frees, 1);
        // Release hands the pointer back without freeing it, and Reset returns it to the empty
        // owner, so neither adds to the count. At the end of the block `c` frees it, which makes
        // 2; `a` and `b` are empty and free nothing.
        ITEMIDLIST* kept = c.Release();
        EXPECT_FALSE(c);
        c.Reset(kept);
    }
    EXPECT_EQ(counting.frees, 2);
}

// ---------------------------------------------------------------------------------------------
// ModuleState

struct ThreadReport {
    // Only the address is kept, for comparison. The thread discards the state before it ends, so
    // the pointer must not be followed afterwards.
    ModuleState* state = nullptr;
    bool startedZero = false;
    CountingMalloc* allocator = nullptr;
    // Both events are optional: with null handles the thread runs straight through, as in
    // RunThread.
    HANDLE taken = nullptr;    // set by the thread once it holds its state
    HANDLE proceed = nullptr;  // set by the test to let the thread look again
    bool freshAfterDiscardAll = false;
};

// A fresh state has all six flags at zero, no allocator and no shown menu. A field added to the
// state needs a check here, or leftovers in it go unnoticed.
bool IsZero(const ModuleState& state) {
    const core::CommandFlags& f = state.flags;
    return f.NewTabClick == 0 && f.BurnCDClick == 0 && f.PasteClick == 0 && f.DeleteClick == 0 &&
           f.CutClick == 0 && f.CopyClick == 0 && !state.shellAllocator &&
           !state.shownMenu;
}

DWORD WINAPI UseStateOnThread(void* parameter) {
    auto* report = static_cast<ThreadReport*>(parameter);
    ModuleState* state = CurrentModuleState();
    report->state = state;
    report->startedZero = state && IsZero(*state);
    if (state) {
        // Leaves a mark, so a thread that wrongly received this state would find it non-zero and
        // report startedZero as false.
        state->flags.CopyClick = core::BooleanTrue;
        // Assigning a raw pointer to the ComPtr adds a reference, so the state owns one of its own
        // next to the fixture's.
        if (report->allocator) state->shellAllocator = report->allocator;
    }
    if (report->taken) SetEvent(report->taken);
    // The limit of ten seconds lets the thread end even if the test stops early and never signals.
    // On a timeout freshAfterDiscardAll stays false.
    if (report->proceed && WaitForSingleObject(report->proceed, 10000) == WAIT_OBJECT_0) {
        ModuleState* again = CurrentModuleState();
        report->freshAfterDiscardAll = again && IsZero(*again);
    }
    DiscardThreadModuleState();
    return 0;
}

// The report lives on the caller's stack, so the thread has to be finished before this returns. A
// failed ASSERT here leaves only this function; the calling test carries on and meets the unset
// report.
void RunThread(ThreadReport& report) {
    HANDLE thread = CreateThread(nullptr, 0, UseStateOnThread, &report, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST_F(ShellDefsTest, EachThreadHasItsOwnStateStartingAtZero) {
    ModuleState* mine = CurrentModuleState();
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(IsZero(*mine));
    EXPECT_EQ(CurrentModuleState(), mine);
    mine->flags.PasteClick = core::BooleanTrue;

    // The threads run one after the other and both set CopyClick, so a state handed from the first
    // to the second would show up in startedZero.
    ThreadReport first, second;
    RunThread(first);
    RunThread(second);
    EXPECT_TRUE(first.startedZero);
    EXPECT_TRUE(second.startedZero) << "a thread saw another thread's state";
    // Compared with the main thread's state, which is still alive and so cannot share its address.
    // The two reports are not compared: the first state is gone before the second is made, and its
    // address may be used again.
    EXPECT_NE(first.state, mine);
    EXPECT_EQ(CurrentModuleState()->flags.PasteClick, core::BooleanTrue);
    EXPECT_EQ(CurrentModuleState()->flags.CopyClick, core::BooleanFalse);
}

TEST_F(ShellDefsTest, DiscardingStatesReleasesWhatTheyHold) {
    ModuleState* state = CurrentModuleState();
    state->shellAllocator = &counting;  // MinGW's ComPtr::Attach would AddRef as well
    state->flags.DeleteClick = core::BooleanTrue;
    // One reference is the fixture's, the other the state's.
    ASSERT_EQ(counting.references, 2);

    DiscardThreadModuleState();
    EXPECT_EQ(counting.references, 1);
    EXPECT_TRUE(IsZero(*CurrentModuleState()));
    DiscardThreadModuleState();
    DiscardThreadModuleState();  // nothing left: harmless

    // A thread that never detached: the unload releases its state, and a later use on that
    // thread starts afresh instead of finding the discarded one.
    ThreadReport report;
    report.allocator = &counting;
    // Manual-reset events, initially unset: once signalled they stay so, and a wait that begins
    // after the signal still succeeds.
    report.taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report.proceed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, UseStateOnThread, &report, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // After this wait the other thread has stored its reference and is waiting for `proceed`, so
    // it does not touch its state while the states are discarded.
    ASSERT_EQ(WaitForSingleObject(report.taken, 10000), WAIT_OBJECT_0);
    // Marks the test thread's own state too, because DiscardAllModuleStates must discard that one
    // along with the other thread's.
    CurrentModuleState()->flags.CutClick = core::BooleanTrue;
    EXPECT_EQ(counting.references, 2);
    DiscardAllModuleStates();
    EXPECT_EQ(counting.references, 1);
    EXPECT_TRUE(IsZero(*CurrentModuleState()));
    // Only now may the thread look again. It must be given a new zeroed state, although it never
    // discarded the old one itself.
    SetEvent(report.proceed);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(report.taken);
    CloseHandle(report.proceed);
    EXPECT_TRUE(report.startedZero);
    EXPECT_TRUE(report.freshAfterDiscardAll);
}

TEST_F(ShellDefsTest, StateLookupKeepsTheLastError) {
    // Forces the next lookup to create a state, the path with the most calls that could overwrite
    // the thread's last error. The second half then covers the lookup of an existing state.
    DiscardThreadModuleState();
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    ASSERT_NE(CurrentModuleState(), nullptr);  // first use: makes the state
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // A different code from the first, so a value left over from the earlier check cannot satisfy
    // this one.
    SetLastError(ERROR_ACCESS_DENIED);
    ASSERT_NE(CurrentModuleState(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace kelvo
